/*
 * Copies one read into the output record by record and describes each as a merge decision, so that
 * note_decision and the listener are fed as by a merge. A record is stored before its decision is
 * noted and handed on, so the listener hears only of records the output holds.
 */
#include "analysis/convert.h"

#include <cstring>

MergeResult convert_read(const TapeImage& read, TapeImage& output, const MergeListener& listener,
                         OutputBytes bytes) {
    std::memcpy(output.name, read.name, sizeof output.name);
    output.baud = read.baud;
    output.records.reserve(read.records.size());
    MergeResult result{LIMIT_NONE, {}};
    // Empty images fill the other two places, since note_decision takes three reads; held stays
    // false for both.
    const TapeImage none;
    const TapeImage* const reads[3] = {&read, &none, &none};
    for (uint32_t i = 0; i < tape_count(read); ++i) {
        const TapeRecord& record = read.records[i];
        // The output has the limits of the read it copies: every record fits.
        if (!(bytes == OUTPUT_SHARES_READS ? tape_share_record(output, record)
                                           : tape_copy_record(output, record))) {
            return result;
        }
        MergeDecision decision{};
        decision.kind = DECISION_RECORD;
        decision.word = WORD_READ;
        decision.slot = i;
        decision.status[0] = static_cast<RecordStatus>(record.status);
        decision.held[0] = true;
        decision.position[0] = i;
        // A decoded record damaged by its framing alone may still carry a checksum that agrees.
        decision.framing = record.framing_errors > 0;
        // Framing goes first: a record with a framing error is reported for that alone, even if
        // its status is bad too.
        decision.checksum_fails = !decision.framing && (record.status == REC_STD_BAD ||
                                                        record.status == REC_STD_NOT_FULL ||
                                                        record.status == REC_UNK_BAD);
        note_decision(result.outcome, decision, reads);
        listener(decision);
    }
    return result;
}
