#include "analysis/checksum_rule.h"

bool rule_taken(uint32_t following, uint32_t standard_only) {
    return following >= RULE_MIN_RECORDS && following >= uint64_t{RULE_MAJORITY} * standard_only;
}

RuleFinding find_checksum_rule(const TapeImage* const reads[], uint32_t read_count) {
    RuleFinding found{CHECKSUM_STANDARD, 0, 0};
    for (uint32_t rule = CHECKSUM_STANDARD + 1; rule < CHECKSUM_RULE_COUNT; ++rule) {
        const ChecksumRule candidate = static_cast<ChecksumRule>(rule);
        // Those that follow it fail the standard sum: only damaged records are summed again.
        uint32_t following = 0;
        for (uint32_t r = 0; r < read_count; ++r) {
            for (const TapeRecord& record : reads[r]->records) {
                if (record.status == REC_UNK_OK) continue;
                if (record_rule(record.length, candidate) == CHECKSUM_STANDARD) continue;
                following += rule_checksum(record, candidate) == record.data[record.length - 1];
            }
        }
        // Too few for any count of the others: the usual tape stops here.
        if (!rule_taken(following, 0)) continue;
        uint32_t standard_only = 0;
        for (uint32_t r = 0; r < read_count; ++r) {
            for (const TapeRecord& record : reads[r]->records) {
                if (record.status != REC_UNK_OK) continue;
                if (record_rule(record.length, candidate) == CHECKSUM_STANDARD) continue;
                // Its standard sum is its last byte: no second pass over its bytes.
                const uint8_t last = record.data[record.length - 1];
                standard_only += rule_checksum_from_standard(record, candidate, last) != last;
            }
        }
        if (rule_taken(following, standard_only) && following > found.following) {
            found = RuleFinding{candidate, following, standard_only};
        }
    }
    return found;
}
