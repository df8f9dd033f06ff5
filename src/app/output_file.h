// Writing an output so that a failure never leaves a damaged or half-written file. A regular
// file (or a new name) is replaced through a temporary file in its folder, renamed over it only
// once every byte is written and synced; a symbolic link is followed and stays. What is there
// and is not a regular file (a device such as /dev/null, a FIFO) is written in place.
//
// The temporary file is made unnamed (O_TMPFILE) where the file system can, and named only
// for the instant between linking it in and renaming it over the output; elsewhere it is
// created exclusive under a name of its own. All of it is done relative to the folder's
// descriptor, so that a name near the system's length limit leaves room for the temporary one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

// Writes everything to the open file. Returns 0 or the errno of the first failure.
using OutputWriter = int (*)(std::FILE* file, const void* context);

struct OutputResult {
    int error;     // 0, or the errno of the first failure
    bool written;  // the name holds the new bytes; with an error, only the folder's sync failed
};

// Unless written, the temporary file is gone and any existing file of that name is as it
// was. A folder (or a name ending in '/') is EISDIR. A replaced file keeps its permission bits
// but the set-user-ID and set-group-ID bits, and its owner and group where the process may set
// them.
OutputResult write_output_file(const char* name, OutputWriter write, const void* context);

// Where the bytes of an output of that name go: the name its symbolic links lead to, and what
// is there. 0, or the errno that makes the name one that cannot be written.
struct OutputTarget {
    std::string path;
    bool exists;
    struct stat st;  // when it exists
};
int find_output_target(const char* name, OutputTarget& target);

// The system calls the writer makes, so that a test can see their order or make one fail.
struct OutputCalls {
    int (*open_at)(int folder, const char* name, int flags, mode_t mode);
    int (*link_at)(int from_folder, const char* from, int to_folder, const char* to, int flags);
    int (*rename_at)(int from_folder, const char* from, int to_folder, const char* to);
    int (*unlink_at)(int folder, const char* name, int flags);
    int (*sync)(int fd);
    int (*change_mode)(int fd, mode_t mode);
    int (*change_owner)(int fd, uid_t owner, gid_t group);
    int (*close_fd)(int fd);
};
extern const OutputCalls SYSTEM_OUTPUT_CALLS;
extern const OutputCalls* output_calls;  // SYSTEM_OUTPUT_CALLS but in tests

// For the program, not for a run in-process: on SIGINT, SIGTERM or SIGHUP a named temporary
// file is removed, the whole lines standard output holds are sent (send_pending_output), and
// the process ends as the signal ends it; SIGXFSZ is ignored, so a write past a file size
// limit fails with EFBIG and the temporary file goes as on any failure. A signal that was
// ignored stays ignored.
void clean_up_on_signals();
