/*
 * Turns signed bit strengths into one-byte logarithmic codes and back, and keeps the codes of many
 * records in one flat array. Entries in rising record order mark where each run starts, which is
 * what lets lookup and dropping use a binary search.
 */
#include "tape/soft_values.h"

#include <algorithm>
#include <cmath>

int8_t soft_code(double value) {
    const double size = std::fabs(value);
    // Half a step under code 1 rounds to it; less is nothing (and so is NaN).
    const double steps = 10 * std::log10(size / SOFT_TOP) / SOFT_STEP_DB;
    if (!(steps >= 0.5 - SOFT_TOP_CODE)) return 0;
    // 0.0025 is 20 dB under SOFT_TOP, so 25 steps down: code 102, or -102 for -0.0025. Louder
    // values stay at 127.
    long code = steps >= 0 ? SOFT_TOP_CODE : SOFT_TOP_CODE + std::lround(steps);
    // At exactly -126.5 steps lround rounds away from zero to -127, which would give code 0.
    if (code < 1) code = 1;
    return static_cast<int8_t>(value > 0 ? code : -code);
}

double soft_value(int8_t code) {
    if (code == 0) return 0;
    const int size = code > 0 ? code : -code;
    const double value = SOFT_TOP * std::pow(10.0, (size - SOFT_TOP_CODE) * SOFT_STEP_DB / 10);
    return code > 0 ? value : -value;
}

bool soft_add(SoftValues& soft, uint32_t record, const int8_t* values, size_t count) {
    if (count > MAX_SOFT_VALUES - soft.values.size()) return false;
    if (!soft.entries.empty() && soft.entries.back().record >= record) return false;
    soft.entries.push_back(SoftEntry{record, static_cast<uint32_t>(soft.values.size())});
    soft.values.insert(soft.values.end(), values, values + count);
    return true;
}

namespace {

std::vector<SoftEntry>::const_iterator entry_from(const SoftValues& soft, uint32_t record) {
    return std::lower_bound(
        soft.entries.begin(), soft.entries.end(), record,
        [](const SoftEntry& entry, uint32_t index) { return entry.record < index; });
}

}  // namespace

const int8_t* soft_find(const SoftValues& soft, uint32_t record, uint32_t length) {
    const auto at = entry_from(soft, record);
    if (at == soft.entries.end() || at->record != record) return nullptr;
    // No count is stored: a run ends where the next entry's begins, or at the end of values.
    const size_t end = at + 1 == soft.entries.end() ? soft.values.size() : (at + 1)->offset;
    if (end - at->offset != uint64_t{length} * SOFT_BITS_PER_BYTE || length == 0) return nullptr;
    return soft.values.data() + at->offset;
}

void soft_drop_from(SoftValues& soft, uint32_t record) {
    const auto at = entry_from(soft, record);
    if (at == soft.entries.end()) return;
    // The offset is read before erase invalidates the iterator.
    soft.values.resize(at->offset);
    soft.entries.erase(at, soft.entries.end());
}
