// The in-memory tape image: a description, a baud rate and the records in tape order, each
// with the gap before it and the rate it was read at. Storage grows with what is kept, under
// the limits of tape/tape_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tape/soft_values.h"
#include "tape/tape_format.h"

// Record status codes, ordered as the report lists them.
enum RecordStatus : uint8_t {
    REC_NONE = 0,          // not classified
    REC_STD_OK = 1,        // 132 bytes, checksum agrees
    REC_STD_BAD = 2,       // 132 bytes, checksum differs
    REC_STD_NOT_FULL = 3,  // other length, bad, a 132-byte record follows later
    REC_UNK_OK = 4,        // other length, checksum agrees
    REC_UNK_BAD = 5,       // other length, bad, no 132-byte record later
};
constexpr int REC_STATUS_COUNT = 6;

struct TapeRecord {
    uint8_t* data;        // length bytes (null when empty); the last is the checksum
    uint32_t length;      // <= MAX_RECORD_DATA
    uint32_t gap;         // gap before the record as read (ms in CAS files)
    uint32_t baud;        // rate in force where it was read; UNKNOWN_BAUD when the file keeps none
    RecordStatus status;  // REC_NONE until classified
    // The bytes are another image's, which outlives this one (see tape_share_record); they are
    // never written, only copied first (tape_bytes_to_change). Else the image owns them.
    bool shared = false;
    // Bytes whose framing failed when the record was decoded from a recording (0 for every
    // record of a CAS or hex file): the record is damaged whatever its checksum says. A record
    // holds at most 65535 bytes, so the count fits here, in what was padding.
    uint16_t framing_errors = 0;
};
static_assert(MAX_RECORD_DATA <= 0xFFFF, "framing errors do not fit a record");
// The record table's size matters: a full image holds 65535 of them, four images a run.
static_assert(sizeof(TapeRecord) <= 24, "a record entry grew");

// What a read past the end of an image offers: no bytes, status 0, rate unknown.
extern const TapeRecord PAST_END_RECORD;

// Record bytes live in blocks that never move, so a record's data pointer stays valid while
// the image grows.
struct ByteArena {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    uint8_t* next = nullptr;  // first free byte of the last block
    size_t left = 0;          // free bytes from next on
    size_t reserved = 0;      // bytes of all blocks
};

// Move-only: an image is never copied whole.
struct TapeImage {
    char name[MAX_NAME + 1] = {};     // description, always NUL-terminated
    uint32_t baud = DEFAULT_BAUD;     // from the first baud chunk; the report's rate
    std::vector<TapeRecord> records;  // in tape order, at most MAX_RECORDS
    uint64_t data_size = 0;           // sum of the records' lengths, at most MAX_IMAGE_DATA
    ByteArena arena;                  // the records' bytes
    SoftValues soft;                  // of the damaged records a recording gave, by index
};

inline uint32_t tape_count(const TapeImage& image) {
    return static_cast<uint32_t>(image.records.size());
}

// The limit one more record of this many bytes would pass, or LIMIT_NONE when it fits.
enum ImageLimit : uint8_t { LIMIT_NONE, LIMIT_RECORDS, LIMIT_DATA };
ImageLimit tape_limit(const TapeImage& image, uint32_t length);

inline bool tape_fits(const TapeImage& image, uint32_t length) {
    return tape_limit(image, length) == LIMIT_NONE;
}

// Appends a record of length zero bytes (length at most MAX_RECORD_DATA); null, and nothing
// added, when it would pass a limit.
TapeRecord* tape_add_record(TapeImage& image, uint32_t length, uint32_t gap, uint32_t baud);

// The same with its bytes left as the storage holds them, for a caller that fills every one (a
// reader does, or says in end_read_record how many it filled).
TapeRecord* tape_add_unfilled_record(TapeImage& image, uint32_t length, uint32_t gap,
                                     uint32_t baud);

// For a reader that reads a file straight into the image's storage: a block of size bytes of
// its own, from which nothing else is taken until tape_storage_used_to says how far the
// reader went. Its records are added with tape_add_record_at.
uint8_t* tape_reserve_block(TapeImage& image, size_t size);

// Appends a record whose length bytes are at data, in the block reserved last, as a record
// whose bytes were filled (or not all: see end_read_record); null, and nothing added, when it
// would pass a limit. The block is taken up to the record's end.
TapeRecord* tape_add_record_at(TapeImage& image, uint8_t* data, uint32_t length, uint32_t gap,
                               uint32_t baud);

// The block reserved last is taken up to end (which may be below where its last record
// ended, once the reader moved its records); what follows is free again.
void tape_storage_used_to(TapeImage& image, uint8_t* end);

// Appends a copy of a record of any image, status and framing errors included; null when it
// would pass a limit.
TapeRecord* tape_copy_record(TapeImage& image, const TapeRecord& record);

// The same without copying the bytes: the new record points at the record's own, for a caller
// that keeps the image they belong to alive, and unchanged, while this one lives. They count
// toward this image's limits all the same.
TapeRecord* tape_share_record(TapeImage& image, const TapeRecord& record);

// The record's bytes, ready to be changed: a record that shares another image's bytes gets a
// copy of its own first, so that they never change under the other image.
uint8_t* tape_bytes_to_change(TapeImage& image, TapeRecord& record);

// Removes the last record, giving its bytes back.
void tape_drop_last(TapeImage& image);

enum ReadEnd { RECORD_COMPLETE, RECORD_CUT_KEPT, RECORD_CUT_DROPPED };

// Ends the record a reader added last, once its first got bytes came from the input. A record
// the input cut short keeps its length, the missing bytes set to 0; one that got no byte at all
// is dropped, since zeros would make a record whose checksum agrees.
ReadEnd end_read_record(TapeImage& image, uint32_t got);

// 8-bit sum with end-around carry of every byte but the last; 0 for lengths 0 and 1.
uint8_t record_checksum(const TapeRecord& record);

// The rule a record of this length is sealed by on a tape whose own rule is tape_rule.
ChecksumRule record_rule(uint32_t length, ChecksumRule tape_rule);

// The sum the rule takes over the record; 0 when it sums no byte.
uint8_t rule_checksum(const TapeRecord& record, ChecksumRule rule);

// The same, from the record's standard checksum, without reading more than the rule's first
// bytes unless the sum is 0 or 255 (which one only the bytes can tell).
uint8_t rule_checksum_from_standard(const TapeRecord& record, ChecksumRule rule, uint8_t standard);

// Whether the record's last byte is the sum it carries on a tape of that rule; an empty record
// stores none, and always agrees.
bool checksum_holds(const TapeRecord& record, ChecksumRule tape_rule);

// Same length and same bytes; gap, rate and status are not compared.
bool records_equal(const TapeRecord& a, const TapeRecord& b);
