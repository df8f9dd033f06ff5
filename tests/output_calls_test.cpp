// The output writer's system calls, seen through its table: the temporary file is made unnamed
// or created exclusive, synced before it is linked in or renamed, the folder synced after;
// every failure on the way leaves the old file as it was and no temporary file behind; and a
// signal in the middle removes a named temporary file before the process ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/output_file.h"
#include "support/test_tapes.h"

namespace {

// What the calls did, in order, by what they were for; and the failures to make.
struct CallLog {
    std::vector<std::string> calls;
    std::map<std::string, int> fail;  // the next call of that kind fails with this errno
    int folder = -1;
    int temporary = -1;
    mode_t mode = 0;  // given to change_mode
    // A kind of call before which the process signals itself, or "after " and a kind.
    std::string raise_at;
    int signal_number = 0;
};
CallLog* g_log = nullptr;

// Logs the call; true when it is to fail (errno set).
bool logged(const std::string& kind) {
    if (g_log->raise_at == kind) raise(g_log->signal_number);
    g_log->calls.push_back(kind);
    const auto failing = g_log->fail.find(kind);
    if (failing == g_log->fail.end()) return false;
    errno = failing->second;
    g_log->fail.erase(failing);
    g_log->calls.back() += " failed";
    return true;
}

int open_at(int folder, const char* name, int flags, mode_t mode) {
    std::string kind = "open in place";
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        kind = "open unnamed";
    } else if (flags & O_DIRECTORY) {
        kind = "open folder";
    } else if (flags & O_CREAT) {
        kind = (flags & O_EXCL) ? "create exclusive" : "create";
    }
    if (logged(kind)) return -1;
    const int fd = SYSTEM_OUTPUT_CALLS.open_at(folder, name, flags, mode);
    if (fd >= 0 && g_log->raise_at == "after " + kind) raise(g_log->signal_number);
    if (kind == "open folder") {
        g_log->folder = fd;
    } else if (kind != "open in place") {
        g_log->temporary = fd;
    }
    return fd;
}

// Only a link made is logged: without the right to link a descriptor the writer tries /proc
// next. A failure asked for fails every try, and is logged once.
int link_at(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    const auto failing = g_log->fail.find("link");
    if (failing != g_log->fail.end()) {
        if (g_log->calls.back() != "link failed") g_log->calls.push_back("link failed");
        errno = failing->second;
        return -1;
    }
    const int linked = SYSTEM_OUTPUT_CALLS.link_at(from_folder, from, to_folder, to, flags);
    if (linked == 0) {
        g_log->calls.push_back("link");
        if (g_log->raise_at == "after link") raise(g_log->signal_number);
    }
    return linked;
}

int rename_at(int from_folder, const char* from, int to_folder, const char* to) {
    if (logged("rename")) return -1;
    return SYSTEM_OUTPUT_CALLS.rename_at(from_folder, from, to_folder, to);
}

int unlink_at(int folder, const char* name, int flags) {
    if (logged("unlink")) return -1;
    return SYSTEM_OUTPUT_CALLS.unlink_at(folder, name, flags);
}

int sync(int fd) {
    const std::string kind = fd == g_log->folder      ? "sync folder"
                             : fd == g_log->temporary ? "sync file"
                                                      : "sync other";
    if (logged(kind)) return -1;
    return SYSTEM_OUTPUT_CALLS.sync(fd);
}

int change_mode(int fd, mode_t mode) {
    g_log->mode = mode;
    if (logged("chmod")) return -1;
    return SYSTEM_OUTPUT_CALLS.change_mode(fd, mode);
}

int change_owner(int fd, uid_t owner, gid_t group) {
    if (logged("chown")) return -1;
    return SYSTEM_OUTPUT_CALLS.change_owner(fd, owner, group);
}

int close_fd(int fd) {
    logged(fd == g_log->folder ? "close folder" : "close file");
    return SYSTEM_OUTPUT_CALLS.close_fd(fd);
}

const OutputCalls LOGGED_CALLS = {open_at, link_at,     rename_at,    unlink_at,
                                  sync,    change_mode, change_owner, close_fd};

// The table in place for one case, and the real one back after it.
class LoggedWrites {
public:
    LoggedWrites() {
        g_log = &log;
        output_calls = &LOGGED_CALLS;
    }
    ~LoggedWrites() {
        output_calls = &SYSTEM_OUTPUT_CALLS;
        g_log = nullptr;
    }
    LoggedWrites(const LoggedWrites&) = delete;
    LoggedWrites& operator=(const LoggedWrites&) = delete;
    CallLog log;
};

const std::string NEW_BYTES = "the merged image, every byte of it";
const Bytes OLD_BYTES = {'o', 'l', 'd'};

// Writes NEW_BYTES, logged so that the order shows the bytes going out before the sync.
int write_new_bytes(std::FILE* file, const void*) {
    if (g_log) {
        if (g_log->raise_at == "write") raise(g_log->signal_number);
        g_log->calls.push_back("write");
    }
    return std::fwrite(NEW_BYTES.data(), 1, NEW_BYTES.size(), file) == NEW_BYTES.size() ? 0 : EIO;
}

Bytes new_bytes() {
    return Bytes(NEW_BYTES.begin(), NEW_BYTES.end());
}

bool supports_unnamed_files(const std::string& folder) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

using Calls = std::vector<std::string>;

TEST(OutputCalls, TheTemporaryFileIsSyncedBeforeItTakesTheNameAndTheFolderAfter) {
    struct Row {
        const char* what;
        bool existing;  // an old file is at the name
        std::map<std::string, int> fail;
        Calls calls;
        int error;
        bool written;
    };
    const Calls unnamed_new = {"open folder", "open unnamed", "write",       "sync file",
                               "link",        "rename",       "sync folder", "close folder"};
    const Calls named_new = {"open folder", "open unnamed failed", "create exclusive",
                             "write",       "sync file",           "rename",
                             "sync folder", "close folder"};
    // clang-format off
    const std::vector<Row> rows = {
        {"a new file, unnamed", false, {}, unnamed_new, 0, true},
        {"an old file, unnamed: its owner and mode first", true, {},
         {"open folder", "open unnamed", "chown", "chmod", "write", "sync file", "link", "rename", "sync folder", "close folder"}, 0, true},
        {"a new file where no unnamed file can be made", false, {{"open unnamed", EOPNOTSUPP}}, named_new, 0, true},
        {"an old file, named", true, {{"open unnamed", EOPNOTSUPP}},
         {"open folder", "open unnamed failed", "create exclusive", "chown", "chmod", "write", "sync file", "rename", "sync folder", "close folder"}, 0, true},
        {"a kernel too old for unnamed files", false, {{"open unnamed", EISDIR}}, named_new, 0, true},
        {"a taken temporary name is passed over", false, {{"open unnamed", EOPNOTSUPP}, {"create exclusive", EEXIST}},
         {"open folder", "open unnamed failed", "create exclusive failed", "create exclusive", "write", "sync file", "rename", "sync folder", "close folder"}, 0, true},
        {"an unnamed file that cannot be linked goes out again under a name", false, {{"link", ENOENT}},
         {"open folder", "open unnamed", "write", "sync file", "link failed", "create exclusive", "write", "sync file", "rename", "sync folder", "close folder"}, 0, true},
        // Failures before the rename: nothing at the name changes.
        {"the unnamed file's sync fails", true, {{"sync file", EIO}},
         {"open folder", "open unnamed", "chown", "chmod", "write", "sync file failed", "close folder"}, EIO, false},
        {"the named file's sync fails", true, {{"open unnamed", EOPNOTSUPP}, {"sync file", EIO}},
         {"open folder", "open unnamed failed", "create exclusive", "chown", "chmod", "write", "sync file failed", "unlink", "close folder"}, EIO, false},
        {"the rename fails", false, {{"rename", EXDEV}},
         {"open folder", "open unnamed", "write", "sync file", "link", "rename failed", "unlink", "close folder"}, EXDEV, false},
        {"the mode cannot be set", true, {{"chmod", EROFS}},
         {"open folder", "open unnamed", "chown", "chmod failed", "close file", "close folder"}, EROFS, false},
        {"no unnamed file for lack of room", false, {{"open unnamed", ENOSPC}},
         {"open folder", "open unnamed failed", "close folder"}, ENOSPC, false},
        {"the folder cannot be opened", false, {{"open folder", EACCES}}, {"open folder failed"}, EACCES, false},
        // Not the process's to set: the file is written all the same.
        {"another owner cannot be set", true, {{"chown", EPERM}},
         {"open folder", "open unnamed", "chown failed", "chmod", "write", "sync file", "link", "rename", "sync folder", "close folder"}, 0, true},
        // After the rename: written, but the run must say the folder was not synced.
        {"the folder's sync fails", false, {{"sync folder", EIO}},
         {"open folder", "open unnamed", "write", "sync file", "link", "rename", "sync folder failed", "close folder"}, EIO, true},
        {"a file system that cannot sync a folder", false, {{"sync folder", EINVAL}},
         {"open folder", "open unnamed", "write", "sync file", "link", "rename", "sync folder failed", "close folder"}, 0, true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        if (!supports_unnamed_files(dir.dir())) {
            GTEST_SKIP() << "the temporary folder's file system makes no unnamed files";
        }
        const std::string name = dir.path("out.cas");
        if (row.existing) write_file(name, OLD_BYTES);
        LoggedWrites writes;
        writes.log.fail = row.fail;
        const OutputResult result = write_output_file(name.c_str(), write_new_bytes, nullptr);
        EXPECT_EQ(writes.log.calls, row.calls);
        EXPECT_EQ(result.error, row.error) << std::strerror(result.error);
        EXPECT_EQ(result.written, row.written);
        if (row.written) {
            EXPECT_EQ(read_file(name), new_bytes());
        } else if (row.existing) {
            EXPECT_EQ(read_file(name), OLD_BYTES);
        } else {
            EXPECT_FALSE(file_exists(name));
        }
        EXPECT_TRUE(temporaries_in(dir.dir()).empty());
    }
}

// A device or a FIFO is written where it is: no temporary file, no rename, no sync.
TEST(OutputCalls, AFifoIsWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.path("pipe.cas");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading without waiting, so that the writer's open does not wait either.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LoggedWrites writes;
    const OutputResult result = write_output_file(fifo.c_str(), write_new_bytes, nullptr);
    EXPECT_EQ(writes.log.calls, (Calls{"open in place", "write"}));
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.written);
    char got[64] = {};
    EXPECT_EQ(read(reader, got, sizeof got), static_cast<ssize_t>(NEW_BYTES.size()));
    EXPECT_EQ(std::string(got), NEW_BYTES);
    close(reader);
}

// The mode of the old file, less set-user-ID and set-group-ID.
TEST(OutputCalls, AReplacedFileKeepsItsModeButTheSetIdBits) {
    struct Row {
        mode_t old_mode;
        mode_t given;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {0644, 0644},
        {0600, 0600},
        {04755, 0755},
        {02755, 0755},
        {06711, 0711},
        {01777, 01777},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::oct << row.old_mode);
        TempDir dir;
        const std::string name = dir.path("out.cas");
        write_file(name, OLD_BYTES);
        ASSERT_EQ(chmod(name.c_str(), row.old_mode), 0);
        LoggedWrites writes;
        const OutputResult result = write_output_file(name.c_str(), write_new_bytes, nullptr);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(writes.log.mode, row.given) << std::oct << writes.log.mode;
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.given) << std::oct << st.st_mode;
    }
}

// The tool's own process ends by the signal; a named temporary file must go first. Each case
// runs in a child of its own, with the cleanup the program sets up, and the signal raised at
// one point of the writing.
TEST(OutputCalls, ASignalWhileWritingLeavesNoTemporaryFile) {
    struct Row {
        const char* what;
        bool unnamed;          // else the file system is taken to make none
        std::string raise_at;  // where the signal comes
        bool replaced;         // a rename under way is not cut in two: it ends first
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"unnamed, while writing", true, "write", false},
        {"unnamed, before its sync", true, "sync file", false},
        {"unnamed, between the link and the rename", true, "after link", false},
        {"unnamed, at the rename", true, "rename", true},
        {"named, as it is made", false, "after create exclusive", false},
        {"named, while writing", false, "write", false},
        {"named, before its sync", false, "sync file", false},
        {"named, at the rename", false, "rename", true},
    };
    // clang-format on
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << ", signal " << signal_number);
            TempDir dir;
            const std::string name = dir.path("out.cas");
            write_file(name, OLD_BYTES);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                clean_up_on_signals();
                LoggedWrites writes;
                if (!row.unnamed) writes.log.fail["open unnamed"] = EOPNOTSUPP;
                writes.log.raise_at = row.raise_at;
                writes.log.signal_number = signal_number;
                write_output_file(name.c_str(), write_new_bytes, nullptr);
                _exit(0);  // the signal did not end the process
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
                << "wait status " << status;
            EXPECT_EQ(read_file(name), row.replaced ? new_bytes() : OLD_BYTES);
            EXPECT_EQ(temporaries_in(dir.dir()), std::vector<std::string>{});
        }
    }
}

// A signal the process was started with ignored (nohup) stays ignored, and the run goes on.
TEST(OutputCalls, AnIgnoredSignalStaysIgnored) {
    TempDir dir;
    const std::string name = dir.path("out.cas");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        clean_up_on_signals();
        LoggedWrites writes;
        writes.log.raise_at = "write";
        writes.log.signal_number = SIGHUP;
        const OutputResult result = write_output_file(name.c_str(), write_new_bytes, nullptr);
        _exit(result.written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(read_file(name), new_bytes());
    EXPECT_TRUE(temporaries_in(dir.dir()).empty());
}

// Only the folder's sync failed: the output is there, and the run says so with status 3.
TEST(OutputCalls, AFolderThatCannotBeSyncedEndsTheRunWrittenBut) {
    TempDir dir;
    const Bytes tape = cas_file_bytes("T", 600, {standard_block(1)}, {20000});
    const std::vector<std::string> reads = {dir.path("a.cas"), dir.path("b.cas"),
                                            dir.path("c.cas")};
    for (const std::string& read : reads)
        write_file(read, tape);
    const std::string output = dir.path("out.cas");
    LoggedWrites writes;
    writes.log.fail["sync folder"] = EIO;
    const RunResult result = run_tool({reads[0], reads[1], reads[2], output});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err,
              "tritape: cannot flush the folder of '" + output + "': Input/output error\n");
    EXPECT_EQ(result.out.find("Done"), std::string::npos);
    EXPECT_EQ(read_file(output), tape);
}

}  // namespace
