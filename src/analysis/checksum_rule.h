// Which checksum rule a tape seals its records of other lengths by, told by the records of its
// reads: a rule other than the standard one is taken only when far more records follow it than
// follow the standard sum.
#pragma once

#include <cstdint>

#include "tape/tape.h"

// At least this many records must follow the rule and not the standard sum,
constexpr uint32_t RULE_MIN_RECORDS = 3;
// and this many times as many as follow the standard sum and not the rule.
constexpr uint32_t RULE_MAJORITY = 10;

struct RuleFinding {
    ChecksumRule rule;       // CHECKSUM_STANDARD when no other rule is taken
    uint32_t following;      // records of other lengths that follow it and not the standard sum
    uint32_t standard_only;  // records of other lengths that follow the standard sum and not it
};

// Whether records counted that way make a tape's rule.
bool rule_taken(uint32_t following, uint32_t standard_only);

// Counts, over the reads' records of at least MIN_RULE_LENGTH bytes that are not standard
// blocks, those that follow each rule; the reads are classified by the standard rule, so their
// statuses already say which follow the standard sum. Of several rules taken, the one most
// records follow.
RuleFinding find_checksum_rule(const TapeImage* const reads[], uint32_t read_count);
