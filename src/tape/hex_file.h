// Hex dump files: a text form of a tape image that can be read and edited by hand.
#pragma once

#include <cstdint>

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// How far into a file looks_like_hex needs to see: a description line as the writer makes it
// and the start of a record.
constexpr size_t HEX_HEAD_BYTES = 1024;

// Whether the first bytes of a file are a hex dump's: a first line, then a second that begins
// as a record does, with a number, a space and a number.
bool looks_like_hex(const uint8_t* head, size_t size);

// Fills name, baud (always DEFAULT_BAUD) and the records (gap, length, data; their rate
// unknown) of a fresh image.
ReadResult read_hex(TapeImage& image, ByteSource& source);

void write_hex(const TapeImage& image, ByteSink& sink);
