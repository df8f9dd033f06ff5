// Hex dump files: a text form of a tape image that can be read and edited by hand.
#pragma once

#include <cstdint>

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/tape.h"

struct HEX_DIGITS {
    char high;
    char low;
};

// The two lowercase hexadecimal digits of a byte.
HEX_DIGITS hex_byte(uint8_t byte);

// Fills name, baud (always DEFAULT_BAUD), count and each record's gap, length and data of an
// initialised image.
void read_hex(CAS_FILE& image, BYTE_SOURCE& source);
int read_hex(CAS_FILE& image, const char* file_name);  // 0 or the errno that cut reading short

void write_hex(const CAS_FILE& image, BYTE_SINK& sink);
int write_hex(const CAS_FILE& image, const char* file_name);  // 0 or the errno of the failure
