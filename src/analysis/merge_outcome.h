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
enum CheckWord : uint8_t {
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
CheckWord check_of(const MergeDecision& decision);

// Whether a record of this check word is listed among the records to check.
bool needs_checking(CheckWord check);

// A record to check: written with guessed bytes, or damaged as it was read.
struct CheckRow {
    uint32_t slot;
    CheckWord check;
    std::vector<uint32_t> lost_bytes;
};

// A record placed from the one read that holds it.
struct OneReadRow {
    uint32_t slot;
    ReadPosition from;
};

// What the merge passed over and did not write.
struct NotWritten {
    std::vector<ReadPosition> left_out;
    std::vector<UnwrittenDamaged> damaged;
};

struct MergeWorkspace;

struct MergeOutcome {
    uint32_t records = 0;  // written so far
    std::vector<CheckRow> checks;
    std::vector<OneReadRow> one_read;
    std::vector<ReadPosition> passed;
    std::vector<PassedDamaged> passed_damaged;
    WrittenFrom written_from;
    uint32_t syncs = 0;
    // Resynchronisations and writing steps so far: the damaged records each passed by are
    // named together.
    uint32_t groups = 0;
    NotWritten not_written;  // by find_not_written
};

// Takes in one decision of the merge (or of a read converted alone), as they do themselves.
void note_decision(MergeOutcome& outcome, const MergeDecision& decision,
                   const TapeImage* const reads[3]);

// Once the output is normalised and classified: the passed-over records it holds nowhere, by
// the fingerprints the merge's workspace holds of the reads.
void find_not_written(MergeOutcome& outcome, const TapeImage* const reads[3],
                      const MergeWorkspace& work, const TapeImage& output);
