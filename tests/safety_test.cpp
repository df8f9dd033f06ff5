// The promises at the edges, through the built program in a folder of its own: no argument
// order, second name or device puts a read in the output's place; a refused map leaves the
// output as it was; nothing is read or dropped without a word; printed names cannot fake a
// line; a run killed while writing leaves no file; standard output that is gone or full does
// not lose the output; a replaced file keeps its owner. Every read's bytes are compared before
// and after each case.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "support/test_tapes.h"

namespace {

// The three records that most cases here put on their tapes. HEX_READ below is built from them
// when the program starts, so they must stay defined above it.
const std::vector<Bytes> THREE = {standard_block(1), standard_block(2), standard_block(3)};
const std::vector<uint32_t> GAPS_READ = {19000, 300, 4000};
// What the gaps above become in the output when the run is not told to keep them: 19000 turns into
// 20000, 300 into 250 and 4000 into 3000. All three differ from what was read, so a comparison of
// bytes shows which way a run went.
const std::vector<uint32_t> GAPS_SNAPPED = {20000, 250, 3000};
// Stands in a file before a run that must not touch it. It is no tape in any format, so it cannot
// be mistaken for something the program wrote.
const Bytes OLD_OUTPUT = {'k', 'e', 'p', 't', ' ', 'a', 's', ' ', 'i', 't', ' ', 'w', 'a', 's'};
// A refused command line prints this on standard output, while the reason goes to standard error.
const std::string USAGE = std::string(BANNER_TEXT) + USAGE_TEXT;

// The gaps are passed as text, so a case can write them as they stand in a dump, with leading
// zeros or too large for a CAS file. There must be one for each record in THREE.
std::string hex_dump(const std::string& name, const std::vector<std::string>& gaps) {
    std::string text = name + "\r\n";
    for (size_t i = 0; i < THREE.size(); ++i)
        text += hex_line(gaps[i], THREE[i]);
    return text;
}

const std::string HEX_READ = hex_dump("OPT", {"19000", "00300", "04000"});

// The reads every case has: four, as a user with four reads has them.
std::map<std::string, Bytes> standard_reads() {
    // The three CAS reads are the same bytes, and the hex dump holds the same records and gaps, so
    // each record is found in all three reads of a plain run.
    const Bytes cas = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    return {{"read1.cas", cas},
            {"read2.cas", cas},
            {"read3.hex", Bytes(HEX_READ.begin(), HEX_READ.end())},
            {"read4.cas", cas}};
}

// The blank line at the end belongs to the log and separates it from the report on the output.
std::string perfect_log() {
    return "Record:0 Status:111 Out:perfect\nRecord:1 Status:111 Out:perfect\n"
           "Record:2 Status:111 Out:perfect\n\n";
}

// Standard output of a run on three reads of the tape, each report as given.
std::string run_text(const std::vector<std::string>& reports, const std::string& log,
                     const std::string& output_report, bool done) {
    // The report on the output comes before the file is in place, so a run that fails to write
    // still prints it; only the last line, "Done", is then absent.
    std::string text = BANNER_TEXT;
    for (const std::string& report : reports)
        text += report;
    return text + log + output_report + (done ? "Done\n" : "");
}

std::string plain_run(const std::vector<std::string>& reads, const std::string& output,
                      bool done = true) {
    std::vector<std::string> reports;
    // Each read is reported under the name it was given on the command line, so the names here
    // must be spelled as in the arguments.
    for (const std::string& read : reads)
        reports.push_back(report_text(read, "OPT", 3, 600, {3}));
    return run_text(reports, perfect_log(), report_text(output, "OPT", 3, 600, {3}), done);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order; sorting lets the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Safety, NoArgumentOrderOrNamePutsAReadInTheOutputsPlace) {
    struct Row {
        const char* what;
        std::map<std::string, Bytes> more;  // files besides the four reads
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        // Also decides what must not change: a file that was there before and is not named here
        // has to keep its bytes.
        std::map<std::string, Bytes> written;  // files the run makes or replaces
    };
    // The output with its gaps changed and, below, with them kept. Rows with a fifth word after
    // the names expect the second, whatever the word is, as long as it does not look like a file
    // or an option.
    const Bytes merged = cas_file_bytes("OPT", 600, THREE, GAPS_SNAPPED);
    const Bytes kept_gaps = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    const std::vector<std::string> three_reads = {"read1.cas", "read2.cas", "read3.hex"};
    auto file_like = [](const std::string& arg) {
        return "tritape: '" + arg +
               "' looks like a file name: expected three reads and an output, then at most one "
               "word; to keep gaps use --keep-gaps\n";
    };
    auto too_late = [](const std::string& arg) {
        return "tritape: options go before the file names: '" + arg + "'\n";
    };
    // Starts with the quote that closes the path, since each row puts the path, as it was typed,
    // in front of it.
    const std::string map_refused = "': it is the output or one of the reads\n";
    // The gap column has the gaps as written to the output, 20000, 250 and 3000, not those of the
    // reads.
    const std::string map_text =
        "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n"
        "0\tperfect\t111\t0\t0\t0\t132\t20000\t600\tok\n"
        "1\tperfect\t111\t1\t1\t1\t132\t250\t600\tok\n"
        "2\tperfect\t111\t2\t2\t2\t132\t3000\t600\tok\n";
    // clang-format off
    const std::vector<Row> rows = {
        {"four reads and an output: the last read is not the output", {}, {"read1.cas", "read2.cas", "read3.hex", "read4.cas", "merged.cas"}, 2, USAGE, file_like("merged.cas"), {}},
        {"a read named -orgsp among the names", {{"-orgsp", {1, 2, 3}}}, {"read1.cas", "-orgsp", "read2.cas", "read3.hex", "out.cas"}, 2, USAGE, file_like("out.cas"), {}},
        {"a fifth argument that is a file", {{"notes", {1}}}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "notes"}, 2, USAGE, file_like("notes"), {}},
        {"a fifth argument named as a hex dump", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "MERGED.HEX"}, 2, USAGE, file_like("MERGED.HEX"), {}},
        {"a fifth argument named as a recording", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "take.Wav"}, 2, USAGE, file_like("take.Wav"), {}},
        {"a fifth argument named as FLAC", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "take.flac"}, 2, USAGE, file_like("take.flac"), {}},
        {"a fifth argument named as Ogg", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "take.OGG"}, 2, USAGE, file_like("take.OGG"), {}},
        {"a fifth argument named as a link that leads nowhere", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "dangling"}, 2, USAGE, file_like("dangling"), {}},
        {"after --, a fifth argument that is a file", {}, {"--", "read1.cas", "read2.cas", "read3.hex", "out.cas", "read4.cas"}, 2, USAGE, file_like("read4.cas"), {}},
        {"-orgsp after the names, as ever", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "-orgsp"}, 0, plain_run(three_reads, "out.cas"), "", {{"out.cas", kept_gaps}}},
        {"any other word after the names", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "1"}, 0, plain_run(three_reads, "out.cas"), "", {{"out.cas", kept_gaps}}},
        {"--keep-gaps after the names keeps its meaning", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "--keep-gaps"}, 0, plain_run(three_reads, "out.cas"), "", {{"out.cas", kept_gaps}}},
        {"--map after the names", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "--map=out.tsv"}, 2, USAGE, too_late("--map=out.tsv"), {}},
        {"--help after the names", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "--help"}, 2, USAGE, too_late("--help"), {}},
        {"--map and its name after the names are six", {}, {"read1.cas", "read2.cas", "read3.hex", "out.cas", "--map", "out.tsv"}, 2, USAGE, "tritape: expected three reads and an output, got 6 names\n", {}},
        {"--keep-gaps twice", {}, {"--keep-gaps", "read1.cas", "read2.cas", "read3.hex", "out.cas", "--keep-gaps"}, 2, USAGE, "tritape: option '--keep-gaps' is given more than once\n", {}},
        {"--keep-gaps twice before the names", {}, {"--keep-gaps", "--keep-gaps", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 2, USAGE, "tritape: option '--keep-gaps' is given more than once\n", {}},
        {"two maps", {}, {"--map", "a.tsv", "--map", "b.tsv", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 2, USAGE, "tritape: option '--map' is given more than once\n", {}},
        {"two maps, one with =", {}, {"--map=a.tsv", "--map", "b.tsv", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 2, USAGE, "tritape: option '--map' is given more than once\n", {}},
        {"a map that is a read by another path: the output is not written", {{"out.cas", OLD_OUTPUT}}, {"--map", "./read1.cas", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 1, plain_run(three_reads, "out.cas", false), "tritape: cannot write './read1.cas" + map_refused, {}},
        {"a map that is a link to a read", {{"out.cas", OLD_OUTPUT}}, {"--map", "link.tsv", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 1, plain_run(three_reads, "out.cas", false), "tritape: cannot write 'link.tsv" + map_refused, {}},
        {"a map that is the output, neither there yet", {}, {"--map", "./out.cas", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 1, plain_run(three_reads, "out.cas", false), "tritape: cannot write './out.cas" + map_refused, {}},
        {"a map that is the output by a link that leads nowhere yet", {}, {"--map", "dangling", "read1.cas", "read2.cas", "read3.hex", "nowhere.cas"}, 1, plain_run(three_reads, "nowhere.cas", false), "tritape: cannot write 'dangling" + map_refused, {}},
        {"an output that is a link to a read", {}, {"read1.cas", "read2.cas", "read3.hex", "link.tsv"}, 1, plain_run(three_reads, "link.tsv", false), "tritape: cannot write 'link.tsv': it is one of the reads\n", {}},
        {"a map beside the output, by a path through another folder", {}, {"--map", "sub/../map.tsv", "read1.cas", "read2.cas", "read3.hex", "out.cas"}, 0, plain_run(three_reads, "out.cas"), "", {{"out.cas", merged}, {"map.tsv", Bytes(map_text.begin(), map_text.end())}}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        std::map<std::string, Bytes> files = standard_reads();
        // A row may replace one of the standard reads by using its name, as these are put in
        // second.
        for (const auto& more : row.more)
            files[more.first] = more.second;
        for (const auto& file : files)
            write_file(dir.path(file.first), file.second);
        std::filesystem::create_directory(dir.path("sub"));
        // Both links hold relative targets, which are looked up in the folder of the link. The
        // second points at a name that does not exist, so it can only be matched with an output of
        // that name by following the link, not by comparing existing files.
        std::filesystem::create_symlink("read1.cas", dir.path("link.tsv"));
        std::filesystem::create_symlink("nowhere.cas", dir.path("dangling"));

        // Runs with the case's folder as the current one, so the short names in the arguments and
        // in the expected messages refer to the files made above.
        const RunResult result = run_program(row.args, dir.dir());
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        // Every file that was there is as it was, but those the run was asked to write.
        std::vector<std::string> expected_names = {"dangling", "link.tsv", "sub"};
        for (const auto& file : files) {
            expected_names.push_back(file.first);
            if (row.written.count(file.first) == 0) {
                EXPECT_EQ(read_file(dir.path(file.first)), file.second) << file.first;
            }
        }
        for (const auto& file : row.written) {
            // A file that was replaced is already in the list; adding it again would break the
            // comparison of names.
            if (files.count(file.first) == 0) expected_names.push_back(file.first);
            EXPECT_EQ(read_file(dir.path(file.first)), file.second) << file.first;
        }
        std::sort(expected_names.begin(), expected_names.end());
        // The full list is compared, so a temporary file left behind or an output made by a
        // refused run is caught as well.
        EXPECT_EQ(names_in(dir.dir()), expected_names);
        EXPECT_TRUE(names_in(dir.path("sub")).empty());
    }
}

// What is in a read and not read, or not written as it is, gets a word; what is printed cannot
// fake a line.
TEST(Safety, NothingIsDroppedOrPrintedWithoutAWord) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> reads;  // by name, in order of the arguments
        // The arguments in the order they are given. The map above sorts by name and could not
        // tell it, and a name may stand here without a file behind it, as the one with a line feed
        // does.
        std::vector<std::string> order;
        std::vector<std::string> options;
        std::string output;
        std::string out;
        std::string err;
        // Left empty when the run is expected to fail; the status and the check of the output both
        // follow from that.
        std::string written;
    };
    const std::string cas_text = [] {
        const Bytes cas = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
        return std::string(cas.begin(), cas.end());
    }();
    const Bytes merged = cas_file_bytes("OPT", 600, THREE, GAPS_SNAPPED);
    const std::string merged_text(merged.begin(), merged.end());
    const std::string opt3 = "OPT";
    auto report = [](const std::string& label, const std::string& name, uint32_t count) {
        return report_text(label, name, count, 600, {count});
    };
    // Two reads agree and the third adds nothing, so the status is 110 and the word is good
    // instead of perfect.
    const std::string two_of_three =
        "Record:0 Status:110 Out:good\nRecord:1 Status:110 Out:good\n"
        "Record:2 Status:110 Out:good\n\n";
    // 65536 is the smallest gap that no longer fits in the two bytes of a CAS file, and 70000 is
    // well past it. The middle gap fits, so the note has to count two, not three.
    const std::string long_gaps = hex_dump("LONG", {"70000", "00300", "65536"});
    const Bytes long_gaps_cas = cas_file_bytes("LONG", 600, THREE, {65535, 300, 65535});
    // Carries a line break with a false "Done" and the sequence that clears a terminal. On the
    // screen these must appear as visible escapes, while the output file keeps the description
    // byte for byte, as evil_merged expects.
    const std::string evil = "EVIL\r\nDone\x1b[2J";
    const Bytes evil_cas = cas_file_bytes(evil, 600, THREE, GAPS_READ);
    const Bytes evil_merged = cas_file_bytes(evil, 600, THREE, GAPS_SNAPPED);
    // clang-format off
    const std::vector<Row> rows = {
        {"a hex dump named as a CAS file is read by its content", {{"read1.cas", cas_text}, {"read2.cas", cas_text}, {"dump.cas", HEX_READ}}, {"read1.cas", "read2.cas", "dump.cas"}, {}, "out.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report("dump.cas", opt3, 3)}, perfect_log(), report("out.cas", opt3, 3), true), note("dump.cas", "read as a hex dump by its content, not as the CAS file its name says"), merged_text},
        {"a file named as a CAS file that is none", {{"read1.cas", cas_text}, {"read2.cas", cas_text}, {"notes.cas", "hello\nworld\n"}}, {"read1.cas", "read2.cas", "notes.cas"}, {}, "out.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report_text("notes.cas", "", 0, 600, {})}, two_of_three, report("out.cas", opt3, 3), true), note("notes.cas", "not a CAS file: it does not begin with \"FUJI\""), merged_text},
        {"a hex dump cut after a gap", {{"read1.cas", cas_text}, {"read2.cas", cas_text}, {"read3.hex", HEX_READ + "00250"}}, {"read1.cas", "read2.cas", "read3.hex"}, {}, "out.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report("read3.hex", opt3, 3)}, perfect_log(), report("out.cas", opt3, 3), true), note("read3.hex", "the file ends inside the record at line 5 before its length: it is left out"), merged_text},
        {"a hex dump cut after a gap and a space", {{"read1.cas", cas_text}, {"read2.cas", cas_text}, {"read3.hex", HEX_READ + "00250 "}}, {"read1.cas", "read2.cas", "read3.hex"}, {}, "out.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report("read3.hex", opt3, 3)}, perfect_log(), report("out.cas", opt3, 3), true), note("read3.hex", "the file ends inside the record at line 5 before its length: it is left out"), merged_text},
        {"a hex dump that ends in a lone +", {{"read1.cas", cas_text}, {"read2.cas", cas_text}, {"read3.hex", HEX_READ + "+"}}, {"read1.cas", "read2.cas", "read3.hex"}, {}, "out.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report("read3.hex", opt3, 3)}, perfect_log(), report("out.cas", opt3, 3), true), note("read3.hex", "the file ends inside the record at line 5 before its length: it is left out"), merged_text},
        {"gaps longer than a CAS file holds, in the output and the map", {{"r1.hex", long_gaps}, {"r2.hex", long_gaps}, {"r3.hex", long_gaps}}, {"r1.hex", "r2.hex", "r3.hex"}, {"--keep-gaps", "--map", "map.tsv"}, "out.cas", run_text({report("r1.hex", "LONG", 3), report("r2.hex", "LONG", 3), report("r3.hex", "LONG", 3)}, perfect_log(), report("out.cas", "LONG", 3), true), note("out.cas", "2 gaps were longer than the 65535 ms a CAS file holds: written as 65535"), std::string(long_gaps_cas.begin(), long_gaps_cas.end())},
        {"a description that would fake a line and clear the screen", {{"read1.cas", std::string(evil_cas.begin(), evil_cas.end())}, {"read2.cas", cas_text}, {"read3.hex", HEX_READ}}, {"read1.cas", "read2.cas", "read3.hex"}, {}, "out.cas", run_text({report("read1.cas", "EVIL\\r\\nDone\\x1b[2J", 3), report("read2.cas", opt3, 3), report("read3.hex", opt3, 3)}, perfect_log(), report("out.cas", "EVIL\\r\\nDone\\x1b[2J", 3), true), "", std::string(evil_merged.begin(), evil_merged.end())},
        {"a file name with a line feed", {{"read1.cas", cas_text}, {"read2.cas", cas_text}}, {"read1.cas", "read2.cas", "lost\nDone.hex"}, {}, "out.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report_text("lost\\nDone.hex", "", 0, 600, {})}, two_of_three, report("out.cas", opt3, 3), true), "tritape: warning: cannot read 'lost\\nDone.hex': No such file or directory\n", merged_text},
        {"an output name with an escape sequence", {{"read1.cas", cas_text}, {"read2.cas", cas_text}, {"read3.hex", HEX_READ}}, {"read1.cas", "read2.cas", "read3.hex"}, {}, "missing/\x1b[2J.cas", run_text({report("read1.cas", opt3, 3), report("read2.cas", opt3, 3), report("read3.hex", opt3, 3)}, perfect_log(), report("missing/\\x1b[2J.cas", opt3, 3), false), "tritape: cannot write 'missing/\\x1b[2J.cas': No such file or directory\n", ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        for (const auto& read : row.reads)
            write_file(dir.path(read.first), read.second);
        // Options have to stand before the names, or the program would refuse the command line.
        std::vector<std::string> args = row.options;
        args.insert(args.end(), row.order.begin(), row.order.end());
        args.push_back(row.output);
        const RunResult result = run_program(args, dir.dir());
        const bool written = !row.written.empty();
        EXPECT_EQ(result.status, written ? 0 : 1);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        for (const auto& read : row.reads) {
            // The reads are compared in every row, including those whose content was not accepted
            // as a tape.
            EXPECT_EQ(read_file(dir.path(read.first)),
                      Bytes(read.second.begin(), read.second.end()))
                << read.first;
        }
        if (written) {
            EXPECT_EQ(read_file(dir.path(row.output)),
                      Bytes(row.written.begin(), row.written.end()));
        }
        EXPECT_TRUE(temporaries_in(dir.dir()).empty());
        // Only the row with --map makes this file, and its two long gaps must read 65535 here too.
        if (file_exists(dir.path("map.tsv"))) {
            // The map says the gaps the file says.
            const Bytes map = read_file(dir.path("map.tsv"));
            EXPECT_EQ(std::string(map.begin(), map.end()),
                      "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n"
                      "0\tperfect\t111\t0\t0\t0\t132\t65535\t600\tok\n"
                      "1\tperfect\t111\t1\t1\t1\t132\t300\t600\tok\n"
                      "2\tperfect\t111\t2\t2\t2\t132\t65535\t600\tok\n");
        }
    }
}

// ---- runs of the program as a process of our own, for what a shell cannot arrange

struct Spawned {
    // Stays below zero when the process could not be started, as fork returns -1, so a caller can
    // check it before sending a signal.
    pid_t pid = -1;
    std::string out_path, err_path;
};

// How a process ended and what it printed. The field exited tells which of its two meanings status
// has.
struct Ended {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended it
    std::string out, err;
};

// Starts the program in cwd with standard output to stdout_fd (or a file in capture), standard
// error to a file in capture; prepare runs in the child before the program starts.
Spawned spawn_program(const std::vector<std::string>& args, const std::string& cwd,
                      const TempDir& capture, int stdout_fd = -1,
                      const std::function<void()>& prepare = nullptr) {
    Spawned spawned;
    spawned.out_path = capture.path("out");
    spawned.err_path = capture.path("err");
    // These are pointers into the strings of args, which must live until the program starts. The
    // list is built before the fork, so the child has no memory to allocate for it, and it must
    // end in a null pointer for execv.
    std::vector<const char*> argv = {TRITAPE_EXE};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    // From here on two processes run the code. The child leaves through execv or _exit and must
    // not return, or it would carry on with the tests as a second copy.
    spawned.pid = fork();
    if (spawned.pid == 0) {
        const int out =
            stdout_fd >= 0 ? stdout_fd : open(spawned.out_path.c_str(), O_WRONLY | O_CREAT, 0600);
        const int err = open(spawned.err_path.c_str(), O_WRONLY | O_CREAT, 0600);
        // Standard input is empty, so the program cannot wait for a terminal or take input meant
        // for the test run.
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(in, 0) < 0 || chdir(cwd.c_str()) != 0) {
            // _exit and not exit: the child holds a copy of the parent's unwritten output and exit
            // handlers, which must not run twice. The numbers tell a failed setup, 126, from a
            // program that could not be started, 127.
            _exit(126);
        }
        // Runs last, so that a limit set here does not hinder the redirection. Resource limits,
        // and signals set to be ignored or to their default action, stay in force across execv.
        if (prepare) prepare();
        execv(TRITAPE_EXE, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return spawned;
}

Ended wait_for(const Spawned& spawned) {
    Ended ended;
    int status = 0;
    // Blocks until the process ends and releases its number, so this may be called once for a
    // process and no signal may be sent to it afterwards.
    if (waitpid(spawned.pid, &status, 0) != spawned.pid) ADD_FAILURE() << "waitpid failed";
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    // The captured files are read only now, when the process can no longer add to them.
    const Bytes out = read_file(spawned.out_path);
    const Bytes err = read_file(spawned.err_path);
    ended.out.assign(out.begin(), out.end());
    ended.err.assign(err.begin(), err.end());
    return ended;
}

// A tape whose recording is large: 40 blocks, each after a minute of leader tone, 220 MB.
Bytes long_tape() {
    std::vector<Bytes> blocks;
    std::vector<uint32_t> gaps;
    for (uint32_t i = 0; i < 40; ++i) {
        blocks.push_back(standard_block(i));
        // Each block takes 60 s of gap and 2.2 s of data, 132 bytes at ten bits each and 600 baud,
        // so the 40 come to about 2488 s of sound. That leaves time to catch the program in the
        // middle of writing.
        gaps.push_back(60000);
    }
    return cas_file_bytes("LONG", 600, blocks, gaps);
}

// The size of a file the process has open for writing in folder (an unnamed one shows as
// "folder/#inode (deleted)"), or -1 while it has none.
long long size_of_file_written(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    // If the process is already gone its folder cannot be opened; the error is taken here, the
    // loop has nothing to visit and the answer is -1.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A descriptor may be closed between the listing and this call, which is no failure of the
        // test. The comparison at position 0 asks whether the target begins with the folder, and
        // so leaves out the captured streams and /dev/null.
        if (error || target.rfind(folder + "/", 0) != 0) continue;
        const std::string name = target.substr(folder.size() + 1);
        // Relies on the names used by the test: inputs begin with "read", so an output must not.
        if (name.rfind("read", 0) == 0) continue;  // a read being read
        struct stat st;
        // Asks through the entry in /proc and not through the target's text, because an unnamed
        // file has no path that could be opened.
        if (stat(entry.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
}

TEST(Safety, ARunKilledWhileWritingALargeRecordingLeavesNoFile) {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc to watch the writing";
    // The first three signals could be caught and cleaned up after; SIGKILL cannot, so for that
    // one nothing may need cleaning up at all.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal_number);
        TempDir dir, capture;
        const Bytes tape = long_tape();
        for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
            write_file(dir.path(name), tape);
        // The last word keeps the gaps as they were read, so the minutes of leader tone stay in
        // the recording.
        const Spawned spawned = spawn_program(
            {"read1.cas", "read2.cas", "read3.cas", "out.wav", "-orgsp"}, dir.dir(), capture);
        ASSERT_GT(spawned.pid, 0);
        // Until a megabyte of the recording is out; the whole takes seconds.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < give_up) {
            // Waits for the file to grow past 1048576 bytes, since the bare existence of an open
            // file would not show that writing is under way.
            writing = size_of_file_written(spawned.pid, dir.dir()) > (1 << 20);
            if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            int status;
            // Looks without waiting whether the run is over. If so, this call has also released
            // its number, and the test has to stop before the kill below could reach some other
            // process.
            if (waitpid(spawned.pid, &status, WNOHANG) == spawned.pid) {
                FAIL() << "the run ended before it could be killed, wait status " << status;
            }
        }
        ASSERT_TRUE(writing);
        ASSERT_EQ(kill(spawned.pid, signal_number), 0);
        const Ended ended = wait_for(spawned);
        // The program must end by the signal itself, not turn it into an ordinary exit status, so
        // that whoever started it can see it was interrupted.
        EXPECT_FALSE(ended.exited);
        EXPECT_EQ(ended.status, signal_number);
        EXPECT_EQ(names_in(dir.dir()),
                  (std::vector<std::string>{"read1.cas", "read2.cas", "read3.cas"}));
        for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
            EXPECT_EQ(read_file(dir.path(name)), tape);
        // The reports were out, line by line, before the writing began.
        EXPECT_NE(ended.out.find("out.wav\nFile name: LONG\nNum of Rec: 40\n"), std::string::npos);
    }
}

// A file size limit: the write past it fails (the tool ignores SIGXFSZ), and the error path
// takes the temporary file away; an old file of that name stays.
TEST(Safety, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
    TempDir dir, capture;
    const Bytes tape = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
        write_file(dir.path(name), tape);
    // The name is already taken, so the test can tell a failed write that leaves the old file
    // alone from one that has started to overwrite it.
    write_file(dir.path("out.wav"), OLD_OUTPUT);
    const Spawned spawned = spawn_program({"read1.cas", "read2.cas", "read3.cas", "out.wav"},
                                          dir.dir(), capture, -1, [] {
                                              // A signal that is ignored stays ignored in a
                                              // started program. Setting the default, which ends
                                              // the process, makes sure that the program has to
                                              // ignore it by its own doing.
                                              signal(SIGXFSZ, SIG_DFL);
                                              // 65536 bytes, enough for the few lines of captured
                                              // output but far less than the recording, so only
                                              // the write of out.wav runs into it.
                                              const rlimit limit{64 * 1024, 64 * 1024};
                                              setrlimit(RLIMIT_FSIZE, &limit);
                                          });
    const Ended ended = wait_for(spawned);
    // An ordinary exit shows that the signal for the size limit did not end the program and that
    // its own error handling ran.
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "tritape: cannot write 'out.wav': File too large\n");
    EXPECT_EQ(read_file(dir.path("out.wav")), OLD_OUTPUT);
    EXPECT_EQ(names_in(dir.dir()),
              (std::vector<std::string>{"out.wav", "read1.cas", "read2.cas", "read3.cas"}));
    for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
        EXPECT_EQ(read_file(dir.path(name)), tape);
}

// `tritape ... | head -1`: the reader is gone before the first line. The output is written and
// the status is what it would have been; a full disk under standard output is said at the end.
TEST(Safety, StandardOutputThatIsGoneOrFullDoesNotLoseTheOutput) {
    // The reads are small, so the output is quickly written and what is tested is standard output,
    // not the tape.
    const Bytes tape = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    const Bytes merged = cas_file_bytes("OPT", 600, THREE, GAPS_SNAPPED);
    struct Row {
        const char* what;
        std::string device;  // standard output, or "" for a pipe whose reader is gone
        int status;
        std::string err;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a reader that went away", "", 0, ""},
        {"a full disk", "/dev/full", 3, "tritape: cannot write standard output: No space left on device\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir, capture;
        for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
            write_file(dir.path(name), tape);
        int out = -1;
        if (row.device.empty()) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            // The reading end has to be closed before the program is started: the child would
            // inherit an open one, and the pipe would then still have a reader.
            close(ends[0]);
            out = ends[1];
        } else {
            // This device takes no data and answers each write with "no space left", which is what
            // a full disk does.
            out = open(row.device.c_str(), O_WRONLY);
            if (out < 0) GTEST_SKIP() << "no " << row.device << ": " << std::strerror(errno);
        }
        // The test process must not die of the pipe either; the program starts as a shell
        // starts it, with the signal's default action.
        const auto before = signal(SIGPIPE, SIG_IGN);
        const Spawned spawned =
            spawn_program({"read1.cas", "read2.cas", "read3.cas", "out.cas"}, dir.dir(), capture,
                          out, [] { signal(SIGPIPE, SIG_DFL); });
        // The child has its own copy of the descriptor; this one is no longer needed and would
        // otherwise stay open through the remaining rows.
        close(out);
        const Ended ended = wait_for(spawned);
        signal(SIGPIPE, before);
        EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
        EXPECT_EQ(ended.status, row.status);
        EXPECT_EQ(ended.err, row.err);
        // The bytes are checked in both rows: status 3 says that the messages were lost, not the
        // output.
        EXPECT_EQ(read_file(dir.path("out.cas")), merged);
        EXPECT_TRUE(temporaries_in(dir.dir()).empty());
    }
}

// A folder path so long that the folder and a temporary name beside the output would pass the
// system's limit on a path, though the output's own path does not.
TEST(Safety, AnOutputPathNearTheLengthLimit) {
    TempDir dir;
    const Bytes tape = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
        write_file(dir.path(name), tape);
    const std::string base = "o.cas";
    // A sample with the length of a temporary name, 21 characters against the 5 of the output's
    // own name. Only the length is used.
    const size_t temporary_length = std::string(".tritape-12345678.tmp").size();
    // PATH_MAX counts the closing zero byte, hence the first 1; the second is for the slash. Where
    // PATH_MAX is 4096 the folder gets 4085 characters: the output's path has 4091 and fits in
    // 4095, while the folder with a temporary name has 4107 and does not.
    const size_t folder_length = PATH_MAX - 1 - 1 - base.size() - 4;
    ASSERT_GT(folder_length + 1 + temporary_length, static_cast<size_t>(PATH_MAX - 1));
    std::string folder = dir.dir();
    while (folder.size() < folder_length) {
        // A single name in a path has a limit of its own, commonly 255, so the length is built
        // from nested folders of at most 200 characters. The 1 taken off is for the slash added in
        // the next line.
        const size_t part = std::min<size_t>(200, folder_length - folder.size() - 1);
        folder += "/" + std::string(part, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
    }
    // The rest depends on the exact length: a shorter folder would leave room for the temporary
    // name and test nothing.
    ASSERT_EQ(folder.size(), folder_length);
    const std::string output = folder + "/" + base;
    const RunResult result =
        run_program({"read1.cas", "read2.cas", "read3.cas", output}, dir.dir());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(output), cas_file_bytes("OPT", 600, THREE, GAPS_SNAPPED));
    // The output stands alone in its folder, so no temporary file was left in this place either.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{base});
}

// Root replacing another user's file keeps its owner and group; set-user-ID and set-group-ID
// are not carried over to the new bytes.
TEST(Safety, AReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    // The numbers commonly given to the user and group without rights; what matters here is that
    // they are not root's.
    constexpr uid_t NOBODY = 65534;
    constexpr gid_t NOGROUP = 65534;
    TempDir dir;
    const Bytes tape = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    for (const char* name : {"read1.cas", "read2.cas", "read3.cas"})
        write_file(dir.path(name), tape);
    const std::string output = dir.path("out.cas");
    write_file(output, OLD_OUTPUT);
    ASSERT_EQ(chown(output.c_str(), NOBODY, NOGROUP), 0);
    // Comes after chown, because changing the owner of an executable clears the two set-ID bits.
    // 06754 is both of these bits on top of 0754.
    ASSERT_EQ(chmod(output.c_str(), 06754), 0);
    const RunResult result =
        run_program({"read1.cas", "read2.cas", "read3.cas", "out.cas"}, dir.dir());
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, NOGROUP);
    // The ordinary permissions are kept in full and only the two set-ID bits are gone: 06754
    // becomes 0754.
    EXPECT_EQ(st.st_mode & 07777, 0754u) << std::oct << st.st_mode;
    EXPECT_EQ(read_file(output), cas_file_bytes("OPT", 600, THREE, GAPS_SNAPPED));
}

// ---- a block device named twice: a loop device over an image in the test's folder

// Runs a command, its first line of output; "" when it fails.
std::string first_line_of(const std::string& command) {
    // The command goes through a shell with its error messages thrown away, since the callers
    // treat any failure as a reason to skip.
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return "";
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // Called before either check, so that the command is waited for and the pipe closed on each
    // way out.
    const int status = pclose(pipe);
    // A command that succeeds without printing anything counts as failed too.
    if (!got || status != 0) return "";
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Ties a loop device to an image file for as long as the object lives. If none can be set up the
// name stays empty, and the owner has to check that before using it.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        // losetup picks a free device and prints its path, which is the one line taken here.
        device_ = first_line_of("losetup --find --show '" + image + "'");
    }
    ~LoopDevice() {
        // Detaching prints nothing, so the echo supplies the line by which first_line_of knows
        // success. With an empty name there is nothing to undo.
        if (!device_.empty()) first_line_of("losetup --detach '" + device_ + "' && echo");
    }
    // A copy would detach the same device a second time, perhaps after someone else had taken it.
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& device() const { return device_; }

private:
    std::string device_;
};

TEST(Safety, TwoNodesOfOneBlockDeviceAreOneDisk) {
    if (geteuid() != 0) GTEST_SKIP() << "setting up a loop device needs root";
    TempDir dir;
    // A CAS image of exactly 1024 bytes, so that the disk holds it and nothing after it.
    std::vector<Bytes> blocks;
    std::vector<uint32_t> gaps;
    for (uint32_t i = 0; i < 6; ++i) {
        blocks.push_back(standard_block(i));
        gaps.push_back(250);
    }
    // Fills the image up to its size: 8 bytes head the description, 8 are the baud chunk and each
    // of the six records takes 8 + 132 = 140. That leaves 1024 - 16 - 840 = 168 characters for the
    // name.
    const std::string name(1024 - 8 - 8 - 6 * (8 + 132), 'N');
    const Bytes image = cas_file_bytes(name, 600, blocks, gaps);
    ASSERT_EQ(image.size(), 1024u);
    const std::string image_path = dir.path("disk.img");
    write_file(image_path, image);
    // Declared after the temporary folder and so destroyed before it: the device is detached while
    // its image still exists.
    const LoopDevice loop(image_path);
    if (loop.device().empty()) {
        GTEST_SKIP() << "no loop device could be set up (no loop module or no losetup)";
    }
    struct stat device;
    ASSERT_EQ(stat(loop.device().c_str(), &device), 0);
    ASSERT_TRUE(S_ISBLK(device.st_mode));
    const std::string node = dir.path("second-node.cas");
    // Makes a second node with the same device number. The two have different paths and are
    // different files in different folders; only the number in st_rdev shows that they lead to one
    // disk.
    if (mknod(node.c_str(), S_IFBLK | 0600, device.st_rdev) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    // The other two reads are ordinary files with the same content, so the disk is the only thing
    // that can stand in the output's way.
    for (const char* name : {"read2.cas", "read3.cas"})
        write_file(dir.path(name), image);

    struct Row {
        const char* what;
        std::string read;
        std::string output;
    };
    const std::vector<Row> rows = {
        {"the disk read by one node, written by the other", node, loop.device()},
        {"and the other way round", loop.device(), node},
        {"one node named twice", node, node},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The reads and the output are given by full path, as no folder is passed to run in.
        const RunResult result =
            run_program({row.read, dir.path("read2.cas"), dir.path("read3.cas"), row.output});
        EXPECT_EQ(result.status, 1);
        // /dev/loopN does not end in s: a CAS file by its content.
        const std::string content_note =
            row.read == node ? ""
                             : note(row.read,
                                    "read as a CAS file by its content, not as the hex "
                                    "dump its name says");
        EXPECT_EQ(result.err, content_note + "tritape: cannot write '" + row.output +
                                  "': it is one of the reads\n");
        EXPECT_EQ(result.out.find("Done"), std::string::npos);
        // The refusal must come after the reads were understood: the disk is reported with its
        // name and six records, so it was really read as a tape.
        EXPECT_NE(result.out.find(row.read + "\nFile name: " + name + "\nNum of Rec: 6\n"),
                  std::string::npos)
            << result.out;
        // What the disk holds, seen through the device and through its image.
        EXPECT_EQ(read_file(loop.device()), image);
    }
    // Checked once more after all the rows, on the file that lies under the device.
    EXPECT_EQ(read_file(image_path), image);
}

// ---- the help says what is there, each option, format and status

TEST(Safety, TheHelpNamesEveryOptionFormatAndStatus) {
    const RunResult result = run_program({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string& help = result.out;
    // The full help has to begin with the very text that a wrong command line prints, so the two
    // cannot drift apart.
    ASSERT_EQ(help.rfind(std::string(BANNER_TEXT) + USAGE_TEXT, 0), 0u) << help;
    // The options are searched for as the help spells them, with their arguments; the two dashes
    // alone need the spaces around them, or any long option would match.
    for (const char* option :
         {"-h, --help", "--version", "--keep-gaps", "--map FILE", "--convert READ OUT", "  --  "}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    for (const char* format : {"CAS file", "hex dump", "WAV", "FLAC", "Ogg", "recording",
                               "by their content", "s or S", ".wav", ".flac", ".ogg", "fifth"}) {
        EXPECT_NE(help.find(format), std::string::npos) << format;
    }
    // Taken from the program's own constants, so a changed number that the help does not follow is
    // noticed. Each must stand at the start of a line, set in by two spaces and followed by two,
    // which keeps digits elsewhere in the text from matching.
    for (int status : {EXIT_DONE, EXIT_NOT_WRITTEN, EXIT_USAGE, EXIT_WRITTEN_BUT}) {
        EXPECT_NE(help.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
    }
    for (size_t at = 0; at < help.size();) {
        const size_t end = help.find('\n', at);
        // No line may be wider than 80 bytes, the line feed not counted, and the failure message
        // quotes the line.
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
        at = end + 1;
    }
}

}  // namespace
