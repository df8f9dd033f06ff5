#include "support/read_results.h"

READ_RESULT result_skipped(const std::vector<SKIPPED_CHUNKS>& kinds, uint32_t others) {
    READ_RESULT result;
    for (const SKIPPED_CHUNKS& kind : kinds) {
        result.skipped[result.skipped_kinds++] = kind;
        result.skipped_total += kind.count;
    }
    result.skipped_others = others;
    result.skipped_total += others;
    return result;
}

READ_RESULT result_ended(uint32_t place, uint32_t length, uint32_t got) {
    READ_RESULT result;
    result.ended_in_record = true;
    result.ended_record_dropped = got == 0;
    result.ended_place = place;
    result.ended_length = length;
    result.ended_got = got;
    return result;
}

READ_RESULT result_limited(IMAGE_LIMIT limit, uint32_t place, uint32_t not_read) {
    READ_RESULT result;
    result.limit = limit;
    result.limit_place = place;
    result.records_not_read = not_read;
    return result;
}

READ_RESULT result_stopped_at(uint32_t line) {
    READ_RESULT result;
    result.stopped_line = line;
    return result;
}

READ_RESULT result_long_name(uint32_t length) {
    READ_RESULT result;
    result.name_length = length;
    return result;
}

READ_RESULT result_cut(uint32_t count, uint32_t place, uint32_t length) {
    READ_RESULT result;
    result.records_cut = count;
    result.first_cut_place = place;
    result.first_cut_length = length;
    return result;
}
