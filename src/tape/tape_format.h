// What every reader and writer of a tape holds to, whatever the file or the recording: the
// limits of an image, the standard block (its length, sync and control bytes), the rates and
// the checksum rules. The tape model and the audio code both take them from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tape/indexed_table.h"

constexpr uint32_t MAX_RECORDS = 65535;      // records per image
constexpr uint32_t MAX_RECORD_DATA = 65535;  // bytes per record: a CAS chunk holds no more
constexpr uint64_t MAX_IMAGE_DATA = 8u * 1024 * 1024;  // record bytes per image, all records
constexpr uint32_t MAX_NAME = 255;
// Soft values per image (tape/soft_values.h): the data bits of 512 KiB of damaged records, so
// three recordings keep at most 12 MiB of them (an hour at 1500 baud is 540,000 bytes).
constexpr uint64_t MAX_SOFT_VALUES = 4u * 1024 * 1024;

// The standard block: 2 sync bytes, a control byte, 128 data bytes, the checksum.
constexpr uint32_t STD_RECORD_LENGTH = 132;
constexpr uint8_t STD_SYNC_BYTE = 0x55;    // both of the first two bytes
constexpr uint8_t CONTROL_FULL = 0xFC;     // 128 data bytes
constexpr uint8_t CONTROL_PARTIAL = 0xFA;  // fewer, their count in the last data byte
constexpr uint8_t CONTROL_END = 0xFE;      // the end of the file

// A standard block's control byte, its third.
inline bool is_standard_control(uint8_t control) {
    return control == CONTROL_FULL || control == CONTROL_PARTIAL || control == CONTROL_END;
}

constexpr uint32_t DEFAULT_BAUD = 600;  // the rate a tape is written at
constexpr uint32_t UNKNOWN_BAUD = 0;    // a hex dump keeps no rate

// 8-bit sum with end-around carry of count bytes; 0 for none. SSE2 adds 16 bytes a step.
uint8_t end_around_sum(const uint8_t* bytes, size_t count);
// The same a byte lane at a time: what machines without SSE2 use, and what it is tested against.
uint8_t end_around_sum_plain(const uint8_t* bytes, size_t count);

// Whether the last of length bytes is the standard rule's sum of the others; false for none.
bool standard_checksum_ok(const uint8_t* bytes, size_t length);

// The rules by which a record's last byte seals it: the 8-bit sum with end-around carry of its
// bytes from first_byte to the one before the last. A 132-byte block is always sealed by the
// standard rule; some tapes seal their other records by a rule of their own.
enum ChecksumRule : uint8_t {
    CHECKSUM_STANDARD,
    CHECKSUM_FROM_SECOND_BYTE,  // a turbo format's 206-byte records, among others
};

struct ChecksumRuleRow {
    ChecksumRule rule;
    uint32_t first_byte;  // the first byte summed
};

// Indexed by ChecksumRule.
constexpr ChecksumRuleRow CHECKSUM_RULES[] = {
    {CHECKSUM_STANDARD, 0},
    {CHECKSUM_FROM_SECOND_BYTE, 1},
};
constexpr uint32_t CHECKSUM_RULE_COUNT = sizeof CHECKSUM_RULES / sizeof CHECKSUM_RULES[0];

static_assert(rows_indexed_by(CHECKSUM_RULES, &ChecksumRuleRow::rule),
              "CHECKSUM_RULES is indexed by its rules");

// Records shorter than this, which noise makes, keep the standard rule on any tape.
constexpr uint32_t MIN_RULE_LENGTH = 3;
