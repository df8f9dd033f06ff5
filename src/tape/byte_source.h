// A read cursor over a fixed buffer, refilled from a file, or over memory for tests.
// Readers only ever take bytes through these calls, so no file can move them past a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t BYTE_BUFFER_SIZE = 64 * 1024;
// A look ahead reads this much at a time, or what it needs when that is more: a reader that
// takes the file on by its own means (the CAS reader does) then has little to take over.
constexpr size_t LOOK_AHEAD_READ = 4096;

struct ByteSource {
    const uint8_t* pos;  // next unread byte; pos <= end
    const uint8_t* end;  // end of the bytes available now
    std::FILE* file;     // null for a memory source, which never refills
    int error;           // errno of the first failed read, 0 if none
    // Line feeds before counted_to, kept up to date only when a reader asks for lines.
    bool count_lines;
    uint64_t lines;
    const uint8_t* counted_to;
    uint8_t buffer[BYTE_BUFFER_SIZE];
};

void source_from_memory(ByteSource& source, const void* data, size_t size);
void source_from_file(ByteSource& source, std::FILE* file);

// Makes at least one more byte available; false at the end of the input or on a read error.
bool source_refill(ByteSource& source);

// Makes up to n bytes available from pos on, as many as the input still holds; returns how
// many are. Reads little more than that from a file.
size_t source_look_ahead(ByteSource& source, size_t n);

// The next byte, or -1 at the end of the input.
inline int source_get(ByteSource& source) {
    if (source.pos == source.end && !source_refill(source)) return -1;
    return *source.pos++;
}

// Copies up to n bytes; returns how many there were.
size_t source_read(ByteSource& source, uint8_t* out, size_t n);

// Passes over up to n bytes; returns how many there were.
uint64_t source_skip(ByteSource& source, uint64_t n);

// From now on keeps count of line feeds, so that source_line can tell where pos is.
void source_count_lines(ByteSource& source);

// Moves pos on to to, over bytes the caller has looked at itself and found line_feeds line
// feeds in, so that the line count need not look at them again.
void source_pass(ByteSource& source, const uint8_t* to, uint64_t line_feeds);

// The line pos is on, from 1 (at most UINT32_MAX).
uint32_t source_line(ByteSource& source);
