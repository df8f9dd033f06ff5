/*
 * Serves bytes from a window between pos and end, which a file source refills and a memory source
 * does not. Line feeds are counted lazily: counted_to trails behind pos, and the bytes between are
 * scanned only when a line is asked for or the buffer is about to be overwritten or moved.
 */
#include "tape/byte_source.h"

#include <cerrno>
#include <cstring>

namespace {

// Scans from counted_to up to to, which must not lie before it, or bytes would be counted twice.
void count_to(ByteSource& source, const uint8_t* to) {
    if (!source.count_lines) return;
    // Lines are long next to the bytes they hold: memchr leaps from one to the next.
    const uint8_t* at = source.counted_to;
    while (at < to) {
        const void* found = std::memchr(at, '\n', static_cast<size_t>(to - at));
        if (!found) break;
        ++source.lines;
        at = static_cast<const uint8_t*>(found) + 1;
    }
    source.counted_to = to;
}

// Reads up to want bytes into the buffer after its first keep bytes; false when nothing more
// came.
bool read_more(ByteSource& source, size_t keep, size_t want = BYTE_BUFFER_SIZE) {
    // Callers must keep less than the whole buffer: with no room, fread returns 0 and that reads
    // as the end.
    const size_t room = sizeof source.buffer - keep;
    errno = 0;
    const size_t got = std::fread(source.buffer + keep, 1, want < room ? want : room, source.file);
    if (got == 0) {
        if (std::ferror(source.file)) source.error = errno ? errno : EIO;
        return false;
    }
    source.end = source.buffer + keep + got;
    return true;
}

}  // namespace

void source_from_memory(ByteSource& source, const void* data, size_t size) {
    source.pos = static_cast<const uint8_t*>(data);
    source.end = source.pos + (data ? size : 0);
    source.file = nullptr;
    source.error = 0;
    source.count_lines = false;
    source.lines = 0;
    source.counted_to = source.pos;
}

void source_from_file(ByteSource& source, std::FILE* file) {
    source.pos = source.buffer;
    source.end = source.buffer;
    source.file = file;
    source.error = 0;
    source.count_lines = false;
    source.lines = 0;
    source.counted_to = source.pos;
    // Our own buffer is the only one needed.
    std::setvbuf(file, nullptr, _IONBF, 0);
}

bool source_refill(ByteSource& source) {
    if (source.pos != source.end) return true;
    if (!source.file || source.error) return false;
    // Must come before the read, which overwrites the bytes not yet counted.
    count_to(source, source.end);
    if (!read_more(source, 0)) return false;
    source.pos = source.buffer;
    source.counted_to = source.buffer;
    return true;
}

size_t source_look_ahead(ByteSource& source, size_t n) {
    if (n > sizeof source.buffer) n = sizeof source.buffer;
    size_t available = static_cast<size_t>(source.end - source.pos);
    // Enough bytes already there means no move, so pointers into the buffer stay good; otherwise
    // the unread bytes move to its start.
    if (available >= n || !source.file || source.error) return available < n ? available : n;
    count_to(source, source.pos);
    std::memmove(source.buffer, source.pos, available);
    source.pos = source.buffer;
    // Set before reading, since read_more leaves end alone when nothing comes.
    source.end = source.buffer + available;
    source.counted_to = source.buffer;
    // With 3 bytes left and 8 wanted, it asks for 4,096 rather than 5; a short read goes round
    // again.
    while (available < n &&
           read_more(source, available,
                     n - available > LOOK_AHEAD_READ ? n - available : LOOK_AHEAD_READ)) {
        available = static_cast<size_t>(source.end - source.pos);
    }
    return available < n ? available : n;
}

size_t source_read(ByteSource& source, uint8_t* out, size_t n) {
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

uint64_t source_skip(ByteSource& source, uint64_t n) {
    uint64_t done = 0;
    while (done < n && source_refill(source)) {
        const uint64_t available = static_cast<uint64_t>(source.end - source.pos);
        const uint64_t take = n - done < available ? n - done : available;
        source.pos += take;
        done += take;
    }
    return done;
}

void source_count_lines(ByteSource& source) {
    source.count_lines = true;
    source.lines = 0;
    source.counted_to = source.pos;
}

// to must lie from pos to end. The bytes before pos are counted first, because moving counted_to
// on would otherwise lose their line feeds.
void source_pass(ByteSource& source, const uint8_t* to, uint64_t line_feeds) {
    if (source.count_lines) {
        count_to(source, source.pos);
        source.lines += line_feeds;
        source.counted_to = to;
    }
    source.pos = to;
}

// After passing two line feeds this gives 3. Without source_count_lines it stays at 1.
uint32_t source_line(ByteSource& source) {
    count_to(source, source.pos);
    return source.lines < UINT32_MAX ? static_cast<uint32_t>(source.lines + 1) : UINT32_MAX;
}
