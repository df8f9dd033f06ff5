/*
 * Runs a format's reader or writer over a named file and reports stdio failures as errno values.
 * Reading pairs the open handle with a source that lives until the result is complete. Writing
 * goes through a temporary sink, then flushes and closes the file, keeping the first error.
 */
#include "tape/image_file.h"

#include <cerrno>

#include "tape/cas_file.h"
#include "tape/hex_file.h"

int open_input(InputFile& input, const char* file_name) {
    // Standard C does not oblige fopen to set errno, so it is cleared first and a zero afterwards
    // becomes ENOENT.
    errno = 0;
    input.file = std::fopen(file_name, "rb");
    if (!input.file) return errno ? errno : ENOENT;
    input.source.reset(new ByteSource);
    source_from_file(*input.source, input.file);
    return 0;
}

void close_input(InputFile& input) {
    if (input.file) std::fclose(input.file);
    input.file = nullptr;
    input.source.reset();
}

ReadResult read_image_file(TapeImage& image, const char* file_name, ImageReader reader) {
    InputFile input;
    const int error = open_input(input, file_name);
    if (error) return failed_read(error);
    ReadResult result = reader(image, *input.source);
    // Taken before close_input, which destroys the source holding it.
    result.error = input.source->error;
    close_input(input);
    return result;
}

int write_image_stream(const TapeImage& image, std::FILE* file, ImageWriter writer) {
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_file(*sink, file);
    writer(image, *sink);
    sink_flush(*sink);
    if (sink->error) return sink->error;
    errno = 0;
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    return 0;
}

int write_image_file(const TapeImage& image, const char* file_name, ImageWriter writer) {
    errno = 0;
    std::FILE* file = std::fopen(file_name, "wb");
    if (!file) return errno ? errno : EACCES;
    int error = write_image_stream(image, file, writer);
    errno = 0;
    // The file is closed even after a failed write, but a close error counts only when nothing
    // failed earlier.
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    return error;
}

ReadResult read_cas(TapeImage& image, const char* file_name) {
    // The ImageReader parameter type selects the ByteSource overload, so this does not call
    // itself.
    return read_image_file(image, file_name, read_cas);
}

ReadResult read_hex(TapeImage& image, const char* file_name) {
    return read_image_file(image, file_name, read_hex);
}

int write_cas(const TapeImage& image, const char* file_name) {
    return write_image_file(image, file_name, write_cas);
}

int write_hex(const TapeImage& image, const char* file_name) {
    return write_image_file(image, file_name, write_hex);
}
