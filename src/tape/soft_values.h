// What a decoder heard of each data bit of a damaged record: the mark tone's power less the
// space tone's over exactly the bit, per sample squared (above 0 a one, below a zero, 0 nothing
// heard), kept beside the image's records as one signed byte a bit. The byte is a logarithmic
// code, so a bit heard 40 dB under the tape's level keeps its precision beside a loud one; each
// recording's level and noise come with them, for a vote over several recordings to weigh each
// by its own level. CAS and hex reads, intact records and records copied into an output carry
// none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tape/tape_format.h"

constexpr uint32_t SOFT_BITS_PER_BYTE = 8;

// Code 127 is a full-scale tone's value, 0.25; each code below is SOFT_STEP_DB less, down to
// code 1, 101 dB under it; 0 is less than that, or nothing.
constexpr double SOFT_TOP = 0.25;
constexpr int SOFT_TOP_CODE = 127;
constexpr double SOFT_STEP_DB = 0.8;

int8_t soft_code(double value);
double soft_value(int8_t code);

struct SoftEntry {
    uint32_t record;  // its index in the image
    uint32_t offset;  // of its first value; SOFT_BITS_PER_BYTE values a byte of the record
};

struct SoftValues {
    std::vector<SoftEntry> entries;  // in the order of their records
    std::vector<int8_t> values;      // at most MAX_SOFT_VALUES
    double level = 0;   // a clearly heard bit's value in this recording: 0 when none was
    double noise = 0;   // the noise's power per sample about the tones
    uint32_t rate = 0;  // the recording's samples a second
};

// Keeps the values of the record at index (after every record that has some); false, and
// nothing kept, past MAX_SOFT_VALUES.
bool soft_add(SoftValues& soft, uint32_t record, const int8_t* values, size_t count);

// The values of the record at index, of length bytes; null when it has none.
const int8_t* soft_find(const SoftValues& soft, uint32_t record, uint32_t length);

// Gives back the values of the records from index on, which an image dropped.
void soft_drop_from(SoftValues& soft, uint32_t record);
