// What a merge decided beyond its log, gathered from its decisions as they are taken: the
// records to check, those placed from one read, and, once the output is final, the records it
// passed over and did not write. The app prints them; the words are its own.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/left_out.h"
#include "analysis/merge_decision.h"
#include "tape/tape.h"

// Why an output record may need checking, in the order they are tried: a record takes the
// first that applies.
enum CHECK_WORD : uint8_t {
    CHECK_LOST,
    CHECK_IMPOSSIBLE,
    CHECK_CHECKSUM,
    CHECK_FRAMING,
    CHECK_SOFT,
    CHECK_ONE_READ,
    CHECK_OK,
};

constexpr uint32_t CHECK_WORD_COUNT = CHECK_OK + 1;

// The check word of a record decision.
CHECK_WORD check_of(const MERGE_DECISION& decision);

// Whether a record of this check word is listed among the records to check.
bool needs_checking(CHECK_WORD check);

// A record to check: written with guessed bytes, or damaged as it was read.
struct CHECK_ROW {
    uint32_t slot;
    CHECK_WORD check;
    std::vector<uint32_t> lost_bytes;
};

// A record placed from the one read that holds it.
struct ONE_READ_ROW {
    uint32_t slot;
    READ_POSITION from;
};

// What the merge passed over and did not write.
struct NOT_WRITTEN {
    std::vector<READ_POSITION> left_out;
    std::vector<UNWRITTEN_DAMAGED> damaged;
};

struct MERGE_WORKSPACE;

struct MERGE_OUTCOME {
    uint32_t records = 0;  // written so far
    std::vector<CHECK_ROW> checks;
    std::vector<ONE_READ_ROW> one_read;
    std::vector<READ_POSITION> passed;
    std::vector<PASSED_DAMAGED> passed_damaged;
    WRITTEN_FROM written_from;
    uint32_t syncs = 0;
    NOT_WRITTEN not_written;  // by find_not_written
};

// Takes in one decision of the merge (or of a read converted alone), as they do themselves.
void note_decision(MERGE_OUTCOME& outcome, const MERGE_DECISION& decision,
                   const TAPE_IMAGE* const reads[3]);

// Once the output is normalised and classified: the passed-over records it holds nowhere, by
// the fingerprints the merge's workspace holds of the reads.
void find_not_written(MERGE_OUTCOME& outcome, const TAPE_IMAGE* const reads[3],
                      const MERGE_WORKSPACE& work, const TAPE_IMAGE& output);
