#include "app/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/standard_output.h"

namespace {

// As the kernel's own limit on a chain of links.
constexpr int MAX_LINK_HOPS = 40;
// Tries at a free temporary name before giving up.
constexpr int NAME_ATTEMPTS = 100;
// ".tritape-" and 8 characters and ".tmp", and the NUL.
constexpr size_t TEMPORARY_NAME_ROOM = 9 + 8 + 4 + 1;

int last_error() {
    return errno ? errno : EIO;
}

int system_open_at(int folder, const char* name, int flags, mode_t mode) {
    return openat(folder, name, flags, mode);
}

// The folder part of a path with its slash, or "" for the current folder.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int read_link(const std::string& path, off_t size_hint, std::string& target) {
    std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) + 1 : 256);
    for (;;) {
        errno = 0;
        const ssize_t got = readlink(path.c_str(), buffer.data(), buffer.size());
        if (got < 0) return last_error();
        if (static_cast<size_t>(got) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(got));
            return 0;
        }
        buffer.resize(buffer.size() * 2);  // may have been cut short
    }
}

// ---- the temporary file's name, for the signal handler

// What the handler removes: set only while a temporary file of ours is there under this name,
// and changed only with the signals held back.
struct NamedTemporary {
    volatile sig_atomic_t named;
    int folder;
    char name[TEMPORARY_NAME_ROOM];
};
NamedTemporary g_temporary = {0, -1, {}};

const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : CLEANUP_SIGNALS)
            sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Called with the signals held.
void name_temporary(int folder, const char* name) {
    g_temporary.folder = folder;
    std::memcpy(g_temporary.name, name, TEMPORARY_NAME_ROOM);
    g_temporary.named = 1;
}

extern "C" void remove_temporary_and_end(int signal_number) {
    if (g_temporary.named) unlinkat(g_temporary.folder, g_temporary.name, 0);
    // Standard output held in blocks is complete to its last whole line.
    send_pending_output();
    // The action is the default again (SA_RESETHAND), and not held back (SA_NODEFER).
    raise(signal_number);
}

// A short name of its own beside the target, so a target name near the length limit still
// leaves room for it.
void temporary_name(char (&name)[TEMPORARY_NAME_ROOM], uint32_t salt) {
    static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::memcpy(name, ".tritape-", 9);
    for (int i = 0; i < 8; ++i) {
        name[9 + i] = DIGITS[salt % 36];
        salt /= 36;
    }
    std::memcpy(name + 17, ".tmp", 5);
}

// The clock and the process id tell apart runs at once in one folder; nothing here may throw.
uint32_t first_salt() {
    const uint64_t ticks =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32) ^
           static_cast<uint32_t>(getpid()) * 2654435761u;
}

uint32_t next_salt(uint32_t salt) {
    return salt * 1664525u + 1013904223u;
}

// ---- writing

int write_and_sync(std::FILE* file, OutputWriter write, const void* context, bool sync) {
    int error = write(file, context);
    errno = 0;
    if (error == 0 && std::fflush(file) != 0) error = last_error();
    errno = 0;
    if (error == 0 && sync && output_calls->sync(fileno(file)) != 0) error = last_error();
    return error;
}

int close_file(std::FILE* file) {
    errno = 0;
    return std::fclose(file) == 0 ? 0 : last_error();
}

OutputResult write_in_place(const OutputTarget& target, OutputWriter write, const void* context) {
    errno = 0;
    const int fd =
        output_calls->open_at(AT_FDCWD, target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return {last_error(), false};
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = last_error();
        output_calls->close_fd(fd);
        return {error, false};
    }
    int error = write_and_sync(file, write, context, false);
    const int closed = close_file(file);
    if (error == 0) error = closed;
    return {error, error == 0};
}

// After the rename, so that the new name survives a crash too.
int sync_folder(int folder) {
    errno = 0;
    const int error = output_calls->sync(folder) == 0 ? 0 : last_error();
    // Some file systems cannot sync a folder at all; the file itself is synced.
    return error == EINVAL ? 0 : error;
}

// The temporary file on its way to the output's name.
struct Temporary {
    int folder = -1;
    int fd = -1;
    bool named = false;  // a name in the folder is ours, to be renamed or removed
    char name[TEMPORARY_NAME_ROOM] = {};
};

// Never takes over a file that is already there. A plain create gives the permissions the
// user's umask allows.
int create_named(Temporary& temporary) {
    uint32_t salt = first_salt();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt, salt = next_salt(salt)) {
        temporary_name(temporary.name, salt);
        const SignalsHeld held;
        errno = 0;
        temporary.fd = output_calls->open_at(temporary.folder, temporary.name,
                                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temporary.fd >= 0) {
            temporary.named = true;
            name_temporary(temporary.folder, temporary.name);
            return 0;
        }
        if (errno != EEXIST) return last_error();
    }
    return EEXIST;
}

// The errors of a file system or a kernel that makes no unnamed files: fall back to a name.
bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

#ifdef O_TMPFILE
constexpr bool UNNAMED_FILES = true;

int create_unnamed(Temporary& temporary) {
    errno = 0;
    temporary.fd =
        output_calls->open_at(temporary.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    return temporary.fd >= 0 ? 0 : last_error();
}

// Gives the unnamed file a temporary name in its folder. ENOENT when it cannot be linked at
// all: without the right to link a descriptor and without /proc.
int link_unnamed(Temporary& temporary) {
    char by_proc[40];
    std::snprintf(by_proc, sizeof by_proc, "/proc/self/fd/%d", temporary.fd);
    uint32_t salt = first_salt();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt, salt = next_salt(salt)) {
        temporary_name(temporary.name, salt);
        const SignalsHeld held;
        errno = 0;
        int linked = output_calls->link_at(temporary.fd, "", temporary.folder, temporary.name,
                                           AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            errno = 0;
            linked = output_calls->link_at(AT_FDCWD, by_proc, temporary.folder, temporary.name,
                                           AT_SYMLINK_FOLLOW);
        }
        if (linked == 0) {
            temporary.named = true;
            name_temporary(temporary.folder, temporary.name);
            return 0;
        }
        if (errno != EEXIST) return last_error();
    }
    return EEXIST;
}
#else
constexpr bool UNNAMED_FILES = false;
int create_unnamed(Temporary&) {
    return EOPNOTSUPP;
}
int link_unnamed(Temporary&) {
    return ENOENT;
}
#endif

void remove_named(Temporary& temporary) {
    if (!temporary.named) return;
    const SignalsHeld held;
    output_calls->unlink_at(temporary.folder, temporary.name, 0);
    temporary.named = false;
    g_temporary.named = 0;
}

// The owner and group where the process may set them (the owner only for root), then the
// permission bits; set-user-ID and set-group-ID are not carried to a new file.
int keep_owner_and_mode(int fd, const struct stat& st) {
    errno = 0;
    if (output_calls->change_owner(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM &&
        errno != EINVAL) {
        return last_error();
    }
    errno = 0;
    if (output_calls->change_mode(fd, st.st_mode & 01777) != 0) return last_error();
    return 0;
}

enum Attempt { ATTEMPT_UNNAMED, ATTEMPT_NAMED };

// One way of making the temporary file, written and in place of the output. fall_back is set
// when this way cannot be taken here and nothing was done.
OutputResult replace_by(Attempt how, Temporary& temporary, const OutputTarget& target,
                        const std::string& base, OutputWriter write, const void* context,
                        bool& fall_back) {
    fall_back = false;
    int error = how == ATTEMPT_UNNAMED ? create_unnamed(temporary) : create_named(temporary);
    if (error) {
        fall_back = how == ATTEMPT_UNNAMED && no_unnamed_files(error);
        return {error, false};
    }
    if (target.exists) error = keep_owner_and_mode(temporary.fd, target.st);
    std::FILE* file = nullptr;
    if (error == 0) {
        errno = 0;
        file = fdopen(temporary.fd, "wb");
        if (!file) error = last_error();
    }
    if (!file) {
        output_calls->close_fd(temporary.fd);
        remove_named(temporary);
        return {error, false};
    }
    error = write_and_sync(file, write, context, true);
    if (error == 0 && how == ATTEMPT_UNNAMED) {
        error = link_unnamed(temporary);
        // Linking is all that failed: the same bytes go out again under a name.
        fall_back = error == ENOENT;
    }
    const int closed = close_file(file);
    if (error == 0) error = closed;
    if (error == 0) {
        const SignalsHeld held;
        errno = 0;
        if (output_calls->rename_at(temporary.folder, temporary.name, temporary.folder,
                                    base.c_str()) == 0) {
            temporary.named = false;
            g_temporary.named = 0;
        } else {
            error = last_error();
        }
    }
    if (error != 0) {
        remove_named(temporary);
        return {error, false};
    }
    return {sync_folder(temporary.folder), true};
}

OutputResult replace_file(const OutputTarget& target, OutputWriter write, const void* context) {
    const std::string folder = folder_of(target.path);
    const std::string base = target.path.substr(folder.size());
    Temporary temporary;
    errno = 0;
    temporary.folder = output_calls->open_at(AT_FDCWD, folder.empty() ? "." : folder.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (temporary.folder < 0) return {last_error(), false};
    bool fall_back = UNNAMED_FILES;
    OutputResult result{0, false};
    if (UNNAMED_FILES) {
        result = replace_by(ATTEMPT_UNNAMED, temporary, target, base, write, context, fall_back);
    }
    if (fall_back) {
        result = replace_by(ATTEMPT_NAMED, temporary, target, base, write, context, fall_back);
    }
    output_calls->close_fd(temporary.folder);
    return result;
}

}  // namespace

const OutputCalls SYSTEM_OUTPUT_CALLS = {system_open_at, linkat, renameat, unlinkat,
                                         fsync,          fchmod, fchown,   close};
const OutputCalls* output_calls = &SYSTEM_OUTPUT_CALLS;

// Only the last part of the name needs following by hand: the kernel follows links in the
// folders on the way. A dangling link leads to the name its target would have.
int find_output_target(const char* name, OutputTarget& target) {
    std::string path = name;
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        if (path.empty()) return ENOENT;
        // Renaming a file over "folder/" fails differently on each file system.
        if (path.back() == '/') return EISDIR;
        errno = 0;
        if (lstat(path.c_str(), &target.st) != 0) {
            if (errno != ENOENT) return last_error();
            target.path = path;
            target.exists = false;
            return 0;
        }
        if (!S_ISLNK(target.st.st_mode)) {
            if (S_ISDIR(target.st.st_mode)) return EISDIR;
            target.path = path;
            target.exists = true;
            return 0;
        }
        std::string link;
        const int error = read_link(path, target.st.st_size, link);
        if (error) return error;
        if (link.empty()) return ENOENT;
        path = link[0] == '/' ? link : folder_of(path) + link;
    }
    return ELOOP;
}

OutputResult write_output_file(const char* name, OutputWriter write, const void* context) {
    OutputTarget target{};
    const int error = find_output_target(name, target);
    if (error) return {error, false};
    if (target.exists && !S_ISREG(target.st.st_mode)) return write_in_place(target, write, context);
    return replace_file(target, write, context);
}

void clean_up_on_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal_number : CLEANUP_SIGNALS) {
        struct sigaction before;
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;  // nohup, or a job started with the signal ignored
        }
        sigaction(signal_number, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}
