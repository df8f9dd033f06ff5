/*
 * Prints an image's statistics: one pass over the records fills a table of counts indexed by
 * status, and a second loop prints it, taking each line's words from status_label.
 */
#include "app/tape_report.h"

#include "app/safe_text.h"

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

void print_tape_report(const TapeImage& image, const char* label, std::ostream& out) {
    const uint32_t count = tape_count(image);
    uint32_t by_status[REC_STATUS_COUNT] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t status = image.records[i].status;
        // A status outside the table would index past its end, so it is skipped; it still counts
        // in Num of Rec, so the five lines can add up to less than that total.
        if (status < REC_STATUS_COUNT) ++by_status[status];
    }
    out << safe_text(label) << std::endl;
    out << "File name: " << safe_text(image.name) << std::endl;
    out << "Num of Rec: " << count << std::endl;
    out << "Boud: " << image.baud << std::endl;
    for (uint8_t status = REC_STD_OK; status <= REC_UNK_BAD; ++status) {
        out << status_label(status) << by_status[status] << std::endl;
    }
    out << std::endl;
}
