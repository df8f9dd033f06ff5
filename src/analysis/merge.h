// The three-way merge: walks three classified reads of one tape side by side and builds one
// image from them, trusting, repairing or resynchronising record by record.
#pragma once

#include <cstdint>
#include <ostream>

#include "analysis/merge_index.h"
#include "analysis/recovery.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// All storage the merge needs beyond the images, allocated once by the caller.
struct MERGE_WORKSPACE {
    READ_INDEX reads[3];
    RECOVERY_WORKSPACE recovery;
};

struct MERGE_RESULT {
    IMAGE_LIMIT limit;  // the limit a record did not fit, where the merge ended; or LIMIT_NONE
};

// Fills O's name, baud and records from the reads A, B and C (classified); O starts fresh.
// Each output record takes the rate of the record it came from. One log line per step and
// per recovered record, then an empty line.
MERGE_RESULT merge_tapes(const TAPE_IMAGE& A, const TAPE_IMAGE& B, const TAPE_IMAGE& C,
                         TAPE_IMAGE& O, MERGE_WORKSPACE& work, std::ostream& log);

// Bitwise two-out-of-three vote.
uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z);

// "Record:7 Status:211 Out:good", flushed.
void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word);
