/*
 * Builds the result a reader should give for one kind of loss, with the other fields left at their
 * defaults, so that a table's row can be compared with a real reading.
 */
#include "support/read_results.h"

ReadResult result_skipped(const std::vector<SkippedChunks>& kinds, uint32_t others) {
    ReadResult result;
    for (const SkippedChunks& kind : kinds) {
        // skipped_kinds is both the count and the next free place, so the kinds must fit in the
        // array. Kinds of 2 and 3 chunks with 4 others end as 2 kinds and a total of 9.
        result.skipped[result.skipped_kinds++] = kind;
        result.skipped_total += kind.count;
    }
    result.skipped_others = others;
    result.skipped_total += others;
    return result;
}

ReadResult result_ended(uint32_t place, uint32_t length, uint32_t got) {
    ReadResult result;
    result.ended_in_record = true;
    result.ended_record_dropped = got == 0;
    result.ended_place = place;
    result.ended_length = length;
    result.ended_got = got;
    return result;
}

ReadResult result_limited(ImageLimit limit, uint32_t place, uint32_t not_read) {
    ReadResult result;
    result.limit = limit;
    result.limit_place = place;
    result.records_not_read = not_read;
    return result;
}

ReadResult result_stopped_at(uint32_t line) {
    ReadResult result;
    result.stopped_line = line;
    return result;
}

ReadResult result_long_name(uint32_t length) {
    ReadResult result;
    result.name_length = length;
    return result;
}

ReadResult result_cut(uint32_t count, uint32_t place, uint32_t length) {
    ReadResult result;
    result.records_cut = count;
    result.first_cut_place = place;
    result.first_cut_length = length;
    return result;
}
