#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/tape_files.h"
#include "support/test_tapes.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

namespace {

size_t files_in(const std::string& dir) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(Run, WrongArgumentCountPrintsUsageAndWhy) {
    TEMP_DIR dir;
    const std::string in = dir.path("in.cas");
    auto image = new_tape("T");
    add_record(*image, standard_block(1));
    ASSERT_EQ(write_cas(*image, in.c_str()), 0);
    // clang-format off
    const struct {
        std::vector<std::string> args;
        const char* err;
    } rows[] = {
        {{}, "tritape: expected three reads and an output, got 0 names\n"},
        {{in}, "tritape: expected three reads and an output, got 1 name\n"},
        {{in, in, in}, "tritape: expected three reads and an output, got 3 names\n"},
        {{in, in, in, dir.path("out.cas"), "-orgsp", "extra"}, "tritape: expected three reads and an output, got 6 names\n"},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.size());
        const RUN_RESULT result = run_tool(row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, std::string(BANNER_TEXT) + USAGE_TEXT);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(files_in(dir.dir()), 1u);  // nothing written
    }
}

TEST(Run, IsCasNameLooksAtTheLastCharacter) {
    const std::string long_cas = std::string(300, 'a') + ".cas";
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
    TEMP_DIR dir;
    const RUN_RESULT result =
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
    EXPECT_TRUE(file_exists(dir.path("out.cas")));
}

}  // namespace
