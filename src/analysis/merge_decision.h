// What the merge decides, one decision at a time: what was done with a record, by which case,
// from which records; handed to a listener the moment it is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tape/tape.h"

// What was done with a record, as the log says it (the words are the app's).
enum MergeWord : uint8_t {
    WORD_PERFECT,
    WORD_GOOD,
    WORD_LUCKY1,
    WORD_LUCKY2,
    WORD_LUCKY3,
    WORD_REPAIR,
    WORD_LOST,
    WORD_IMPOSSIBLE,  // printed "imposible"
    WORD_RECOVERED,
    WORD_READ,  // a record of one read taken alone, as it was read
};

constexpr uint32_t MERGE_WORD_COUNT = WORD_READ + 1;

// The cases of the merge (listed in merge.h), by their numbers; a record a recovery wrote has none.
enum MergeCase : uint8_t {
    CASE_RECOVERED = 0,
    CASE_PERFECT = 1,
    CASE_GOOD_BC = 2,  // the second and third reads agree, the first is outvoted
    CASE_GOOD_AC = 3,
    CASE_GOOD_AB = 4,
    CASE_LUCKY_A = 5,  // only the first read is good
    CASE_LUCKY_B = 6,
    CASE_LUCKY_C = 7,
    CASE_REPAIR = 8,
    CASE_IMPOSSIBLE = 9,
    CASE_RESYNC = 10,
};

enum DecisionKind : uint8_t {
    DECISION_RECORD,  // a record was written to the output
    DECISION_SYNC,    // the reads were moved on to new positions, nothing written
};

struct MergeDecision {
    DecisionKind kind;
    MergeCase merge_case;
    MergeWord word;  // of a record
    uint32_t slot;   // the output index of a record
    // Per read: for a step, the record it looked at (held when below the read's count); for a
    // recovered record, each holder's copy; for a resynchronisation, where the read was moved.
    RecordStatus status[3];  // as the log line shows them: 0 for a read not held
    bool held[3];
    uint32_t position[3];
    uint32_t from[3];  // a resynchronisation's positions before it
    // For "lost": the byte positions where all three reads differed, valid during the call.
    const std::vector<uint32_t>* lost_bytes;
    // A record whose bytes, as written, fail the checksum they carry on the tape.
    bool checksum_fails;
    // A record made from decoded copies some of whose bytes were not framed cleanly, which the
    // step could not outvote: a damaged copy taken as it is, or a repair from two or three.
    bool framing;
    // A record placed from the one read that holds it; its slot may be below records already
    // written, which then move up by one.
    bool one_read;
    // A repair whose bytes the soft vote decided (soft_vote.h): the byte vote lost a byte or
    // failed the checksum, or case 9 met two copies of one length.
    bool soft;
};

using MergeListener = std::function<void(const MergeDecision&)>;
