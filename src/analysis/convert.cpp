#include "analysis/convert.h"

#include <cstring>

void convert_read(const TAPE_IMAGE& read, TAPE_IMAGE& O, const MERGE_LISTENER& listener,
                  OUTPUT_BYTES bytes) {
    std::memcpy(O.name, read.name, sizeof O.name);
    O.baud = read.baud;
    O.records.reserve(read.records.size());
    for (uint32_t i = 0; i < tape_count(read); ++i) {
        const TAPE_RECORD& record = read.records[i];
        // The output has the limits of the read it copies: every record fits.
        if (!(bytes == OUTPUT_SHARES_READS ? tape_share_record(O, record)
                                           : tape_copy_record(O, record))) {
            return;
        }
        MERGE_DECISION decision{};
        decision.kind = DECISION_RECORD;
        decision.word = WORD_READ;
        decision.slot = i;
        decision.status[0] = static_cast<RECORD_STATUS>(record.status);
        decision.held[0] = true;
        decision.position[0] = i;
        // A decoded record damaged by its framing alone may still carry a checksum that agrees.
        decision.framing = record.framing_errors > 0;
        decision.checksum_fails = !decision.framing && (record.status == REC_STD_BAD ||
                                                        record.status == REC_STD_NOT_FULL ||
                                                        record.status == REC_UNK_BAD);
        listener(decision);
    }
}
