// The cassette signal and the plain records the decoder and the writers trade in; the limits,
// the standard block and the checksum are the tape's own (tape/tape_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tape/tape_format.h"

constexpr double MARK_HZ = 5327.0;   // bit 1, and the line at rest
constexpr double SPACE_HZ = 3995.0;  // bit 0
constexpr uint32_t MIN_AUDIO_BAUD = 300;
constexpr uint32_t MAX_AUDIO_BAUD = 1500;  // above this no tape deck carries the tones
constexpr uint32_t MIN_SAMPLE_RATE = 22050;
constexpr uint32_t BITS_PER_BYTE = 10;  // start, 8 data bits least significant first, stop

struct DecodedRecord {
    std::vector<uint8_t> bytes;
    uint32_t gap_ms;          // since the previous record ended, or since the start for the first
    uint32_t baud;            // measured on the sync bytes (see taken_rate)
    uint32_t framing_errors;  // bytes without a clear start bit, without their stop bit, or
                              // read by the clock through a dropout
    // Of a damaged record (its checksum fails, or a byte's framing did), while
    // MAX_SOFT_VALUES lasts: each data bit's mark power less its space power over the bit, as
    // soft_code makes it, eight a byte, least significant bit first; empty for any other.
    std::vector<int8_t> soft;
};

// One record to be written as tones; the caller keeps the bytes alive.
struct AudioRecordView {
    const uint8_t* data;
    uint32_t length;
    uint32_t gap_ms;
    uint32_t baud;  // 0: unknown, written at 600
};
