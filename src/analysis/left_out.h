// Records the merge left out: good records a resynchronisation passed over that the output
// holds nowhere.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/merge.h"
#include "tape/tape.h"

struct READ_POSITION {
    uint8_t read;  // 0 to 2
    uint32_t position;
};

// Worth telling the user about: a good standard record, or a good one of three bytes or more.
bool worth_keeping(const TAPE_RECORD& record);

// Adds the records a resynchronisation passed over that are worth keeping.
void note_passed_over(const MERGE_DECISION& sync, const TAPE_IMAGE* const reads[3],
                      std::vector<READ_POSITION>& passed);

// Those of the passed-over records that no output record equals, by read and position. The
// reads' fingerprints are the merge's (its workspace's indexes).
std::vector<READ_POSITION> find_left_out(const std::vector<READ_POSITION>& passed,
                                         const TAPE_IMAGE* const reads[3],
                                         const READ_INDEX* const indexes[3],
                                         const TAPE_IMAGE& output);
