#include "tape/image_file.h"

#include <cerrno>
#include <memory>

int read_image_file(CAS_FILE& image, const char* file_name, IMAGE_READER reader) {
    errno = 0;
    image.stream = std::fopen(file_name, "rb");
    if (!image.stream) return errno ? errno : ENOENT;
    std::unique_ptr<BYTE_SOURCE> source(new BYTE_SOURCE);
    source_from_file(*source, image.stream);
    reader(image, *source);
    std::fclose(image.stream);
    image.stream = nullptr;
    return source->error;
}

int write_image_stream(const CAS_FILE& image, std::FILE* file, IMAGE_WRITER writer) {
    std::unique_ptr<BYTE_SINK> sink(new BYTE_SINK);
    sink_to_file(*sink, file);
    writer(image, *sink);
    sink_flush(*sink);
    if (sink->error) return sink->error;
    errno = 0;
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    return 0;
}

int write_image_file(const CAS_FILE& image, const char* file_name, IMAGE_WRITER writer) {
    errno = 0;
    std::FILE* file = std::fopen(file_name, "wb");
    if (!file) return errno ? errno : EACCES;
    int error = write_image_stream(image, file, writer);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    return error;
}
