/*
 * Gathers bytes in the sink's buffer and hands them on when more arrive than fit. Nothing here
 * flushes at the end, so the caller must call sink_flush after its last byte.
 */
#include "tape/byte_sink.h"

#include <cerrno>
#include <cstring>

static void sink_reset(ByteSink& sink) {
    sink.pos = sink.buffer;
    sink.end = sink.buffer + sizeof sink.buffer;
    sink.written = 0;
    sink.error = 0;
}

void sink_to_file(ByteSink& sink, std::FILE* file) {
    sink_reset(sink);
    sink.file = file;
    sink.memory = nullptr;
    sink.capacity = 0;
    std::setvbuf(file, nullptr, _IONBF, 0);
}

void sink_to_memory(ByteSink& sink, uint8_t* memory, size_t capacity) {
    sink_reset(sink);
    sink.file = nullptr;
    sink.memory = memory;
    sink.capacity = memory ? capacity : 0;
}

bool sink_flush(ByteSink& sink) {
    const size_t n = static_cast<size_t>(sink.pos - sink.buffer);
    // Emptied before the error check: after a failure the buffer still has room, so sink_put
    // cannot run past its end.
    sink.pos = sink.buffer;
    if (sink.error || n == 0) return sink.error == 0;
    if (sink.file) {
        // Cleared so that a stale errno is not reported for this write.
        errno = 0;
        if (std::fwrite(sink.buffer, 1, n, sink.file) != n) {
            sink.error = errno ? errno : EIO;
            return false;
        }
    } else {
        // Subtracting cannot wrap, as written never passes capacity. A block that does not fit is
        // dropped whole.
        if (n > sink.capacity - sink.written) {
            sink.error = ENOSPC;
            return false;
        }
        std::memcpy(sink.memory + sink.written, sink.buffer, n);
    }
    sink.written += n;
    return true;
}

void sink_write(ByteSink& sink, const void* data, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (sink.pos == sink.end) sink_flush(sink);
        const size_t room = static_cast<size_t>(sink.end - sink.pos);
        const size_t take = n < room ? n : room;
        std::memcpy(sink.pos, bytes, take);
        sink.pos += take;
        bytes += take;
        n -= take;
    }
}
