#include "analysis/classify.h"

namespace {

bool checksum_agrees(const TAPE_RECORD& record) {
    // An empty record stores no checksum; it counts as 0, which always agrees.
    if (record.length == 0) return true;
    return record_checksum(record) == record.data[record.length - 1];
}

}  // namespace

void classify_records(TAPE_IMAGE& image) {
    const uint32_t count = tape_count(image);
    // Walking backwards tells at each record whether a standard-length one follows.
    bool standard_follows = false;
    for (uint32_t i = count; i-- > 0;) {
        TAPE_RECORD& record = image.records[i];
        const bool agrees = checksum_agrees(record);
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
