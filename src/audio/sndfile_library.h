// libsndfile, loaded the first time a recording is read or written through it, so that a run
// on CAS files and hex dumps neither loads it (nor the codec libraries it brings) nor needs it
// installed. Every call into libsndfile goes through the table.
#pragma once

#include <sndfile.h>

struct SndfileLibrary {
    SNDFILE* (*open)(const char* path, int mode, SF_INFO* info);
    SNDFILE* (*open_virtual)(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user);
    int (*close)(SNDFILE* file);
    sf_count_t (*readf_float)(SNDFILE* file, float* frames, sf_count_t count);
    sf_count_t (*writef_float)(SNDFILE* file, const float* frames, sf_count_t count);
    sf_count_t (*write_float)(SNDFILE* file, const float* samples, sf_count_t count);
    const char* (*get_string)(SNDFILE* file, int type);
    int (*set_string)(SNDFILE* file, int type, const char* text);
    int (*command)(SNDFILE* file, int command, void* data, int size);
    int (*error)(SNDFILE* file);
    const char* (*error_number)(int number);
    const char* (*strerror)(SNDFILE* file);
};

// Why a recording cannot be read or written when the library cannot be loaded.
extern const char* const SNDFILE_MISSING;

// The table, the library loaded and its functions looked up at the first call; null, at this
// call and every later one, when it cannot be loaded or lacks one of them.
const SndfileLibrary* sndfile_library();

// For tests: the next call loads the library by this name alone (null: as the build found it,
// by its path and then by its name), as on a machine where it is missing.
void sndfile_library_use(const char* name);
