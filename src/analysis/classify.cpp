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
        // A byte whose framing failed makes the record damaged whatever its checksum says.
        const bool agrees = checksum_agrees(record) && record.framing_errors == 0;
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

const char* status_label(uint8_t status) {
    switch (status) {
        case REC_STD_OK:
            return "(1) Standart Record Sum OK: ";
        case REC_STD_BAD:
            return "(2) Standart Record Sum BAD: ";
        case REC_STD_NOT_FULL:
            return "(3) Standart Record - NOT FULL: ";
        case REC_UNK_OK:
            return "(4) Unknow Record Sum OK: ";
        case REC_UNK_BAD:
            return "(5) Unknow Record Sum BAD: ";
        default:
            return "";
    }
}

void print_tape_report(const TAPE_IMAGE& image, const char* label, std::ostream& out) {
    const uint32_t count = tape_count(image);
    uint32_t by_status[REC_STATUS_COUNT] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t status = image.records[i].status;
        if (status < REC_STATUS_COUNT) ++by_status[status];
    }
    out << label << std::endl;
    out << "File name: " << image.name << std::endl;
    out << "Num of Rec: " << count << std::endl;
    out << "Boud: " << image.baud << std::endl;
    for (uint8_t status = REC_STD_OK; status <= REC_UNK_BAD; ++status) {
        out << status_label(status) << by_status[status] << std::endl;
    }
    out << std::endl;
}
