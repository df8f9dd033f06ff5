#include "analysis/soft_vote.h"

#include <cmath>

bool soft_look_at(const TapeImage& read, uint32_t position, SoftLook& look) {
    if (position >= tape_count(read) || !(read.soft.level > 0) || read.soft.rate == 0) return false;
    const TapeRecord& record = read.records[position];
    const int8_t* values = soft_find(read.soft, position, record.length);
    if (!values) return false;
    const double baud = record.baud == UNKNOWN_BAUD ? DEFAULT_BAUD : record.baud;
    const double spread = std::sqrt(2.0) * read.soft.noise * baud / read.soft.rate;
    look = SoftLook{values, read.soft.level, spread};
    return true;
}

double soft_floor(const SoftLook* looks, int count) {
    double variance = 0;
    for (int r = 0; r < count; ++r) {
        const double spread = looks[r].spread / looks[r].level;
        variance += spread * spread;
    }
    return SOFT_FLOOR_SPREADS * std::sqrt(variance);
}

namespace {

// Each code's value, made once.
struct CodeValues {
    double of[256];  // code + 128
};

CodeValues code_values() {
    CodeValues values;
    for (int c = -128; c < 128; ++c)
        values.of[c + 128] = soft_value(static_cast<int8_t>(c));
    return values;
}

}  // namespace

bool soft_vote(const SoftLook* looks, int count, uint32_t length, uint8_t* out) {
    static const CodeValues CODES = code_values();
    const double* value = CODES.of + 128;
    if (count > MAX_SOFT_LOOKS) count = MAX_SOFT_LOOKS;
    double scale[MAX_SOFT_LOOKS];
    for (int r = 0; r < count; ++r)
        scale[r] = 1 / looks[r].level;
    const double floor = soft_floor(looks, count);
    for (uint32_t k = 0; k < length; ++k) {
        uint8_t byte = 0;
        for (uint32_t bit = 0; bit < SOFT_BITS_PER_BYTE; ++bit) {
            const size_t at = size_t{k} * SOFT_BITS_PER_BYTE + bit;
            double sum = 0;
            for (int r = 0; r < count; ++r)
                sum += value[looks[r].values[at]] * scale[r];
            // Strictly beyond: a bit none heard (all 0) is never decided, whatever the floor.
            if (!(std::fabs(sum) > floor)) return false;
            if (sum > 0) byte = static_cast<uint8_t>(byte | 1u << bit);
        }
        out[k] = byte;
    }
    return true;
}
