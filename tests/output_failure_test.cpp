// An output that cannot be written must never be reported as written, never damage a file that
// is already there and never leave the temporary file behind. The cases that need another user
// or a file size limit run the tool in a child process, so the test process keeps its rights.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_tapes.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

namespace {

constexpr int CHILD_CANNOT_PREPARE = 77;
constexpr uid_t NOBODY = 65534;

const Bytes OLD_OUTPUT = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't', ' ', 'k', 'e',
                          'p', 't', ' ', 'a', 's', ' ', 'i', 't', ' ', 'w', 'a', 's'};

// Three small reads of one tape in dir: a.cas, b.cas, c.cas. The first holds three records.
void write_inputs(const TempDir& dir) {
    auto tape = new_tape("TINY");
    add_record(*tape, standard_block(1), 20000);
    add_record(*tape, standard_block(2), 250);
    add_record(*tape, sealed_bytes(Bytes(9, 0x5A)), 250);
    for (const char* name : {"a.cas", "b.cas", "c.cas"}) {
        ASSERT_EQ(write_cas(*tape, dir.path(name).c_str()), 0);
    }
}

std::vector<std::string> args_to(const TempDir& dir, const std::string& output) {
    return {dir.path("a.cas"), dir.path("b.cas"), dir.path("c.cas"), output};
}

void expect_not_written(const RunResult& result, const std::string& output, const char* reason) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tritape: cannot write '" + output + "': " + reason + "\n");
    EXPECT_EQ(result.out.rfind("TRITAPE v0.2\n", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find("Done"), std::string::npos) << result.out;
}

bool write_all(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(fd, bytes, size);
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool send_text(int fd, const std::string& text) {
    const uint64_t size = text.size();
    return write_all(fd, &size, sizeof size) && write_all(fd, text.data(), text.size());
}

bool take(const std::string& buffer, size_t& at, void* out, size_t size) {
    if (buffer.size() - at < size) return false;
    std::memcpy(out, buffer.data() + at, size);
    at += size;
    return true;
}

bool take_text(const std::string& buffer, size_t& at, std::string& text) {
    uint64_t size = 0;
    if (!take(buffer, at, &size, sizeof size) || buffer.size() - at < size) return false;
    text = buffer.substr(at, size);
    at += size;
    return true;
}

// Runs the tool in a forked child after prepare() has changed what the child may do. False
// when the child could not be prepared (the result is then empty).
bool run_tool_in_child(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                       RunResult& result) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        if (!prepare()) _exit(CHILD_CANNOT_PREPARE);
        const RunResult run = run_tool(args);
        const int32_t status = run.status;
        const bool sent = write_all(pipe_fds[1], &status, sizeof status) &&
                          send_text(pipe_fds[1], run.out) && send_text(pipe_fds[1], run.err);
        _exit(sent ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string buffer;
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0)
        buffer.append(chunk, got);
    close(pipe_fds[0]);
    int wait_status = 0;
    EXPECT_EQ(waitpid(child, &wait_status, 0), child);
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == CHILD_CANNOT_PREPARE) return false;
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
        << "child ended with wait status " << wait_status;
    int32_t status = -1;
    size_t at = 0;
    EXPECT_TRUE(take(buffer, at, &status, sizeof status) && take_text(buffer, at, result.out) &&
                take_text(buffer, at, result.err))
        << "short report from the child";
    result.status = status;
    return true;
}

const std::string LONG_NAME = std::string(300, 'x') + ".cas";

// Cases the test process can cause itself: the output's place cannot hold a file.
TEST(OutputFile, OutputThatCannotBeCreated) {
    struct Row {
        const char* what;
        const char* output;  // in the temporary folder
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"missing folder", "missing/out.cas", "No such file or directory"},
        {"folder that is a file", "plain.cas/out.cas", "Not a directory"},
        {"output that is a folder", "folder", "Is a directory"},
        {"output that is a folder, as a hex name", "folder.hex", "Is a directory"},
        // Refused before anything is made, so the reason is the same on every file system.
        {"output that is a folder, named with a slash", "folder/", "Is a directory"},
        {"output named with a slash, no such folder", "missing/", "Is a directory"},
        {"output that is a file, named with a slash", "plain.cas/", "Is a directory"},
        {"name too long for the folder", LONG_NAME.c_str(), "File name too long"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        write_inputs(dir);
        write_file(dir.path("plain.cas"), OLD_OUTPUT);
        std::filesystem::create_directory(dir.path("folder"));
        std::filesystem::create_directory(dir.path("folder.hex"));
        write_file(dir.path("folder/kept.cas"), OLD_OUTPUT);

        const std::string output = dir.path(row.output);
        expect_not_written(run_tool(args_to(dir, output)), output, row.reason);

        EXPECT_EQ(read_file(dir.path("plain.cas")), OLD_OUTPUT);
        EXPECT_EQ(read_file(dir.path("folder/kept.cas")), OLD_OUTPUT);
        EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder")));
        EXPECT_FALSE(file_exists(dir.path("missing")));
        EXPECT_TRUE(temporaries_in(dir.dir()).empty());
        EXPECT_TRUE(temporaries_in(dir.path("folder")).empty());
    }
}

// The temporary file of a name without a folder goes to the current folder; it must go again.
TEST(OutputFile, EmptyOutputName) {
    TempDir dir;
    write_inputs(dir);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir());
    const RunResult result = run_tool(args_to(dir, ""));
    std::filesystem::current_path(before);
    expect_not_written(result, "", "No such file or directory");
    EXPECT_TRUE(temporaries_in(dir.dir()).empty());
}

// Root may write anywhere, so the child drops to the unprivileged user first.
TEST(OutputFile, FolderWithoutWritePermission) {
    TempDir dir;
    write_inputs(dir);
    const std::string locked = dir.path("locked");
    std::filesystem::create_directory(locked);
    write_file(locked + "/out.cas", OLD_OUTPUT);
    // The other user must reach the inputs and the folder, but not write there.
    ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
    for (const char* name : {"a.cas", "b.cas", "c.cas", "locked/out.cas"}) {
        ASSERT_EQ(chmod(dir.path(name).c_str(), 0644), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

    const std::string output = locked + "/out.cas";
    RunResult result;
    const bool ran = run_tool_in_child(
        args_to(dir, output),
        [] {
            if (geteuid() != 0) return true;  // the folder's mode already holds us back
            return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0 &&
                   geteuid() == NOBODY;
        },
        result);
    chmod(locked.c_str(), 0755);
    if (!ran) GTEST_SKIP() << "cannot run as another user here";

    expect_not_written(result, output, "Permission denied");
    EXPECT_EQ(read_file(output), OLD_OUTPUT);
    EXPECT_TRUE(temporaries_in(locked).empty());
}

// A file size limit stands in for a full disk: the first bytes go out, then a write fails.
TEST(OutputFile, DiskFullDuringTheWrite) {
    TempDir dir;
    write_inputs(dir);
    const std::string output = dir.path("out.cas");
    write_file(output, OLD_OUTPUT);

    RunResult result;
    const bool ran = run_tool_in_child(
        args_to(dir, output),
        [] {
            // Ignored, the signal turns into a failing write (EFBIG) instead of ending us.
            const rlimit limit{8, 8};
            return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        result);
    ASSERT_TRUE(ran);

    expect_not_written(result, output, "File too large");
    EXPECT_EQ(read_file(output), OLD_OUTPUT);
    EXPECT_TRUE(temporaries_in(dir.dir()).empty());
}

// The output is never one of the reads: the reports are printed, then nothing is written.
TEST(OutputFile, InputThatIsAlsoTheOutput) {
    TempDir dir;
    write_inputs(dir);
    const Bytes input = read_file(dir.path("b.cas"));
    const RunResult reference = run_tool(args_to(dir, dir.path("reference.cas")));
    ASSERT_EQ(reference.status, 0) << reference.err;

    const std::string output = dir.path("a.cas");
    const RunResult result = run_tool(args_to(dir, output));
    expect_not_written(result, output, "it is one of the reads");
    // The same reports as for another output, under this one's name.
    const std::string reference_name = dir.path("reference.cas");
    std::string expected = reference.out;
    expected.replace(expected.rfind(reference_name), reference_name.size(), output);
    expected.erase(expected.rfind("Done\n"));
    EXPECT_EQ(result.out, expected);
    for (const char* name : {"a.cas", "b.cas", "c.cas"})
        EXPECT_EQ(read_file(dir.path(name)), input);
    EXPECT_TRUE(temporaries_in(dir.dir()).empty());
}

// The written file gets what a plain create would give it, not the temporary file's usual 0600.
TEST(OutputFile, NewOutputHasThePermissionsOfAPlainCreate) {
    struct Row {
        mode_t umask;
        mode_t mode;
    };
    const std::vector<Row> rows = {{0, 0666}, {022, 0644}, {027, 0640}, {077, 0600}, {0446, 0220}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << row.umask);
        TempDir dir;
        write_inputs(dir);
        const std::string output = dir.path("out.cas");
        const mode_t before = umask(row.umask);
        const RunResult result = run_tool(args_to(dir, output));
        umask(before);
        EXPECT_EQ(result.status, 0) << result.err;
        struct stat written;
        ASSERT_EQ(stat(output.c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, row.mode) << std::oct << written.st_mode;
    }
}

}  // namespace
