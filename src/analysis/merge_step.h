// One step of the merge: which of the ten cases (listed in merge.h) holds at the reads'
// positions, rules a to c, the unanimous damaged record and the repair.
#pragma once

#include <cstdint>

#include "analysis/merge_state.h"

// A case: when it holds, what it writes, and which rules apply to it.
struct CaseRow {
    MergeCase merge_case;
    // Cases 1 to 7: the reads at G (the others not at that G), and the pairs of them that must
    // be equal. Cases 8 to 10 have conditions of their own (choose_case).
    ReadSet good;
    ReadSet agree[2];  // READS_NONE for none
    int source;        // the read whose record is written (a repair votes into its copy)
    // The word of the record written (a repair's becomes "lost" where all three reads differ at
    // a byte); the resynchronisation writes none.
    MergeWord word;
    bool lucky;  // one read good: rules a and c apply, and the record's place (lucky_slot)
    // Rule b leaves alone a step all three reads agree on, and one that no read is good in.
    bool exempt_from_b;
    // A step that may write over a good record of another kind that a read holds, which is
    // then placed as a record one read holds.
    bool outvotes;
};

const CaseRow& case_row(MergeCase merge_case);

// The first case that holds at positions p. Rule a is part of the lucky cases' condition.
const CaseRow& choose_case(const MergeState& m, const Positions& p);

// The case of the step at the reads' positions: the one that holds, or a resynchronisation
// where rule b or c refuses it.
const CaseRow& choose_step(const MergeState& m);

constexpr int NO_READ = -1;

struct RepairResult {
    bool checksum_fails;  // the voted bytes fail their checksum rule
    bool soft;            // the soft vote decided the bytes
};

// The repair (case 8): rebuilds, in out (a copy of the first read's record), the record byte
// by byte from the three reads, which are all of its length; the bytes where all three differ
// go to the workspace's lost_bytes. Every byte is voted, the last one too, and checksum_fails
// is set when the voted bytes fail their checksum rule: the same damage in all three reads
// outvotes nothing. The last byte is then sealed anew only where the rule it carries is known,
// a standard block's or the tape's own; any other record keeps its voted last byte, for it
// need not be a checksum at all.
// Where that vote loses a byte or fails the checksum rule and all three copies carry soft
// values, the soft vote (soft_vote.h) decides every bit instead; its bytes are taken only when
// every bit passes the floor and they pass the checksum rule as they are (no byte is sealed
// anew, no lost byte remains), else the byte vote stands.
// With waiting a read (0 to 2), the repair is of the other two reads' copies alone: a byte is
// lost where they differ, and the first of them gives it.
RepairResult repair_record(MergeState& m, TapeRecord& out, int waiting = NO_READ);

// A read that lost up to this many records in a row that the other two hold damaged is waited
// for; one that holds up to this many the other two lost is moved on past them.
constexpr uint32_t LOST_IN_A_ROW = 3;

// The read that is ahead of the other two at p (it lost records they hold): its record is a
// damaged copy of one of the next LOST_IN_A_ROW that another read holds, and of none the
// others hold here; NO_READ when none is. A repair there is the other two's, and that read
// waits for them a step.
int read_ahead(const MergeState& m, const Positions& p);

// Where the three records at p are damaged but one read holds damaged records the other two
// lost (theirs are copies of each other, its own of neither, one of its next LOST_IN_A_ROW of
// both): that read, which the resynchronisation moves on by extra, the records before that
// one; or one whose record there is a fragment in the place of theirs (a copy of neither, its
// next a copy of both of theirs), moved on by one; NO_READ elsewhere. Case 8 may hold there or
// not: a fragment of noise of another length is no more a record the others lost for that.
int read_with_extra_records(const MergeState& m, const Positions& p, uint32_t& extra);

// The read whose record case 9 copies: the first read's, but under rule f (damaged copies of
// one record, of mixed statuses) the first whose length another read's copy shares, for the
// odd one out there is the copy cut short or slipped.
int case_nine_source(const MergeState& m);

// Case 9, where one copy's length differs from the other two's and those two carry soft values:
// their soft vote, by the same rules, into the workspace's soft_bytes. True when it holds, with
// source the read whose copy the step writes (the first of the two), to take those bytes.
bool repair_pair(MergeState& m, int& source);
