#include "analysis/time_line.h"

namespace {

constexpr double BITS_PER_BYTE = 10;
constexpr uint32_t NOT_FOUND = 0xFFFFFFFFu;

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
    copy = find_equal(*o.index, *o.image, window.from, record, h.index->fingerprint[y], NOT_FOUND);
    return copy != NOT_FOUND && copy < window.to;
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
