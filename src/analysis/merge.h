// The three-way merge: walks three classified reads of one tape side by side and builds one
// image from them, trusting, repairing or resynchronising record by record.
#pragma once

#include <cstdint>
#include <ostream>

#include "analysis/merge_index.h"
#include "analysis/recovery.h"
#include "tape/tape.h"

// All storage the merge needs beyond the images, allocated once by the caller.
struct MERGE_WORKSPACE {
    READ_INDEX reads[3];
    RECOVERY_WORKSPACE recovery;
};

// Fills O's name, count and records from the reads A, B and C (classified); O starts as
// tape_init leaves it. One log line per step and per recovered record, then an empty line.
void merge_tapes(const CAS_FILE& A, const CAS_FILE& B, const CAS_FILE& C, CAS_FILE& O,
                 MERGE_WORKSPACE& work, std::ostream& log);

// Bitwise two-out-of-three vote.
uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z);

// "Record:7 Status:211 Out:good", flushed.
void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word);
