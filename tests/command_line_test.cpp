// The built program's options and what it does with the output's name, run in a folder of its
// own on three small reads: exit status, whole standard output and standard error, the bytes
// written, and every read's bytes afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/test_tapes.h"

namespace {

// These three blocks are the whole content of the reads, in CAS form and as a hex dump alike.
// Because the reads hold the same records, any three of them merge to the same output, and the
// rows below can vary options and names without changing the expected records.
const std::vector<Bytes> THREE = {standard_block(1), standard_block(2), standard_block(3)};
// The gaps as the reads carry them, then as the output carries them unless --keep-gaps or a last
// -orgsp is given: 19000 becomes 20000, 300 becomes 250 and 4000 becomes 3000. All three values
// differ, so a file written with the wrong choice cannot compare equal.
const std::vector<uint32_t> GAPS_READ = {19000, 300, 4000};
const std::vector<uint32_t> GAPS_SNAPPED = {20000, 250, 3000};
// Stands at the output's name or at a link's target before a run. It differs from the merged tape,
// so a run that leaves it there fails the comparison.
const Bytes OLD_OUTPUT = {'k', 'e', 'p', 't', ' ', 'a', 's', ' ', 'i', 't', ' ', 'w', 'a', 's'};

// Every name a case may read, so that each can be compared afterwards.
const std::vector<std::string> READ_NAMES = {"r1.cas", "r2.cas", "r3.hex", "-x.cas"};

void write_reads(const TempDir& dir) {
    const Bytes cas = cas_file_bytes("OPT", 600, THREE, GAPS_READ);
    write_file(dir.path("r1.cas"), cas);
    write_file(dir.path("r2.cas"), cas);
    write_file(dir.path("-x.cas"), cas);
    // The gaps are spelled out as five digits here and must agree with GAPS_READ, or this read
    // would no longer match the CAS ones.
    write_file(dir.path("r3.hex"), "OPT\r\n" + hex_line("19000", THREE[0]) +
                                       hex_line("00300", THREE[1]) + hex_line("04000", THREE[2]));
}

// Follows the order of READ_NAMES, so two results can be compared as wholes: one taken before the
// run, one after it.
std::vector<Bytes> read_bytes(const TempDir& dir) {
    std::vector<Bytes> bytes;
    for (const std::string& name : READ_NAMES)
        bytes.push_back(read_file(dir.path(name)));
    return bytes;
}

// Standard output of a run on three of the reads, labelled as named; "Done" when written.
std::string run_text(const std::vector<std::string>& reads, const std::string& output,
                     bool done = true) {
    std::string text = BANNER_TEXT;
    for (const std::string& read : reads)
        text += report_text(read, "OPT", 3, 600, {3});
    // Fixed text, since the reads agree on all three records whichever of them are chosen.
    text +=
        "Record:0 Status:111 Out:perfect\nRecord:1 Status:111 Out:perfect\n"
        "Record:2 Status:111 Out:perfect\n\n";
    // The output is reported under the name given on the command line, even where that name is a
    // link and the bytes land in another file.
    text += report_text(output, "OPT", 3, 600, {3});
    // A run that cannot write its output still prints the reports and the merge before it fails;
    // only the last line is absent.
    return done ? text + "Done\n" : text;
}

// Runs that end with status 2 print this on standard output, and the one line that says why on
// standard error.
const std::string USAGE = std::string(BANNER_TEXT) + USAGE_TEXT;

// What --help prints; what it must say is checked on its own.
std::string help_text() {
    // Runs the program itself, so the rows that expect this text show that --help and -h agree,
    // exit with 0 and write no file, not what the text says.
    return run_tool({"--help"}).out;
}

const std::vector<std::string> R = {"r1.cas", "r2.cas", "r3.hex"};

// Each row gets a new folder, runs the program there and compares everything it can leave behind:
// status, both streams, the reads, the number of files and the output's bytes.
TEST(CommandLine, OptionsAndNames) {
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::string written;  // the output's name, or "" when nothing may be written
        // Compared only when written names a file; rows that write nothing leave it empty.
        std::vector<uint32_t> gaps;
    };
    // A row adds the count and its noun, "1 name" but "3 names". A -orgsp that is not the last
    // argument counts as a name once the output's place is filled: four names, -orgsp and "more"
    // give "6 names".
    const std::string count_error = "tritape: expected three reads and an output, got ";
    // With --convert the count must be exactly two, so the usual three reads and an output are
    // refused as "4 names".
    const std::string convert_error = "tritape: expected a read and an output, got ";
    // clang-format off
    const std::vector<Row> rows = {
        // Without options, as ever.
        {{"r1.cas", "r2.cas", "r3.hex", "out.cas"}, 0, run_text(R, "out.cas"), "", "out.cas", GAPS_SNAPPED},
        {{"r1.cas", "r2.cas", "r3.hex", "out.cas", "-orgsp"}, 0, run_text(R, "out.cas"), "", "out.cas", GAPS_READ},
        // The option first, where other tools take it: refused, the last read kept.
        {{"-orgsp", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: unknown option '-orgsp'\n", "", {}},
        {{"-orgsp", "r1.cas", "r2.cas", "r3.hex"}, 2, USAGE, "tritape: unknown option '-orgsp'\n", "", {}},
        // Misplaced among the names, it would shift a read into the output's place.
        {{"r1.cas", "-orgsp", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: unknown option '-orgsp'\n", "", {}},
        {{"r1.cas", "r2.cas", "r3.hex", "-out.cas"}, 2, USAGE, "tritape: unknown option '-out.cas'\n", "", {}},
        // A read really named so, and any name after "--".
        {{"r1.cas", "-x.cas", "r3.hex", "out.cas"}, 0, run_text({"r1.cas", "-x.cas", "r3.hex"}, "out.cas"), "", "out.cas", GAPS_SNAPPED},
        {{"--", "-x.cas", "r2.cas", "r3.hex", "-out.cas"}, 0, run_text({"-x.cas", "r2.cas", "r3.hex"}, "-out.cas"), "", "-out.cas", GAPS_SNAPPED},
        // "--" is an option too, and options go before the names.
        {{"--", "r1.cas", "r2.cas", "r3.hex", "out.cas", "--"}, 2, USAGE, "tritape: options go before the file names: '--'\n", "", {}},
        {{"--keep-gaps", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 0, run_text(R, "out.cas"), "", "out.cas", GAPS_READ},
        {{"--keep-gaps", "--", "r1.cas", "r2.cas", "r3.hex", "out.cas", "x"}, 0, run_text(R, "out.cas"), "", "out.cas", GAPS_READ},
        {{"--map", "map.tsv", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 0, run_text(R, "out.cas"), "", "out.cas", GAPS_SNAPPED},
        {{"--map=-map.tsv", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 0, run_text(R, "out.cas"), "", "out.cas", GAPS_SNAPPED},
        // Asked for.
        {{"--help"}, 0, help_text(), "", "", {}},
        {{"-h"}, 0, help_text(), "", "", {}},
        {{"-h", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 0, help_text(), "", "", {}},
        {{"--version"}, 0, "tritape " TRITAPE_VERSION "\n", "", "", {}},
        {{"--keep-gaps", "--version", "-x"}, 0, "tritape " TRITAPE_VERSION "\n", "", "", {}},
        // Mistakes.
        {{"-x", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: unknown option '-x'\n", "", {}},
        {{"--frobnicate"}, 2, USAGE, "tritape: unknown option '--frobnicate'\n", "", {}},
        {{"-"}, 2, USAGE, "tritape: unknown option '-'\n", "", {}},
        {{"-x.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: unknown option '-x.cas'\n", "", {}},
        {{"--map"}, 2, USAGE, "tritape: option '--map' needs a file name\n", "", {}},
        {{"--map=", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: option '--map' needs a file name\n", "", {}},
        {{"--map", "--keep-gaps", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: option '--map' needs a file name\n", "", {}},
        {{"--map", "out.cas", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: the map 'out.cas' may not be the output or a read\n", "", {}},
        {{"--map", "r2.cas", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, "tritape: the map 'r2.cas' may not be the output or a read\n", "", {}},
        {{}, 2, USAGE, count_error + "0 names\n", "", {}},
        {{"r1.cas"}, 2, USAGE, count_error + "1 name\n", "", {}},
        {{"r1.cas", "r2.cas", "r3.hex"}, 2, USAGE, count_error + "3 names\n", "", {}},
        {{"--keep-gaps", "r1.cas", "r2.cas", "r3.hex"}, 2, USAGE, count_error + "3 names\n", "", {}},
        {{"r1.cas", "r2.cas", "r3.hex", "out.cas", "-orgsp", "more"}, 2, USAGE, count_error + "6 names\n", "", {}},
        {{"--", "-x"}, 2, USAGE, count_error + "1 name\n", "", {}},
        // Two names are one read and an output only on purpose: a shell pattern that matches
        // two files never makes the second one the output.
        {{"r1.cas", "r2.cas"}, 2, USAGE, count_error + "2 names\n", "", {}},
        {{"--convert", "r1.cas"}, 2, USAGE, convert_error + "1 name\n", "", {}},
        {{"--convert", "r1.cas", "r2.cas", "out.cas"}, 2, USAGE, convert_error + "3 names\n", "", {}},
        {{"--convert", "r1.cas", "r2.cas", "r3.hex", "out.cas"}, 2, USAGE, convert_error + "4 names\n", "", {}},
        {{"--convert", "r1.cas", "-out.cas"}, 2, USAGE, "tritape: unknown option '-out.cas'\n", "", {}},
        {{"--map", "r1.cas", "--convert", "r1.cas", "out.cas"}, 2, USAGE, "tritape: the map 'r1.cas' may not be the output or a read\n", "", {}},
        {{"--map", "--convert", "r1.cas", "out.cas"}, 2, USAGE, "tritape: option '--map' needs a file name\n", "", {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        // Names the row by its whole command line in a failure message; the row without arguments
        // shows as "tritape" alone.
        std::string line;
        for (const std::string& arg : row.args)
            line += " " + arg;
        SCOPED_TRACE("tritape" + line);
        TempDir dir;
        write_reads(dir);
        // Taken before the run, so that refused runs too are shown to leave the reads as they
        // were.
        const std::vector<Bytes> before = read_bytes(dir);

        // The program runs inside the folder, so the bare names in the arguments resolve there and
        // appear unchanged in the expected text.
        const RunResult result = run_program(row.args, dir.dir());
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(read_bytes(dir), before);
        // Counting the entries catches a file under any unexpected name, such as one made from an
        // option or from the extra argument "x", which checking known names would miss.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.dir())) {
            (void)entry;
            ++files;
        }
        // A map asked for is written beside the output, in its own test.
        bool mapped = false;
        // The prefix test matches both "--map" with a separate name and "--map=-map.tsv". Status 0
        // is required as well, because a refused run must not leave a map.
        for (const std::string& arg : row.args)
            mapped = mapped || (row.status == 0 && arg.rfind("--map", 0) == 0);
        // For example, a plain merge gives 4 reads + 1 output = 5 files, one with a map 6, and a
        // refused run or --help just the 4 reads.
        EXPECT_EQ(files, READ_NAMES.size() + (row.written.empty() ? 0 : 1) + (mapped ? 1 : 0));
        if (!row.written.empty()) {
            // The whole file is built anew from the expected gaps, so this also tells whether the
            // gaps were kept or snapped.
            EXPECT_EQ(read_file(dir.path(row.written)),
                      cas_file_bytes("OPT", 600, THREE, row.gaps));
        }
    }
}

// Gives the target as stored in the link, without resolving it, so a relative target stays
// relative. The error_code form returns an empty path for something that is not a link, which
// fails the comparison instead of throwing.
std::string link_text(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// Uses lstat, so a link is described as a link and not as the file it leads to. A missing name
// gives 0, which matches none of the S_IS tests.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Reads a FIFO whole while the program writes it. Once the program has ended, a writer opened
// and closed again frees a reader still waiting to open, so the thread always ends.
class Drain {
public:
    // The thread starts while the members are being initialised, and it uses path_, got_ and done_
    // at once. That works because thread_ is declared last and so is built after them.
    explicit Drain(const std::string& path) : path_(path), thread_([this] { drain(); }) {}
    // Joins the thread even when a test leaves early; destroying a std::thread that is still
    // joinable would end the whole test program.
    ~Drain() { finish(); }
    // Call it only after the program has ended: a writer opened and closed here earlier could give
    // the reader its end of file before the program had written. A second call, as from the
    // destructor, skips the loop and the join and returns the same bytes.
    const Bytes& finish() {
        while (!done_) {
            // Without O_NONBLOCK this open would itself wait when no reader has the FIFO open.
            // With it, the open fails at once in that case and is tried again on the next round.
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            // Leaves the reader time to take what is still in the pipe and set done_.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // got_ has no lock of its own; the join is what makes it complete and allowed to be read
        // from this thread.
        if (thread_.joinable()) thread_.join();
        return got_;
    }

private:
    void drain() {
        // Waits here until something opens the FIFO for writing, be it the program or finish().
        const int fd = open(path_.c_str(), O_RDONLY);
        if (fd >= 0) {
            uint8_t chunk[4096];
            ssize_t n;
            // A read gives 0 once the pipe is empty and no writer has it open, and -1 on an error;
            // both end the loop. Shorter reads than the chunk are normal and are appended as they
            // come.
            while ((n = read(fd, chunk, sizeof chunk)) > 0)
                got_.insert(got_.end(), chunk, chunk + n);
            close(fd);
        }
        // Set even when the open failed, or finish() would loop forever.
        done_ = true;
    }
    std::string path_;
    Bytes got_;
    // Written by the thread and polled by finish(), hence atomic.
    std::atomic<bool> done_{false};
    // Must stay the last member, so that the others exist before the thread starts.
    std::thread thread_;
};

// Each row prepares what stands at the output's name, runs a merge onto it and checks what stands
// there afterwards. The helpers below return functions that hold their arguments by value, because
// the rows call them long after the helper has returned.
TEST(CommandLine, WhatIsAtTheOutputsName) {
    const Bytes merged = cas_file_bytes("OPT", 600, THREE, GAPS_SNAPPED);
    struct Row {
        const char* what;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> reads;
        std::string output;
        // Also decides whether "Done" is expected: only with 0.
        int status;
        std::string err;
        std::function<void(const TempDir&)> check;
        bool drain;  // the output is a FIFO to read while the program runs
    };
    auto none = [](const TempDir&) {};
    auto old_output = [](const std::string& name, mode_t mode) {
        return [name, mode](const TempDir& dir) {
            write_file(dir.path(name), OLD_OUTPUT);
            // The mode is set after the bytes are written, since 0444 would keep an ordinary user
            // from writing them, and chmod, unlike creation, is not cut by the umask. A failed
            // ASSERT leaves only this function, not the test.
            ASSERT_EQ(chmod(dir.path(name).c_str(), mode), 0);
        };
    };
    auto replaced_keeping = [merged](const std::string& name, mode_t mode) {
        return [merged, name, mode](const TempDir& dir) {
            EXPECT_EQ(read_file(dir.path(name)), merged);
            // Holds for the file itself, not for a link to it, since mode_of does not follow
            // links.
            EXPECT_TRUE(S_ISREG(mode_of(dir.path(name))));
            // The mask drops the file type: 0100640 & 07777 is 0640. Set-user, set-group and
            // sticky bits stay in the comparison.
            EXPECT_EQ(mode_of(dir.path(name)) & 07777, mode) << std::oct << mode_of(dir.path(name));
        };
    };
    // The target is stored as given, so a relative one counts from the link's folder, and it need
    // not exist. The arguments are target then name, the reverse of link_kept.
    auto linked = [](const std::string& target, const std::string& name) {
        return [target, name](const TempDir& dir) {
            std::filesystem::create_directories(
                std::filesystem::path(dir.path(name)).parent_path());
            std::filesystem::create_symlink(target, dir.path(name));
        };
    };
    // Writing by putting a new file over the link's own name would turn it into a regular file;
    // this check would show that.
    auto link_kept = [](const std::string& name, const std::string& target) {
        return [name, target](const TempDir& dir) {
            EXPECT_TRUE(S_ISLNK(mode_of(dir.path(name))));
            EXPECT_EQ(link_text(dir.path(name)), target);
        };
    };
    // Runs a, then b, and can be nested, as for the chain of links, which needs a file and two
    // links.
    auto both = [](std::function<void(const TempDir&)> a, std::function<void(const TempDir&)> b) {
        return [a, b](const TempDir& dir) {
            a(dir);
            b(dir);
        };
    };
    // The name is the one on the command line. The rows reach a read by its own name, by a hard
    // link, by a symbolic link in either direction and as "./r1.cas", so comparing names as text
    // would not be enough to pass.
    auto refused = [](const std::string& name) {
        return "tritape: cannot write '" + name + "': it is one of the reads\n";
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"the output is a read", none, R, "r1.cas", 1, refused("r1.cas"), none, false},
        {"the output is the last read", none, R, "r3.hex", 1, refused("r3.hex"), none, false},
        {"the output is a second name of a read", [](const TempDir& dir) {ASSERT_EQ(link(dir.path("r2.cas").c_str(), dir.path("other.cas").c_str()), 0);}, R, "other.cas", 1, refused("other.cas"), none, false},
        {"the output is a link to a read", linked("r3.hex", "link.hex"), R, "link.hex", 1, refused("link.hex"), none, false},
        {"a read is a link to the output", linked("r2.cas", "link.cas"), {"r1.cas", "link.cas", "r3.hex"}, "r2.cas", 1, refused("r2.cas"), none, false},
        {"the output is a read by another path", none, R, "./r1.cas", 1, refused("./r1.cas"), none, false},
        {"a FIFO is written in place", [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.path("pipe.cas").c_str(), 0644), 0); }, R, "pipe.cas", 0, "", [](const TempDir& dir) { EXPECT_TRUE(S_ISFIFO(mode_of(dir.path("pipe.cas")))); }, true},
        {"a link is followed, the link kept", both(old_output("target.cas", 0644), linked("target.cas", "link.cas")), R, "link.cas", 0, "", both(replaced_keeping("target.cas", 0644), link_kept("link.cas", "target.cas")), false},
        {"a link by its full name", [](const TempDir& dir) {write_file(dir.path("target.cas"), OLD_OUTPUT); std::filesystem::create_symlink(dir.path("target.cas"), dir.path("link.cas"));}, R, "link.cas", 0, "", [merged](const TempDir& dir) {EXPECT_EQ(read_file(dir.path("target.cas")), merged); EXPECT_EQ(link_text(dir.path("link.cas")), dir.path("target.cas"));}, false},
        // A relative target is taken from the link's folder, not the current one.
        {"a relative link in another folder", both(old_output("target.cas", 0600), linked("../target.cas", "sub/link.cas")), R, "sub/link.cas", 0, "", both(replaced_keeping("target.cas", 0600), link_kept("sub/link.cas", "../target.cas")), false},
        {"a chain of links", both(both(old_output("deep/target.cas", 0640), linked("deep/target.cas", "two.cas")), linked("two.cas", "one.cas")), R, "one.cas", 0, "", both(replaced_keeping("deep/target.cas", 0640), link_kept("one.cas", "two.cas")), false},
        {"a dangling link makes its target", linked("new.cas", "link.cas"), R, "link.cas", 0, "", both(replaced_keeping("new.cas", 0644), link_kept("link.cas", "new.cas")), false},
        {"a link to a folder", linked("sub", "link.cas"), R, "link.cas", 1, "tritape: cannot write 'link.cas': Is a directory\n", none, false},
        {"a link to itself", linked("loop.cas", "loop.cas"), R, "loop.cas", 1, "tritape: cannot write 'loop.cas': Too many levels of symbolic links\n", link_kept("loop.cas", "loop.cas"), false},
        {"a read-only output keeps its mode", old_output("out.cas", 0444), R, "out.cas", 0, "", replaced_keeping("out.cas", 0444), false},
        {"an output of 0640 keeps it", old_output("out.cas", 0640), R, "out.cas", 0, "", replaced_keeping("out.cas", 0640), false},
        {"an executable output keeps it", old_output("out.cas", 0751), R, "out.cas", 0, "", replaced_keeping("out.cas", 0751), false},
        {"a new output", none, R, "out.cas", 0, "", replaced_keeping("out.cas", 0644), false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        write_reads(dir);
        // Both folders must exist before prepare runs: one row writes its target into deep, and
        // another links to sub and expects "Is a directory".
        std::filesystem::create_directory(dir.path("sub"));
        std::filesystem::create_directory(dir.path("deep"));
        row.prepare(dir);
        const std::vector<Bytes> before = read_bytes(dir);

        std::unique_ptr<Drain> drain;
        // The reader must be running before the program starts, because opening a FIFO for writing
        // normally waits for a reader, and run_program returns only with the result.
        if (row.drain) drain.reset(new Drain(dir.path(row.output)));
        // A umask of its own, so that the new files' modes are known.
        const mode_t umask_before = umask(022);
        // The program inherits the umask, so a file created with 0666 gets 0666 & ~022 = 0644, the
        // mode the rows expect of a new output.
        const RunResult result =
            run_program({row.reads[0], row.reads[1], row.reads[2], row.output}, dir.dir());
        // Put back before the checks, so that later tests run with the umask they started with.
        umask(umask_before);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, run_text(row.reads, row.output, row.status == 0));
        if (drain) {
            // The program has ended by now, as finish() requires.
            EXPECT_EQ(drain->finish(), merged);
        }
        EXPECT_EQ(read_bytes(dir), before);
        row.check(dir);
        // The empty name is the folder itself. The subfolders are searched too, since a link or
        // its target may lie there and a temporary file could be left beside either.
        for (const char* folder : {"", "sub", "deep"})
            EXPECT_TRUE(temporaries_in(dir.path(folder)).empty());
    }
}

// A device node of its own: never the real /dev/null. Making one needs root and a file system
// that allows devices.
TEST(CommandLine, ADeviceIsWrittenInPlace) {
    TempDir dir;
    write_reads(dir);
    const std::string node = dir.path("null.cas");
    // On Linux, 1 and 3 are the numbers of the null device, so what is written to the node is
    // discarded. Where making it is not permitted, the test is skipped, not failed.
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    // A file system mounted without devices can allow the node to be made and still refuse to open
    // it, so the open is tried before the program is run.
    const int fd = open(node.c_str(), O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "cannot open a device node here: " << std::strerror(errno);
    close(fd);

    const RunResult result = run_program({"r1.cas", "r2.cas", "r3.hex", "null.cas"}, dir.dir());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The bytes cannot be read back from this device, so the printed report is what shows that the
    // run went through.
    EXPECT_EQ(result.out, run_text(R, "null.cas"));
    struct stat st;
    // An ASSERT, because st is not filled in when lstat fails.
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    // Still a character device, and below still the same one: the node was written to and not
    // replaced by a regular file.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_TRUE(temporaries_in(dir.dir()).empty());
}

}  // namespace
