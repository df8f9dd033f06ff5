// A write cursor over a fixed buffer, flushed to a file, or into caller memory for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tape/byte_source.h"

struct ByteSink {
    uint8_t* pos;     // next free byte of buffer
    uint8_t* end;     // end of buffer
    std::FILE* file;  // null for a memory sink
    uint8_t* memory;  // memory sink target
    size_t capacity;  // bytes the memory target holds
    size_t written;   // bytes handed on to the file or memory so far
    int error;        // errno of the first failed write, 0 if none; later bytes are dropped
    uint8_t buffer[BYTE_BUFFER_SIZE];
};

void sink_to_file(ByteSink& sink, std::FILE* file);
void sink_to_memory(ByteSink& sink, uint8_t* memory, size_t capacity);

// Hands the buffered bytes on; false once any write has failed.
bool sink_flush(ByteSink& sink);

inline void sink_put(ByteSink& sink, uint8_t byte) {
    if (sink.pos == sink.end) sink_flush(sink);
    *sink.pos++ = byte;
}

void sink_write(ByteSink& sink, const void* data, size_t n);
