#include "analysis/one_read.h"

#include <algorithm>

namespace {

constexpr double BITS_PER_BYTE = 10;

// Records that line two time lines up: good, and long enough not to be alike by chance.
bool lines_up(const TAPE_RECORD& record) {
    return record.status == REC_STD_OK || (record.status == REC_UNK_OK && record.length >= 3);
}

struct SHARED {
    uint32_t at;    // in the holder
    uint32_t copy;  // in the other read
};

// The copy in o, within the window, of h's record y; false when there is none.
bool copy_in(const READ_VIEW& h, uint32_t y, const READ_VIEW& o, SEARCH_WINDOW window,
             uint32_t& copy) {
    const TAPE_RECORD& record = h.image->records[y];
    if (!lines_up(record) || window.from >= window.to) return false;
    copy = find_equal(*o.index, *o.image, window.from, record, h.index->fingerprint[y], NO_SLOT);
    return copy != NO_SLOT && copy < window.to;
}

// Up to two records h shares with o nearest x on one side (step -1 before it, +1 after).
uint32_t nearest_shared(const READ_VIEW& h, uint32_t x, const READ_VIEW& o, SEARCH_WINDOW window,
                        int step, SHARED found[2]) {
    uint32_t n = 0;
    for (uint32_t d = 1; d <= SHARED_SPAN && n < 2; ++d) {
        if (step < 0 && d > x) break;
        const uint32_t y = step < 0 ? x - d : x + d;
        if (y >= h.count) break;
        uint32_t copy;
        if (copy_in(h, y, o, window, copy)) found[n++] = SHARED{y, copy};
    }
    return n;
}

}  // namespace

double record_ms(const TAPE_RECORD& record) {
    const uint32_t baud = record.baud == UNKNOWN_BAUD ? DEFAULT_BAUD : record.baud;
    return 1000.0 * BITS_PER_BYTE * record.length / baud;
}

double elapsed_ms(const TAPE_IMAGE& image, uint32_t from, uint32_t to) {
    if (from > to) return -elapsed_ms(image, to, from);
    double ms = 0;
    for (uint32_t k = from; k < to; ++k)
        ms += record_ms(image.records[k]) + image.records[k + 1].gap;
    return ms;
}

READ_TIME map_onto(const READ_VIEW& h, uint32_t x, const READ_VIEW& o, SEARCH_WINDOW window) {
    const READ_TIME none = {false, 0, 0};
    SHARED before[2], after[2];
    const uint32_t nb = nearest_shared(h, x, o, window, -1, before);
    const uint32_t na = nearest_shared(h, x, o, window, +1, after);
    const TAPE_IMAGE& hi = *h.image;
    const TAPE_IMAGE& oi = *o.image;
    if (nb > 0 && na > 0) {
        const SHARED b = before[0], a = after[0];
        if (b.copy >= a.copy) return none;
        const double across = elapsed_ms(oi, b.copy, a.copy);
        const double offset = elapsed_ms(hi, b.at, x) * across / elapsed_ms(hi, b.at, a.at);
        if (!(offset > 0 && offset < across)) return none;
        return READ_TIME{true, b.copy, offset};
    }
    if (nb > 0) {
        const SHARED b = before[0];
        double speed = 1;
        if (nb == 2) {
            if (before[1].copy >= b.copy) return none;
            speed = elapsed_ms(oi, before[1].copy, b.copy) / elapsed_ms(hi, before[1].at, b.at);
        }
        const double offset = elapsed_ms(hi, b.at, x) * speed;
        if (!(offset > 0)) return none;
        return READ_TIME{true, b.copy, offset};
    }
    if (na > 0) {
        const SHARED a = after[0];
        double speed = 1;
        if (na == 2) {
            if (after[1].copy <= a.copy) return none;
            speed = elapsed_ms(oi, a.copy, after[1].copy) / elapsed_ms(hi, a.at, after[1].at);
        }
        const double offset = -elapsed_ms(hi, x, a.at) * speed;
        if (!(offset < 0)) return none;
        return READ_TIME{true, a.copy, offset};
    }
    return none;
}

bool starts_before(const READ_VIEW& o, uint32_t p, const READ_TIME& t) {
    return elapsed_ms(*o.image, t.ref, p) < t.offset;
}

void census_catch_up(OUTPUT_CENSUS& census, const TAPE_IMAGE& output) {
    census.built = true;
    for (uint32_t k = census.seen; k < tape_count(output); ++k) {
        const TAPE_RECORD& record = output.records[k];
        ++census.prints[record_fingerprint(record)];
        ++census.lengths[record.length];
    }
    census.seen = tape_count(output);
}

void census_add_recovered(OUTPUT_CENSUS& census, const TAPE_RECORD& record, uint64_t print) {
    ++census.recovered_lengths[record.length];
    if (!census.built) return;
    ++census.prints[print];
    ++census.lengths[record.length];
    ++census.seen;
}

bool census_holds(const OUTPUT_CENSUS& census, uint64_t print) {
    return census.prints.count(print) != 0;
}

uint32_t census_step_records(const OUTPUT_CENSUS& census, uint32_t length) {
    const auto all = census.lengths.find(length);
    if (all == census.lengths.end()) return 0;
    const auto recovered = census.recovered_lengths.find(length);
    return all->second - (recovered == census.recovered_lengths.end() ? 0 : recovered->second);
}

uint32_t find_written(const TAPE_IMAGE& output, const TAPE_RECORD& record, uint32_t around,
                      uint32_t span) {
    const uint32_t count = tape_count(output);
    if (around > count) around = count;
    for (uint32_t d = 0; d <= span; ++d) {
        if (around + d < count && records_equal(output.records[around + d], record)) {
            return around + d;
        }
        if (d > 0 && d <= around && records_equal(output.records[around - d], record)) {
            return around - d;
        }
    }
    return NO_SLOT;
}

namespace {

int one_read_of(const RECOVERY_ITEM& item) {
    return in_set(item.holders, 0) ? 0 : in_set(item.holders, 1) ? 1 : 2;
}

// Whether an entry comes before the record one read holds, by time on a read it was put on
// and that holds the entry too; true when no such read tells.
bool entry_before(const ORDER_CONTEXT& c, const ORDER_ENTRY& entry, const RECOVERY_ITEM& one) {
    const int h = one_read_of(one);
    if (entry.item != NO_SLOT) {
        const RECOVERY_ITEM& item = (*c.items)[entry.item];
        if (in_set(item.holders, h)) return item.position[h] < one.position[h];
        for (int o = 0; o < 3; ++o) {
            if (in_set(item.holders, o) && one.mapped[o].valid) {
                return starts_before(c.reads[o], item.position[o], one.mapped[o]);
            }
        }
        return true;
    }
    // A written record: its copy in a read the record was put on, near where it was put.
    const TAPE_RECORD& record = c.output->records[entry.slot];
    const uint64_t print = record_fingerprint(record);
    for (int o = 0; o < 3; ++o) {
        const READ_TIME& t = one.mapped[o];
        if (o == h || !t.valid) continue;
        const uint32_t margin = 2 * SHARED_SPAN;
        const uint32_t from = t.ref > margin ? t.ref - margin : 0;
        const uint32_t to = t.ref + margin < c.reads[o].count ? t.ref + margin : c.reads[o].count;
        const uint32_t copy =
            find_equal(*c.reads[o].index, *c.reads[o].image, from, record, print, NO_SLOT);
        if (copy != NO_SLOT && copy < to) return starts_before(c.reads[o], copy, t);
    }
    return true;
}

}  // namespace

size_t place_by_time(const ORDER_CONTEXT& context, const std::vector<ORDER_ENTRY>& order,
                     size_t from, size_t to, const RECOVERY_ITEM& one) {
    size_t k = from;
    while (k < to && entry_before(context, order[k], one))
        ++k;
    return k;
}
