#include "analysis/normalise.h"

namespace {

uint32_t quantised_gap(uint32_t gap) {
    if (gap > 8000) return 20000;  // a leader before a file
    if (gap >= 1000) return 3000;
    return 250;  // between the blocks of one file
}

}  // namespace

void normalise_tape(TapeImage& image, bool quantise_gaps) {
    const uint32_t count = tape_count(image);
    for (uint32_t i = 0; i < count; ++i) {
        TapeRecord& record = image.records[i];
        if (quantise_gaps) record.gap = quantised_gap(record.gap);
        if (record.length != STD_RECORD_LENGTH) continue;
        // Only a checksum that changes is written: a record that shares a read's bytes keeps
        // them unless it must change.
        const uint8_t sum = record_checksum(record);
        if (record.data[STD_RECORD_LENGTH - 1] != sum) {
            tape_bytes_to_change(image, record)[STD_RECORD_LENGTH - 1] = sum;
        }
    }
}
