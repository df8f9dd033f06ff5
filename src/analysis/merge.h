// The three-way merge: walks three classified reads of one tape side by side and builds one
// image from them. Each decision is handed to a listener the moment it is taken; the caller
// prints the log from them.
//
// At each position the merge looks at the three current records, one in each read, and takes
// the first of the ten cases below that holds. G is a good status, one whose checksum agrees:
// REC_STD_OK (1) or REC_UNK_OK (4). A case that names G holds for G = 1 or for G = 4 (1 tried
// first), the same G for every read it names; "not G" is any other status, the other good one
// included. A read that has run out offers a record of status 0 (PAST_END_RECORD).
//
//   case  holds when                                         writes               word
//    1    all three G and equal                              the first read's     perfect
//    2    the second and third G and equal, the first not    the second read's    good
//    3    the first and third G and equal, the second not    the first read's     good
//    4    the first and second G and equal, the third not    the first read's     good
//    5    only the first G                                   the first read's     lucky1
//    6    only the second G                                  the second read's    lucky2
//    7    only the third G                                   the third read's     lucky3
//    8    all three 2; all three 5 of one length; or three   a vote, byte by      repair, or
//         damaged records alike (the unanimous damaged       byte, of all three   lost where all
//         record: a unanimous vote, whatever their statuses)                      three differ
//         Where a read is ahead (its record a damaged copy of one of the next three another
//         read holds, and of none the others hold here), the vote is the other two's, and
//         that read waits: it does not move on with the others. Where a read holds up to
//         three damaged records the other two lost, case 10 moves it on past them.
//    9    all three 5, of different lengths                  the first read's     imposible
//   10    none of them: a resynchronisation moves the reads on to a record they share, writing
//         nothing; the good records a run of them passed over are recovered when it ends
//
// A step of cases 1 to 9 moves every read on by one, but a read that waits at a repair. Five
// rules keep a tape whose every record two reads hold intact whole:
//   a. A lucky short record needs two damaged partners: cases 5 to 7 with G = 4 hold only when
//      the other two reads are at status 0, 3 or 5. A short noise block whose checksum happens
//      to agree is no match for a damaged standard block.
//   b. A step never writes again what is written or still to be recovered: cases 2 to 7 do not
//      write a record equal to one of the last two written (unless a read it comes from holds
//      it as many records back too: the tape holds it twice), nor one a read passed over in the
//      pending run, which its recovery will write. The step becomes a resynchronisation.
//   c. An early lucky record waits: cases 5 to 7 do not write a record that another read holds
//      a little later, after a good record, unless the lucky read holds that good record right
//      after the lucky one. The step becomes a resynchronisation.
//   d. A resynchronisation keeps a record's copies together: where the positions it chose would
//      leave one read's copy of a good record to this run's recovery and another read's copy
//      ahead, it moves the reads in groups instead.
//   e. The last recovery reaches the end of every read: the records left after the merge's last
//      step are one more run, so a tail that one read still holds is paired or placed too.
//
// Records one read holds: a good record that only one read holds (passed over by a run, or
// written over by a step that wrote a good record of another kind) is placed where its read's
// order and time on the other reads put it, when it is a standard block or a record of a
// length the steps wrote twice, the output does not hold it and no other read holds it just
// ahead; one whose length is not yet known, or that the other reads still hold records before,
// waits for the end of the merge. A lucky record goes in front of the record its read holds
// after it when a step already wrote that one.
//
// Records rebuilt from recordings: last of all, the damaged copies that two or three reads
// carrying soft values hold of a record no output record stands for, between the same output
// records, are put to the soft vote; a record that passes it goes in its place (soft_rebuild.h).
//
// Where each part lives: merge.cpp the loop, the writing and rule e; merge_step.* the cases,
// rules a to c, the unanimous damaged record and the repair; merge_resync.* the
// resynchronisation and rule d; recovery.* the records a run passed over that two reads hold;
// one_read.* the records one read holds; soft_rebuild.* the records rebuilt from recordings;
// merge_state.h what they share.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/merge_decision.h"
#include "analysis/merge_index.h"
#include "analysis/merge_outcome.h"
#include "analysis/one_read.h"
#include "analysis/recovery.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// All storage the merge needs beyond the images; a fresh one for every merge.
struct MergeWorkspace {
    ReadIndex reads[3];
    RecoveryWorkspace recovery;
    std::vector<uint32_t> lost_bytes;  // of the record being repaired
    std::vector<uint8_t> soft_bytes;   // its soft vote
    OutputCensus census;
    std::vector<RecoveryItem> items;     // of the recovery at work
    std::vector<OrderEntry> order;       // the order it writes them in
    std::vector<WaitingRecord> waiting;  // at most MAX_WAITING
    // For tests: every step's case found afresh, not taken from the resynchronisation that
    // found it where it moved the reads. The decisions are the same, found more slowly.
    bool recompute_cases = false;
    // For benchmarks: false leaves the soft vote out, to weigh the byte vote alone.
    bool soft_vote = true;
};

// Whether the output copies the bytes of the records it takes from the reads, or points at
// them: a caller that keeps the reads alive and unchanged while the output lives (a run does)
// saves the copies. Records the merge or the normalisation changes get bytes of their own.
enum OutputBytes : uint8_t {
    OUTPUT_COPIES,
    OUTPUT_SHARES_READS,
};

struct MergeResult {
    ImageLimit limit;  // the limit a record did not fit, where the merge ended; or LIMIT_NONE
    // What the decisions come to: the records to check, those placed from one read, and what
    // was passed over (find_not_written tells which of those the final output holds nowhere).
    MergeOutcome outcome;
};

// Fills output's name, baud and records from the three reads (classified by the tape's
// checksum rule, which a repair seals its records by); output starts fresh. Each output record
// takes the rate of the record it came from; its bytes are copied, or shared with the reads
// where the caller keeps them alive and unchanged while the output lives.
MergeResult merge_tapes(const TapeImage& first, const TapeImage& second, const TapeImage& third,
                        TapeImage& output, MergeWorkspace& work, const MergeListener& listener,
                        ChecksumRule rule = CHECKSUM_STANDARD, OutputBytes bytes = OUTPUT_COPIES);

// Bitwise two-out-of-three vote.
inline uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z) {
    return static_cast<uint8_t>((x & y) | (y & z) | (x & z));
}
