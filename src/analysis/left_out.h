// Records the merge left out: good records a resynchronisation passed over that the output
// holds nowhere, and damaged ones that no output record stands for.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/merge_decision.h"
#include "analysis/merge_index.h"
#include "analysis/read_set.h"
#include "tape/tape.h"

struct READ_POSITION {
    uint8_t read;  // 0 to 2
    uint32_t position;
};

// Worth telling the user about: a good standard record, or a good one of three bytes or more.
bool worth_keeping(const TAPE_RECORD& record);

// Those of the passed-over records that no output record equals, by read and position. The
// reads' fingerprints are the merge's (its workspace's indexes).
std::vector<READ_POSITION> find_left_out(const std::vector<READ_POSITION>& passed,
                                         const TAPE_IMAGE* const reads[3],
                                         const READ_INDEX* const indexes[3],
                                         const TAPE_IMAGE& output);

// Worth naming when no output record stands for it: a damaged record of three bytes or more.
bool worth_naming(const TAPE_RECORD& record);

// A damaged record a resynchronisation passed over.
struct PASSED_DAMAGED {
    READ_POSITION at;
    uint32_t sync;     // which resynchronisation of the merge, from 0
    uint32_t written;  // output records by then
    bool at_start;     // the record the resynchronisation began at in its read
};

// Adds the records the resynchronisation numbered sync passed over that are worth keeping to
// passed, those worth naming to damaged; written is how many records the output held then.
void note_passed_over(const MERGE_DECISION& sync_decision, uint32_t sync, uint32_t written,
                      const TAPE_IMAGE* const reads[3], std::vector<READ_POSITION>& passed,
                      std::vector<PASSED_DAMAGED>& damaged);

// Output records this many places either side of where the output stood when a damaged record
// was passed over are looked at for the record it is a damaged copy of.
constexpr uint32_t NEAR_COPY_SPAN = 64;

// Whether damaged is a damaged copy of record: of its length, or shorter (cut short), and
// differing from it in at most a quarter of its own bytes.
bool is_damaged_copy(const TAPE_RECORD& damaged, const TAPE_RECORD& record);

// Per read, the positions that output records were made from.
struct WRITTEN_FROM {
    std::vector<bool> at[3];
};

void note_written_from(const MERGE_DECISION& record_decision, const TAPE_IMAGE* const reads[3],
                       WRITTEN_FROM& written);

// One record damaged in one read, or, where a resynchronisation began at damaged records of two
// or three reads, those records together.
struct UNWRITTEN_DAMAGED {
    READ_SET reads;
    uint32_t position[3];
};

// Those of the passed-over damaged records that no output record was made from, none equals
// and none near where they were passed over is the record they are a damaged copy of; grouped,
// in the order of their first read and position.
std::vector<UNWRITTEN_DAMAGED> find_damaged_unwritten(const std::vector<PASSED_DAMAGED>& passed,
                                                      const WRITTEN_FROM& written,
                                                      const TAPE_IMAGE* const reads[3],
                                                      const READ_INDEX* const indexes[3],
                                                      const TAPE_IMAGE& output);
