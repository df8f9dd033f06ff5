#include "analysis/soft_vote.h"

#include <algorithm>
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

// The values a look has of byte k: null for a byte it does not cover.
const int8_t* byte_values(const SoftLook& look, uint32_t k) {
    if (k < look.covered_bytes) return look.values + size_t{k} * SOFT_BITS_PER_BYTE;
    if (k < look.tail_from) return nullptr;
    return look.values + static_cast<size_t>(int64_t{k} + look.tail_shift) * SOFT_BITS_PER_BYTE;
}

// The bits of a byte's values, as their signs.
uint8_t heard_byte(const int8_t* values) {
    uint8_t heard = 0;
    for (uint32_t bit = 0; bit < SOFT_BITS_PER_BYTE; ++bit) {
        if (values[bit] > 0) heard = static_cast<uint8_t>(heard | 1u << bit);
    }
    return heard;
}

// The bits each of three looks heard of byte k, which all three cover: false when one does not.
bool heard_bytes(const SoftLook* looks, uint32_t k, uint8_t* heard) {
    for (int r = 0; r < MAX_SOFT_LOOKS; ++r) {
        const int8_t* values = byte_values(looks[r], k);
        if (!values) return false;
        heard[r] = heard_byte(values);
    }
    return true;
}

int bits_apart(uint8_t a, uint8_t b) {
    int apart = 0;
    for (uint32_t differ = static_cast<uint32_t>(a ^ b); differ; differ &= differ - 1)
        ++apart;
    return apart;
}

// Of three looks at a byte, the one whose byte differs in OUT_OF_STEP_BITS bits or more from
// the other two's, which are the same; -1 when there is none.
int out_of_step(const uint8_t* heard) {
    for (int r = 0; r < MAX_SOFT_LOOKS; ++r) {
        const uint8_t byte = heard[(r + 1) % 3];
        if (byte != heard[(r + 2) % 3]) continue;
        return bits_apart(byte, heard[r]) >= OUT_OF_STEP_BITS ? r : -1;
    }
    return -1;
}

// The look out of step at byte k: as above, or one out of step at a byte beside it that
// differs from each of the other two here by OUT_OF_STEP_BITS bits or more (a frame slips for a
// few bytes, and the other two need not agree at each of them); -1 for none.
int out_of_step_at(const SoftLook* looks, uint32_t length, uint32_t k, const uint8_t* heard) {
    const int here = out_of_step(heard);
    if (here >= 0) return here;
    for (const int64_t side : {int64_t{k} - 1, int64_t{k} + 1}) {
        uint8_t beside[MAX_SOFT_LOOKS];
        if (side < 0 || side >= length || !heard_bytes(looks, static_cast<uint32_t>(side), beside))
            continue;
        const int r = out_of_step(beside);
        if (r >= 0 && bits_apart(heard[r], heard[(r + 1) % 3]) >= OUT_OF_STEP_BITS &&
            bits_apart(heard[r], heard[(r + 2) % 3]) >= OUT_OF_STEP_BITS) {
            return r;
        }
    }
    return -1;
}

// Whether the partial look's byte, heard as heard, is OUT_OF_STEP_BITS bits or more from each of
// the other two's at byte k.
bool left_frame(const SoftLook* looks, int partial, uint32_t k, uint8_t heard) {
    for (const int r : {(partial + 1) % 3, (partial + 2) % 3}) {
        if (bits_apart(heard, heard_byte(byte_values(looks[r], k))) < OUT_OF_STEP_BITS)
            return false;
    }
    return true;
}

}  // namespace

void line_up_copy(SoftLook* looks, int partial, uint32_t length, uint32_t copy_length) {
    SoftLook& look = looks[partial];
    const auto left_at = [&](uint32_t k, int64_t shift) {
        const size_t at = static_cast<size_t>(int64_t{k} + shift) * SOFT_BITS_PER_BYTE;
        return left_frame(looks, partial, k, heard_byte(look.values + at));
    };
    // The start: up to the byte where its frame left theirs, less the bytes before it.
    const uint32_t both = std::min(length, copy_length);
    uint32_t left = both;
    for (uint32_t k = 0; k < both && left == both; ++k) {
        if (left_at(k, 0)) left = k;
    }
    look.covered_bytes = left;
    if (left < both)
        look.covered_bytes = left > LEFT_FRAME_BYTES_BEFORE ? left - LEFT_FRAME_BYTES_BEFORE : 0;
    look.tail_from = EVERY_BYTE;
    look.tail_shift = 0;
    if (copy_length == length) return;
    // The tail, from the end back: its own bytes from where the start's frame left, each
    // speaking for one of the record's at most, and as short at its start.
    const int64_t shift = int64_t{copy_length} - length;
    uint32_t from = length;
    for (uint32_t k = length; k-- > look.covered_bytes && int64_t{k} + shift >= left;) {
        if (left_at(k, shift)) break;
        from = k;
    }
    if (length - from <= LEFT_FRAME_BYTES_BEFORE) return;
    look.tail_from = from + LEFT_FRAME_BYTES_BEFORE;
    look.tail_shift = static_cast<int32_t>(shift);
}

bool soft_vote(const SoftLook* looks, int count, uint32_t length, uint8_t* out) {
    static const CodeValues CODES = code_values();
    const double* value = CODES.of + 128;
    if (count > MAX_SOFT_LOOKS) count = MAX_SOFT_LOOKS;
    double scale[MAX_SOFT_LOOKS];
    for (int r = 0; r < count; ++r)
        scale[r] = 1 / looks[r].level;
    const double floor = soft_floor(looks, count);
    // Of three looks, the floor of the two without each.
    double pair_floor[MAX_SOFT_LOOKS] = {0, 0, 0};
    if (count == MAX_SOFT_LOOKS) {
        for (int r = 0; r < count; ++r) {
            const SoftLook pair[2] = {looks[(r + 1) % 3], looks[(r + 2) % 3]};
            pair_floor[r] = soft_floor(pair, 2);
        }
    }
    for (uint32_t k = 0; k < length; ++k) {
        // Past the bytes a look covers it is not heard, and the other two decide; one look alone
        // is no vote.
        const int8_t* values[MAX_SOFT_LOOKS];
        int apart = -1, past = 0;
        for (int r = 0; r < count; ++r) {
            values[r] = byte_values(looks[r], k);
            if (!values[r]) {
                apart = r;
                ++past;
            }
        }
        if (past > 0 && (count < MAX_SOFT_LOOKS || past > 1)) return false;
        double sums[SOFT_BITS_PER_BYTE], own[SOFT_BITS_PER_BYTE][MAX_SOFT_LOOKS];
        uint8_t byte = 0;
        bool decided = true;
        for (uint32_t bit = 0; bit < SOFT_BITS_PER_BYTE; ++bit) {
            double sum = 0;
            for (int r = 0; r < count; ++r) {
                own[bit][r] = values[r] ? value[values[r][bit]] * scale[r] : 0;
                sum += own[bit][r];
            }
            sums[bit] = sum;
            // Strictly beyond: a bit none heard (all 0) is never decided, whatever the floor.
            if (!(std::fabs(sum) > floor)) decided = false;
            if (sum > 0) byte = static_cast<uint8_t>(byte | 1u << bit);
        }
        // A copy framed off its bits here hears them clearly the wrong way, and may outweigh
        // the other two: where they heard one byte and it another by OUT_OF_STEP_BITS bits or
        // more, the two decide it.
        if (count == MAX_SOFT_LOOKS && past == 0) {
            uint8_t heard[MAX_SOFT_LOOKS];
            heard_bytes(looks, k, heard);
            apart = out_of_step_at(looks, length, k, heard);
        }
        if (apart >= 0) {
            byte = 0;
            for (uint32_t bit = 0; bit < SOFT_BITS_PER_BYTE; ++bit) {
                const double two = sums[bit] - own[bit][apart];
                if (!(std::fabs(two) > pair_floor[apart])) return false;
                if (two > 0) byte = static_cast<uint8_t>(byte | 1u << bit);
            }
        } else if (!decided) {
            return false;
        }
        out[k] = byte;
    }
    return true;
}
