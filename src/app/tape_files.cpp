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

READ_RESULT read_tape(TAPE_IMAGE& image, const char* name) {
    INPUT_FILE input;
    const int error = open_input(input, name);
    if (error) {
        READ_RESULT result;
        result.error = error;
        return result;
    }
    BYTE_SOURCE& source = *input.source;
    bool cas = is_cas_name(name);
    bool by_content = false;
    if (!cas) {
        // A CAS file saved under another name (read1.cas.bak) would read as an empty dump.
        const size_t head = source_look_ahead(source, 8);
        by_content = cas = looks_like_cas(source.pos, head);
    }
    READ_RESULT result = cas ? read_cas(image, source) : read_hex(image, source);
    result.cas_by_content = by_content;
    result.error = source.error;
    close_input(input);
    return result;
}

IMAGE_WRITER tape_writer(const char* name) {
    if (is_cas_name(name)) return write_cas;
    return write_hex;
}
