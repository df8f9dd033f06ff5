/*
 * Checks two parts of a run: how a file name is told to be a CAS name, and what happens when no
 * read can be opened. The first calls is_cas_name directly; the second goes through run_tool in a
 * temporary folder and looks at the status, both output streams and the written file.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include "app/tape_files.h"
#include "support/test_tapes.h"

namespace {

TEST(Run, IsCasNameLooksAtTheLastCharacter) {
    const std::string long_cas = std::string(300, 'a') + ".cas";
    // Has an s as its 255th character, so a name cut to that length would wrongly pass as a CAS
    // name.
    std::string long_hex = std::string(254, 'a') + "s" + std::string(20, 'b') + ".hex";
    const struct {
        std::string name;
        bool cas;
    } rows[] = {
        {"good.cas", true},   {"TAPE.CAS", true},  {"tapes", true},   {"a/b.cas", true},
        {"file3.hex", false}, {"dump.txt", false}, {"x.ca", false},   {"", false},
        {"s", true},          {long_cas, true},    {long_hex, false}, {"cas.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_cas_name(row.name.c_str()), row.cas);
    }
}

TEST(Run, MissingInputsWarnAndTheRunCompletes) {
    TempDir dir;
    const RunResult result =
        run_tool({dir.path("a.cas"), dir.path("b.cas"), dir.dir(), dir.path("out.cas")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tritape: warning: cannot read '" + dir.path("a.cas") +
                              "': No such file or directory\n"
                              "tritape: warning: cannot read '" +
                              dir.path("b.cas") +
                              "': No such file or directory\n"
                              "tritape: warning: cannot read '" +
                              dir.dir() + "': Is a directory\n");
    EXPECT_EQ(result.out.substr(result.out.size() - 5), "Done\n");
    // Even with three unreadable reads the output file is made and the status stays 0.
    EXPECT_TRUE(file_exists(dir.path("out.cas")));
}

}  // namespace
