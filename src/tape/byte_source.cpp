#include "tape/byte_source.h"

#include <cerrno>
#include <cstring>

void source_from_memory(BYTE_SOURCE& source, const void* data, size_t size) {
    source.pos = static_cast<const uint8_t*>(data);
    source.end = source.pos + (data ? size : 0);
    source.file = nullptr;
    source.error = 0;
}

void source_from_file(BYTE_SOURCE& source, std::FILE* file) {
    source.pos = source.buffer;
    source.end = source.buffer;
    source.file = file;
    source.error = 0;
    // Our own buffer is the only one needed.
    std::setvbuf(file, nullptr, _IONBF, 0);
}

bool source_refill(BYTE_SOURCE& source) {
    if (source.pos != source.end) return true;
    if (!source.file || source.error) return false;
    errno = 0;
    const size_t got = std::fread(source.buffer, 1, sizeof source.buffer, source.file);
    if (got == 0) {
        if (std::ferror(source.file)) source.error = errno ? errno : EIO;
        return false;
    }
    source.pos = source.buffer;
    source.end = source.buffer + got;
    return true;
}

size_t source_read(BYTE_SOURCE& source, uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n && source_refill(source)) {
        const size_t available = static_cast<size_t>(source.end - source.pos);
        const size_t take = n - done < available ? n - done : available;
        std::memcpy(out + done, source.pos, take);
        source.pos += take;
        done += take;
    }
    return done;
}

uint64_t source_skip(BYTE_SOURCE& source, uint64_t n) {
    uint64_t done = 0;
    while (done < n && source_refill(source)) {
        const uint64_t available = static_cast<uint64_t>(source.end - source.pos);
        const uint64_t take = n - done < available ? n - done : available;
        source.pos += take;
        done += take;
    }
    return done;
}
