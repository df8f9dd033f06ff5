// Records the merge left out: good records a resynchronisation passed over that the output
// holds nowhere, and damaged ones that no output record stands for.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/merge_decision.h"
#include "analysis/merge_index.h"
#include "analysis/read_set.h"
#include "tape/tape.h"

struct ReadPosition {
    uint8_t read;  // 0 to 2
    uint32_t position;
};

// Worth telling the user about: a good standard record, or a good one of three bytes or more.
bool worth_keeping(const TapeRecord& record);

// Those of the passed-over records that no output record equals, by read and position. The
// reads' fingerprints are the merge's (its workspace's indexes).
std::vector<ReadPosition> find_left_out(const std::vector<ReadPosition>& passed,
                                        const TapeImage* const reads[3],
                                        const ReadIndex* const indexes[3], const TapeImage& output);

// Worth naming when no output record stands for it: a damaged record of three bytes or more.
bool worth_naming(const TapeRecord& record);

// A damaged record a resynchronisation passed over.
struct PassedDamaged {
    ReadPosition at;
    uint32_t group;    // the resynchronisation or step that passed it by, numbered from 0
    uint32_t written;  // output records by then
    bool at_start;     // the record the resynchronisation began at in its read, or a step's
};

// Adds the records the resynchronisation numbered sync passed over that are worth keeping to
// passed, those worth naming to damaged; written is how many records the output held then.
void note_passed_over(const MergeDecision& sync_decision, uint32_t sync, uint32_t written,
                      const TapeImage* const reads[3], std::vector<ReadPosition>& passed,
                      std::vector<PassedDamaged>& damaged);

// Adds to damaged the damaged records a lucky step outvoted, to be named like those a
// resynchronisation passed over where no output record stands for them: they may be copies of a
// record the lucky read lost, which a record of that read took the place of. outvoted says
// which reads they are in.
void note_outvoted(const MergeDecision& step_decision, uint32_t group, uint32_t written,
                   const TapeImage* const reads[3], std::vector<PassedDamaged>& damaged,
                   bool outvoted[3]);

// The same for a good step, whose damaged record is mostly a copy of the record it wrote, or
// noise: noted only where it is of that record's length and its read holds that record next
// (the other two lost the one it holds here).
void note_outvoted_by_good(const MergeDecision& step_decision, uint32_t group, uint32_t written,
                           const TapeImage* const reads[3], std::vector<PassedDamaged>& damaged,
                           bool outvoted[3]);

// Output records this many places either side of where the output stood when a damaged record
// was passed over are looked at for the record it is a damaged copy of.
constexpr uint32_t NEAR_COPY_SPAN = 64;

// Whether damaged is a damaged copy of record: of its length, or shorter (cut short), and
// differing from it in at most a quarter of its own bytes.
bool is_damaged_copy(const TapeRecord& damaged, const TapeRecord& record);

// Whether either of two records is a damaged copy of the other (the shorter of the longer's
// start).
bool are_damaged_copies(const TapeRecord& one, const TapeRecord& other);

// Per read, the positions that output records were made from.
struct WrittenFrom {
    std::vector<bool> at[3];
};

// The reads marked in skip are left out: their records were outvoted, not written from.
void note_written_from(const MergeDecision& record_decision, const TapeImage* const reads[3],
                       const bool skip[3], WrittenFrom& written);

// One record damaged in one read, or, where a resynchronisation began at damaged records of two
// or three reads, those records together.
struct UnwrittenDamaged {
    ReadSet reads;
    uint32_t position[3];
};

// Those of the passed-over damaged records that no output record was made from, none equals
// and none near where they were passed over is the record they are a damaged copy of; grouped,
// in the order of their first read and position.
std::vector<UnwrittenDamaged> find_damaged_unwritten(const std::vector<PassedDamaged>& passed,
                                                     const WrittenFrom& written,
                                                     const TapeImage* const reads[3],
                                                     const ReadIndex* const indexes[3],
                                                     const TapeImage& output);
