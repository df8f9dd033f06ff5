// What the parts of one merge share: the three reads, their positions, the output and the
// workspace, and the lookups every rule makes in the reads.
#pragma once

#include <cstdint>

#include "analysis/merge.h"
#include "analysis/time_line.h"

// The rules look at most this many records ahead of or behind a read's position, so the merge
// stays linear in the tape's length. (The resynchronisation's anchors and their copies are
// looked up in each read's index, over the whole read.)
constexpr uint32_t SEARCH_SPAN = 32;

// A position in each read.
struct Positions {
    uint32_t at[3];
    bool operator==(const Positions& other) const {
        return at[0] == other.at[0] && at[1] == other.at[1] && at[2] == other.at[2];
    }
};

struct MergeRead {
    const TapeImage* image;
    const ReadIndex* index;
    uint32_t count;
};

struct CaseRow;

struct MergeState {
    MergeRead reads[3];
    Positions pos;  // of the records the next step looks at
    TapeImage* out;
    ChecksumRule rule;  // the tape's, for the records a repair seals
    OutputBytes bytes;  // whether written records copy the reads' bytes or share them
    MergeWorkspace* work;
    const MergeListener* listener;
    uint64_t past_end_print;  // record_fingerprint(PAST_END_RECORD)
    uint32_t needed;          // reads with records left below which the merge ends
    ImageLimit limit;         // the limit a record did not fit in the output: the merge ends
    bool in_resync_run;
    Positions run_from;  // where the pending run of resynchronisations began
    // The case a resynchronisation found where it moved the reads, for the step there, which
    // then need not find it again; null when there is none.
    const CaseRow* ahead;
    Positions ahead_at;
};

// G: a status whose checksum agrees.
inline bool is_good(uint8_t status) {
    return status == REC_STD_OK || status == REC_UNK_OK;
}

// Read r's record at x; past its end, PAST_END_RECORD.
inline const TapeRecord& record_at(const MergeState& m, int r, uint32_t x) {
    const MergeRead& read = m.reads[r];
    return x < read.count ? read.image->records[x] : PAST_END_RECORD;
}

// A record some read holds whose checksum fails; a read that has run out holds none. (A
// damaged block is never alike a damaged record of another length: three of them are case 8.)
inline bool held_damaged(RecordStatus status) {
    return status == REC_STD_BAD || status == REC_STD_NOT_FULL || status == REC_UNK_BAD;
}

inline uint64_t print_at(const MergeState& m, int r, uint32_t x) {
    const MergeRead& read = m.reads[r];
    return x < read.count ? read.index->fingerprint[x] : m.past_end_print;
}

// Whether read r holds, at x, a record equal to one whose fingerprint is print.
inline bool holds_at(const MergeState& m, int r, uint32_t x, const TapeRecord& record,
                     uint64_t print) {
    return x < m.reads[r].count && print_at(m, r, x) == print &&
           records_equal(record_at(m, r, x), record);
}

// The first position from x on, within SEARCH_SPAN, where read r holds the record; else none.
bool find_near(const MergeState& m, int r, uint32_t x, const TapeRecord& record, uint64_t print,
               uint32_t& found);

// Positions [from, to) of one read.
struct Span {
    uint32_t from, to;
};

// The records read r passed over on its way from position from to position to: the last
// SEARCH_SPAN of them at most.
Span passed_over(const MergeState& m, int r, uint32_t from, uint32_t to);

// Whether the merge goes on after a step that left the reads at p.
bool goes_on(const MergeState& m, const Positions& p);

ReadView view_of(const MergeState& m, int r);
