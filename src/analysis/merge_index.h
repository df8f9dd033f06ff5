// Per-read lookups for the resynchronisation: each search of a whole read becomes a lookup
// confirmed by one full record comparison.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/tape.h"

struct ReadIndex {
    uint32_t count = 0;                 // records indexed
    std::vector<uint64_t> fingerprint;  // of each record's length and bytes
    std::vector<uint32_t> next_anchor;  // first anchor position at or after x, or count
    std::vector<uint32_t> sorted;       // positions by fingerprint, then by position
    // Open addressing on the fingerprint: where its run of positions starts in sorted, plus
    // one; 0 for an empty slot. A power of two in size, at least twice count.
    std::vector<uint32_t> run_start;
};

// Equal records have equal fingerprints; the converse is only likely.
uint64_t record_fingerprint(const TapeRecord& record);

void build_read_index(const TapeImage& image, ReadIndex& index);

// A record worth lining the reads up on: a standard one, damaged or not, or a good one of any
// real length (empty and 1- or 2-byte records, which noise makes alike, are not).
bool is_anchor(const TapeRecord& record);

// The first x with from <= x < count whose record is an anchor, else fallback.
uint32_t find_anchor(const ReadIndex& index, uint32_t from, uint32_t fallback);

// The first x with from <= x < count whose record equals wanted, else fallback. wanted_print is
// record_fingerprint(wanted).
uint32_t find_equal(const ReadIndex& index, const TapeImage& image, uint32_t from,
                    const TapeRecord& wanted, uint64_t wanted_print, uint32_t fallback);
