#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// As the kernel's own limit on a chain of links.
constexpr int MAX_LINK_HOPS = 40;

int last_error() {
    return errno ? errno : EIO;
}

// The folder part of a path with its slash, or "" for the current folder.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the bytes go: the file the name leads to once its links are followed.
struct OUTPUT_TARGET {
    std::string path;
    bool exists;
    struct stat st;
};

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

// Only the last part of the name needs following by hand: the kernel follows links in the
// folders on the way. A dangling link leads to the name its target would have.
int find_target(const char* name, OUTPUT_TARGET& target) {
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

// A short name of its own beside the target, so a target name near the length limit still
// leaves room for it.
std::string temporary_name(const std::string& folder, uint32_t salt) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string path = folder + ".tritape-";
    for (int i = 0; i < 8; ++i) {
        path += digits[salt % 36];
        salt /= 36;
    }
    return path + ".tmp";
}

// The clock and the process id tell apart runs at once in one folder; nothing here may throw.
uint32_t first_salt() {
    const uint64_t ticks =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32) ^
           static_cast<uint32_t>(getpid()) * 2654435761u;
}

// Writes, flushes and closes; the first failure wins. sync is false for a device or a FIFO.
int write_and_close(std::FILE* file, OUTPUT_WRITER write, const void* context, bool sync) {
    int error = write(file, context);
    errno = 0;
    if (error == 0 && std::fflush(file) != 0) error = last_error();
    errno = 0;
    if (error == 0 && sync && fsync(fileno(file)) != 0) error = last_error();
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = last_error();
    return error;
}

int write_in_place(const OUTPUT_TARGET& target, OUTPUT_WRITER write, const void* context) {
    errno = 0;
    const int fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = last_error();
        close(fd);
        return error;
    }
    return write_and_close(file, write, context, false);
}

// After the rename, so that the new name survives a crash too.
int sync_folder(const std::string& folder) {
    errno = 0;
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    errno = 0;
    int error = fsync(fd) == 0 ? 0 : last_error();
    close(fd);
    // Some file systems cannot sync a folder at all; the file itself is synced.
    if (error == EINVAL) error = 0;
    return error;
}

int replace_file(const OUTPUT_TARGET& target, OUTPUT_WRITER write, const void* context) {
    const std::string folder = folder_of(target.path);
    std::string temporary;
    int fd = -1;
    uint32_t salt = first_salt();
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_name(folder, salt);
        salt = salt * 1664525u + 1013904223u;
        errno = 0;
        // Never take over a file that is already there. A plain create gives the permissions
        // the user's umask allows.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return last_error();
    }
    if (fd < 0) return EEXIST;

    int error = 0;
    errno = 0;
    if (target.exists && fchmod(fd, target.st.st_mode & 07777) != 0) error = last_error();
    std::FILE* file = nullptr;
    if (error == 0) {
        errno = 0;
        file = fdopen(fd, "wb");
        if (!file) error = last_error();
    }
    if (file) {
        error = write_and_close(file, write, context, true);
    } else {
        close(fd);
    }
    errno = 0;
    if (error == 0 && std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        error = last_error();
    }
    if (error != 0) {
        unlink(temporary.c_str());
        return error;
    }
    return sync_folder(folder);
}

}  // namespace

int write_output_file(const char* name, OUTPUT_WRITER write, const void* context) {
    OUTPUT_TARGET target{};
    const int error = find_target(name, target);
    if (error) return error;
    if (target.exists && !S_ISREG(target.st.st_mode)) return write_in_place(target, write, context);
    return replace_file(target, write, context);
}

bool is_one_of(const char* name, const char* const* files, int count) {
    struct stat output;
    if (stat(name, &output) != 0) return false;
    for (int i = 0; i < count; ++i) {
        struct stat read;
        if (stat(files[i], &read) == 0 && S_ISREG(read.st_mode) && read.st_dev == output.st_dev &&
            read.st_ino == output.st_ino) {
            return true;
        }
    }
    return false;
}
