// The three-way merge: walks three classified reads of one tape side by side and builds one
// image from them, trusting, repairing or resynchronising record by record. Each decision is
// handed to a listener the moment it is taken; the caller prints the log from them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/merge_index.h"
#include "analysis/one_read.h"
#include "analysis/recovery.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// All storage the merge needs beyond the images; a fresh one for every merge.
struct MERGE_WORKSPACE {
    READ_INDEX reads[3];
    RECOVERY_WORKSPACE recovery;
    std::vector<uint32_t> lost_bytes;  // of the record being repaired
    OUTPUT_CENSUS census;
    std::vector<RECOVERY_ITEM> items;     // of the recovery at work
    std::vector<ORDER_ENTRY> order;       // the order it writes them in
    std::vector<WAITING_RECORD> waiting;  // at most MAX_WAITING
};

// What was done with a record, as the log says it.
enum MERGE_WORD : uint8_t {
    WORD_PERFECT,
    WORD_GOOD,
    WORD_LUCKY1,
    WORD_LUCKY2,
    WORD_LUCKY3,
    WORD_REPAIR,
    WORD_LOST,
    WORD_IMPOSIBLE,
    WORD_RECOVERED,
    WORD_READ,  // a record of one read taken alone, as it was read
};

const char* merge_word_text(MERGE_WORD word);

enum DECISION_KIND : uint8_t {
    DECISION_RECORD,  // a record was written to the output
    DECISION_SYNC,    // the reads were moved on to new positions, nothing written
};

// Cases of a step, in the order they are tried; recovered records have none.
constexpr uint8_t CASE_RECOVERED = 0;
constexpr uint8_t CASE_REPAIR = 8;
constexpr uint8_t CASE_IMPOSIBLE = 9;
constexpr uint8_t CASE_RESYNC = 10;

struct MERGE_DECISION {
    DECISION_KIND kind;
    uint8_t merge_case;  // 1 to 10, or CASE_RECOVERED
    MERGE_WORD word;     // of a record
    uint32_t slot;       // the output index of a record
    // Per read: for a step, the record it looked at (held when below the read's count); for a
    // recovered record, each holder's copy; for a resynchronisation, where the read was moved.
    uint8_t status[3];  // as the log line shows them: 0 for a read not held
    bool held[3];
    uint32_t position[3];
    uint32_t from[3];  // a resynchronisation's positions before it
    // For "lost": the byte positions where all three reads differed, valid during the call.
    const std::vector<uint32_t>* lost_bytes;
    // A record whose bytes, as written, fail the checksum they carry on the tape.
    bool checksum_fails;
    // A record placed from the one read that holds it; its slot may be below records already
    // written, which then move up by one.
    bool one_read;
};

using MERGE_LISTENER = std::function<void(const MERGE_DECISION&)>;

// Whether the output copies the bytes of the records it takes from the reads, or points at
// them: a caller that keeps the reads alive and unchanged while the output lives (a run does)
// saves the copies. Records the merge or the normalisation changes get bytes of their own.
enum OUTPUT_BYTES : uint8_t {
    OUTPUT_COPIES,
    OUTPUT_SHARES_READS,
};

struct MERGE_RESULT {
    IMAGE_LIMIT limit;  // the limit a record did not fit, where the merge ended; or LIMIT_NONE
};

// Fills O's name, baud and records from the reads A, B and C (classified by the tape's
// checksum rule, which a repair seals its records by); O starts fresh. Each output record takes
// the rate of the record it came from.
MERGE_RESULT merge_tapes(const TAPE_IMAGE& A, const TAPE_IMAGE& B, const TAPE_IMAGE& C,
                         TAPE_IMAGE& O, MERGE_WORKSPACE& work, const MERGE_LISTENER& listener,
                         CHECKSUM_RULE rule = CHECKSUM_STANDARD,
                         OUTPUT_BYTES bytes = OUTPUT_COPIES);

// Bitwise two-out-of-three vote.
uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z);
