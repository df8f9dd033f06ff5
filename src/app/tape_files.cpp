#include "app/tape_files.h"

#include <cstring>

#include "tape/cas_file.h"
#include "tape/hex_file.h"

bool is_cas_name(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0) return false;
    const char last = name[length - 1];
    return last == 's' || last == 'S';
}

int read_tape(CAS_FILE& image, const char* name) {
    return is_cas_name(name) ? read_cas(image, name) : read_hex(image, name);
}

IMAGE_WRITER tape_writer(const char* name) {
    if (is_cas_name(name)) return write_cas;
    return write_hex;
}
