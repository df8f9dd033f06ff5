// Finds, among the records that a run of resynchronisations passed over in the three reads,
// the longest sequence of good records each held by at least two reads, in an order all three
// reads agree with.
#pragma once

#include <cstdint>

#include "analysis/merge_index.h"
#include "tape/tape.h"

constexpr uint32_t RECOVERY_TABLE_ENTRIES = 1u << 19;
constexpr uint32_t RECOVERY_MAX_WINDOW = 512;  // records of each run taking part
constexpr uint32_t MAX_RECOVERY_PICKS =
    RECOVERY_MAX_WINDOW * 3 / 2;  // each pick uses two run records

// Records positions [from, to) of one read; to is at most the read's count.
struct RECOVERY_RUN {
    const TAPE_IMAGE* image;
    const READ_INDEX* index;
    uint32_t from;
    uint32_t to;
};

// Sets of reads, a bit each.
enum READ_SET : uint8_t {
    READS_NONE = 0,
    READ_A = 1,
    READ_B = 2,
    READ_C = 4,
    READS_AB = READ_A | READ_B,
    READS_AC = READ_A | READ_C,
    READS_BC = READ_B | READ_C,
    READS_ABC = READ_A | READ_B | READ_C,
};

inline bool in_set(uint8_t set, int read) {
    return (set >> read & 1) != 0;
}

// One recovered record: the reads holding it and its position in each of them (meaningful for
// holders only).
struct RECOVERY_PICK {
    uint8_t holders;  // READ_SET
    uint32_t position[3];
};

struct RECOVERY_WORKSPACE {
    uint32_t best[RECOVERY_TABLE_ENTRIES];  // per state: records taken, run records used
    uint8_t equal[3][RECOVERY_MAX_WINDOW][RECOVERY_MAX_WINDOW];  // good and equal: A-B, A-C, B-C
    RECOVERY_PICK picks[MAX_RECOVERY_PICKS];
    uint64_t prints[3][RECOVERY_MAX_WINDOW];  // of each run's good records, sorted
    // The records of each run that took part: positions [first, first + size); shared is 1
    // where the record is good and equal to a good one another run's part holds.
    uint32_t first[3];
    uint32_t size[3];
    uint8_t shared[3][RECOVERY_MAX_WINDOW];
};

// The largest w, at most RECOVERY_MAX_WINDOW, for which (min(kA, w) + 1)(min(kB, w) + 1)(min(kC, w)
// + 1) fits the table.
uint32_t recovery_window(uint32_t kA, uint32_t kB, uint32_t kC);

// Fills work.picks in tape order from the last recovery_window records of each run, and the
// window and shared marks of each run; returns how many picks.
uint32_t find_recovery(const RECOVERY_RUN runs[3], RECOVERY_WORKSPACE& work);
