// The whole run on three arbitrary input files. The first byte picks the names' formats,
// whether the fifth argument is given and whether the output is named as the first input;
// the rest is split at each "-8<-" into the three files (a missing part: no file at all).
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/run.h"

namespace {

const char SEPARATOR[] = "-8<-";
constexpr size_t SEPARATOR_SIZE = sizeof SEPARATOR - 1;

// Made once, removed at exit. Plain storage, so the exit handler never sees a destroyed string.
char work_path[] = "/tmp/tritape-fuzz-XXXXXX";

const char* work_dir() {
    static const bool made = [] {
        if (!mkdtemp(work_path)) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(work_path, ignored);
        });
        return true;
    }();
    (void)made;
    return work_path;
}

void write_part(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

const uint8_t* find_separator(const uint8_t* from, const uint8_t* end) {
    for (const uint8_t* p = from; end - p >= static_cast<ptrdiff_t>(SEPARATOR_SIZE); ++p) {
        if (std::memcmp(p, SEPARATOR, SEPARATOR_SIZE) == 0) return p;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::string dir = work_dir();
    std::string names[4];
    for (int i = 0; i < 3; ++i) {
        names[i] = dir + "/in" + std::to_string(i) + ((choice >> i & 1) ? ".hex" : ".cas");
    }
    names[3] = (choice & 0x20) ? names[0] : dir + ((choice & 0x08) ? "/out.hex" : "/out.cas");

    const uint8_t* part = data + 1;
    const uint8_t* end = data + size;
    for (int i = 0; i < 3; ++i) {
        std::remove(names[i].c_str());
        if (!part) continue;
        const uint8_t* cut = find_separator(part, end);
        write_part(names[i], part, static_cast<size_t>((cut ? cut : end) - part));
        part = cut ? cut + SEPARATOR_SIZE : nullptr;
    }

    const char* argv[] = {"tritape",        names[0].c_str(), names[1].c_str(),
                          names[2].c_str(), names[3].c_str(), "-orgsp"};
    const int argc = (choice & 0x10) ? 6 : 5;
    // Streams without a buffer drop everything written to them.
    std::ostream out(nullptr);
    std::ostream err(nullptr);
    const int status = run(argc, argv, out, err);
    // The output is never one of the reads: over a first read that is there, nothing is written.
    std::FILE* first = std::fopen(names[0].c_str(), "rb");
    const bool over_a_read = (choice & 0x20) && first;
    if (first) std::fclose(first);
    if (status != (over_a_read ? EXIT_NOT_WRITTEN : EXIT_DONE)) {
        std::fprintf(stderr, "run ended with status %d\n", status);
        std::abort();
    }
    std::remove(names[3].c_str());
    return 0;
}
