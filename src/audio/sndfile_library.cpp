/*
 * Opens libsndfile at run time and fills a table of function pointers from it. The first request
 * does the loading and its outcome, good or bad, is kept for later ones. One mutex guards the
 * single shared state, so threads that ask together wait for one load.
 */
#include "audio/sndfile_library.h"

#include <dlfcn.h>

#include <mutex>

// The build passes the library it found: its path, and its SONAME for the loader's own search.
#ifndef TRITAPE_SNDFILE_PATH
#define TRITAPE_SNDFILE_PATH "libsndfile.so.1"
#endif
#ifndef TRITAPE_SNDFILE_NAME
#define TRITAPE_SNDFILE_NAME "libsndfile.so.1"
#endif

const char* const SNDFILE_MISSING = "libsndfile is not installed (apt-get install libsndfile1)";

namespace {

struct Loader {
    std::mutex lock;
    bool tried = false;
    bool loaded = false;
    const char* name = nullptr;  // tests' own, or null
    SndfileLibrary table{};
};

Loader& loader() {
    static Loader the_loader;
    return the_loader;
}

template <typename Function>
bool look_up(void* handle, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, symbol));
    return function != nullptr;
}

// A false return can leave the table partly filled; sndfile_library then hands out null instead of
// it.
bool load(const char* name, SndfileLibrary& table) {
    void* handle = nullptr;
    if (name) {
        // RTLD_NOW resolves the library's undefined functions here, so one that cannot be bound
        // fails this load and not a later call. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded afterwards.
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    } else {
        handle = dlopen(TRITAPE_SNDFILE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) handle = dlopen(TRITAPE_SNDFILE_NAME, RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) return false;
    // Kept loaded to the end of the process, as a library linked in would be.
    return look_up(handle, "sf_open", table.open) &&
           look_up(handle, "sf_open_virtual", table.open_virtual) &&
           look_up(handle, "sf_close", table.close) &&
           look_up(handle, "sf_readf_float", table.readf_float) &&
           look_up(handle, "sf_writef_float", table.writef_float) &&
           look_up(handle, "sf_write_float", table.write_float) &&
           look_up(handle, "sf_get_string", table.get_string) &&
           look_up(handle, "sf_set_string", table.set_string) &&
           look_up(handle, "sf_command", table.command) &&
           look_up(handle, "sf_error", table.error) &&
           look_up(handle, "sf_error_number", table.error_number) &&
           look_up(handle, "sf_strerror", table.strerror);
}

}  // namespace

const SndfileLibrary* sndfile_library() {
    Loader& l = loader();
    std::lock_guard<std::mutex> hold(l.lock);
    if (!l.tried) {
        // Set before the attempt and whatever its result, so a failed load is not repeated until
        // sndfile_library_use clears it.
        l.tried = true;
        l.loaded = load(l.name, l.table);
    }
    return l.loaded ? &l.table : nullptr;
}

void sndfile_library_use(const char* name) {
    Loader& l = loader();
    std::lock_guard<std::mutex> hold(l.lock);
    // Only the pointer is kept, so the string must live until the load that uses it.
    l.name = name;
    l.tried = false;
    l.loaded = false;
    // A pointer handed out earlier refers to this same table and now finds null functions in it,
    // so callers must ask for the table again.
    l.table = SndfileLibrary{};
}
