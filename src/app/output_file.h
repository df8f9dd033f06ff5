// Writing an output so that a failure never leaves a damaged or half-written file. A regular
// file (or a new name) is replaced through a temporary file in its folder, renamed over it only
// once every byte is written and synced; a symbolic link is followed and stays. What is there
// and is not a regular file (a device such as /dev/null, a FIFO) is written in place.
#pragma once

#include <cstdio>

// Writes everything to the open file. Returns 0 or the errno of the first failure.
using OUTPUT_WRITER = int (*)(std::FILE* file, const void* context);

// Returns 0, or the errno of the first failure; then the temporary file is gone and any
// existing file of that name is as it was. A folder (or a name ending in '/') is EISDIR.
int write_output_file(const char* name, OUTPUT_WRITER write, const void* context);

// True when name and one of the files are the same existing regular file: same device and
// inode, symbolic links followed, so a second name or a link is caught too.
bool is_one_of(const char* name, const char* const* files, int count);
