#include "tape/image_file.h"

#include <cerrno>

#include "tape/cas_file.h"
#include "tape/hex_file.h"

int open_input(INPUT_FILE& input, const char* file_name) {
    errno = 0;
    input.file = std::fopen(file_name, "rb");
    if (!input.file) return errno ? errno : ENOENT;
    input.source.reset(new BYTE_SOURCE);
    source_from_file(*input.source, input.file);
    return 0;
}

void close_input(INPUT_FILE& input) {
    if (input.file) std::fclose(input.file);
    input.file = nullptr;
    input.source.reset();
}

READ_RESULT read_image_file(TAPE_IMAGE& image, const char* file_name, IMAGE_READER reader) {
    INPUT_FILE input;
    const int error = open_input(input, file_name);
    if (error) return failed_read(error);
    READ_RESULT result = reader(image, *input.source);
    result.error = input.source->error;
    close_input(input);
    return result;
}

int write_image_stream(const TAPE_IMAGE& image, std::FILE* file, IMAGE_WRITER writer) {
    std::unique_ptr<BYTE_SINK> sink(new BYTE_SINK);
    sink_to_file(*sink, file);
    writer(image, *sink);
    sink_flush(*sink);
    if (sink->error) return sink->error;
    errno = 0;
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    return 0;
}

int write_image_file(const TAPE_IMAGE& image, const char* file_name, IMAGE_WRITER writer) {
    errno = 0;
    std::FILE* file = std::fopen(file_name, "wb");
    if (!file) return errno ? errno : EACCES;
    int error = write_image_stream(image, file, writer);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    return error;
}

READ_RESULT read_cas(TAPE_IMAGE& image, const char* file_name) {
    return read_image_file(image, file_name, read_cas);
}

READ_RESULT read_hex(TAPE_IMAGE& image, const char* file_name) {
    return read_image_file(image, file_name, read_hex);
}

int write_cas(const TAPE_IMAGE& image, const char* file_name) {
    return write_image_file(image, file_name, write_cas);
}

int write_hex(const TAPE_IMAGE& image, const char* file_name) {
    return write_image_file(image, file_name, write_hex);
}
