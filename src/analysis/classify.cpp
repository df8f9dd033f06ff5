#include "analysis/classify.h"

void classify_records(TapeImage& image, ChecksumRule rule) {
    const uint32_t count = tape_count(image);
    // Walking backwards tells at each record whether a standard-length one follows.
    bool standard_follows = false;
    for (uint32_t i = count; i-- > 0;) {
        TapeRecord& record = image.records[i];
        // A byte whose framing failed makes the record damaged whatever its checksum says.
        const bool agrees = checksum_holds(record, rule) && record.framing_errors == 0;
        if (record.length == STD_RECORD_LENGTH) {
            record.status = agrees ? REC_STD_OK : REC_STD_BAD;
            standard_follows = true;
        } else if (agrees) {
            record.status = REC_UNK_OK;
        } else {
            record.status = standard_follows ? REC_STD_NOT_FULL : REC_UNK_BAD;
        }
    }
}
