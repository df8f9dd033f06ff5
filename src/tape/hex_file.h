// Hex dump files: a text form of a tape image that can be read and edited by hand.
#pragma once

#include <cstdint>

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/read_result.h"
#include "tape/tape.h"

struct HEX_DIGITS {
    char high;
    char low;
};

// The two lowercase hexadecimal digits of a byte.
HEX_DIGITS hex_byte(uint8_t byte);

// Fills name, baud (always DEFAULT_BAUD) and the records (gap, length, data; their rate
// unknown) of a fresh image.
READ_RESULT read_hex(TAPE_IMAGE& image, BYTE_SOURCE& source);

void write_hex(const TAPE_IMAGE& image, BYTE_SINK& sink);
