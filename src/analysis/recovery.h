// Finds, among the records that a run of resynchronisations passed over in the three reads,
// the longest sequence of good records each held by at least two reads, in an order all three
// reads agree with: a longest common subsequence of the three runs, in which a record two of
// them share counts as much as one all three share (among sequences as long, the one using the
// most copies wins). It is found by dynamic programming over the last recovery_window records
// of each run.
#pragma once

#include <cstdint>

#include "analysis/merge_index.h"
#include "analysis/read_set.h"
#include "tape/tape.h"

// The programme's table: one entry for each state, the records of each run used so far.
constexpr uint32_t RECOVERY_TABLE_ENTRIES = 1u << 19;
constexpr uint32_t RECOVERY_MAX_WINDOW = 512;  // records of each run taking part
// Each pick uses two run records at least.
constexpr uint32_t MAX_RECOVERY_PICKS = RECOVERY_MAX_WINDOW * 3 / 2;

// Records positions [from, to) of one read; to is at most the read's count.
struct RecoveryRun {
    const TapeImage* image;
    const ReadIndex* index;
    uint32_t from;
    uint32_t to;
};

// One recovered record: the reads holding it and its position in each of them (meaningful for
// holders only).
struct RecoveryPick {
    ReadSet holders;
    uint32_t position[3];
};

struct RecoveryWorkspace {
    uint32_t best[RECOVERY_TABLE_ENTRIES];  // per state: records taken, run records used
    uint8_t equal[3][RECOVERY_MAX_WINDOW][RECOVERY_MAX_WINDOW];  // good and equal: A-B, A-C, B-C
    RecoveryPick picks[MAX_RECOVERY_PICKS];
    uint64_t prints[3][RECOVERY_MAX_WINDOW];  // of each run's good records, sorted
    // The records of each run that took part: positions [first, first + size); shared is 1
    // where the record is good and equal to a good one another run's part holds.
    uint32_t first[3];
    uint32_t size[3];
    uint8_t shared[3][RECOVERY_MAX_WINDOW];
};

// The largest w, at most RECOVERY_MAX_WINDOW, for which the programme's states, (min(first, w)
// + 1)(min(second, w) + 1)(min(third, w) + 1) of them for runs of these lengths, fit its table.
uint32_t recovery_window(uint32_t first, uint32_t second, uint32_t third);

// Fills work.picks in tape order from the last recovery_window records of each run, and the
// window and shared marks of each run; returns how many picks.
uint32_t find_recovery(const RecoveryRun runs[3], RecoveryWorkspace& work);
