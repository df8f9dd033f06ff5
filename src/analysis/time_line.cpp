/*
 * Turns record positions into times and carries a time from one read to another. map_onto gathers
 * the records both reads hold on each side of x, scales the holder's elapsed time to the other
 * read's speed, and gives the result as an offset from one of the other read's records.
 * starts_before then measures from that same record, so the two work as a pair. Nothing is kept
 * between calls.
 */
#include "analysis/time_line.h"

namespace {

constexpr double BITS_PER_BYTE = 10;
constexpr uint32_t NOT_FOUND = 0xFFFFFFFFu;

// Records that line two time lines up: good, and long enough not to be alike by chance.
bool lines_up(const TapeRecord& record) {
    return record.status == REC_STD_OK || (record.status == REC_UNK_OK && record.length >= 3);
}

struct Shared {
    uint32_t at;    // in the holder
    uint32_t copy;  // in the other read
};

// The other read's copy, within the window, of the holder's record y; false when there is none.
bool copy_in(const ReadView& holder, uint32_t y, const ReadView& other, SearchWindow window,
             uint32_t& copy) {
    const TapeRecord& record = holder.image->records[y];
    if (!lines_up(record) || window.from >= window.to) return false;
    // The search starts at window.from and knows no upper end, so a copy at or past window.to is
    // refused afterwards.
    copy = find_equal(*other.index, *other.image, window.from, record, holder.index->fingerprint[y],
                      NOT_FOUND);
    return copy != NOT_FOUND && copy < window.to;
}

// Up to two records the holder shares with the other read nearest x on one side (step -1
// before it, +1 after).
uint32_t nearest_shared(const ReadView& holder, uint32_t x, const ReadView& other,
                        SearchWindow window, int step, Shared found[2]) {
    uint32_t n = 0;
    for (uint32_t d = 1; d <= SHARED_SPAN && n < 2; ++d) {
        // Stops before x - d wraps: with x = 3, d = 4 would give a huge position.
        if (step < 0 && d > x) break;
        const uint32_t y = step < 0 ? x - d : x + d;
        if (y >= holder.count) break;
        uint32_t copy;
        if (copy_in(holder, y, other, window, copy)) found[n++] = Shared{y, copy};
    }
    return n;
}

}  // namespace

double record_ms(const TapeRecord& record) {
    const uint32_t baud = record.baud == UNKNOWN_BAUD ? DEFAULT_BAUD : record.baud;
    return 1000.0 * BITS_PER_BYTE * record.length / baud;
}

double elapsed_ms(const TapeImage& image, uint32_t from, uint32_t to) {
    if (from > to) return -elapsed_ms(image, to, from);
    double ms = 0;
    // A record's gap comes before it: from 2 to 4 this adds record 2, gap 3, record 3 and gap 4.
    for (uint32_t k = from; k < to; ++k)
        ms += record_ms(image.records[k]) + image.records[k + 1].gap;
    return ms;
}

ReadTime map_onto(const ReadView& holder, uint32_t x, const ReadView& other, SearchWindow window) {
    const ReadTime none = {false, 0, 0};
    Shared before[2], after[2];
    const uint32_t before_count = nearest_shared(holder, x, other, window, -1, before);
    const uint32_t after_count = nearest_shared(holder, x, other, window, +1, after);
    const TapeImage& holder_image = *holder.image;
    const TapeImage& other_image = *other.image;
    if (before_count > 0 && after_count > 0) {
        const Shared near_before = before[0], near_after = after[0];
        // Two equal records in the holder can find the same copy, so equal positions are refused
        // along with reversed ones.
        if (near_before.copy >= near_after.copy) return none;
        const double across = elapsed_ms(other_image, near_before.copy, near_after.copy);
        // With x 3000 ms into a span of 10000 ms that takes 10500 ms in the other read, the offset
        // is 3150 ms.
        const double offset = elapsed_ms(holder_image, near_before.at, x) * across /
                              elapsed_ms(holder_image, near_before.at, near_after.at);
        // The negated test also refuses the NaN that 0/0 gives when the shared records lie no time
        // apart.
        if (!(offset > 0 && offset < across)) return none;
        return ReadTime{true, near_before.copy, offset};
    }
    if (before_count > 0) {
        const Shared near_before = before[0];
        double speed = 1;
        if (before_count == 2) {
            if (before[1].copy >= near_before.copy) return none;
            speed = elapsed_ms(other_image, before[1].copy, near_before.copy) /
                    elapsed_ms(holder_image, before[1].at, near_before.at);
        }
        const double offset = elapsed_ms(holder_image, near_before.at, x) * speed;
        if (!(offset > 0)) return none;
        return ReadTime{true, near_before.copy, offset};
    }
    if (after_count > 0) {
        const Shared near_after = after[0];
        double speed = 1;
        if (after_count == 2) {
            if (after[1].copy <= near_after.copy) return none;
            speed = elapsed_ms(other_image, near_after.copy, after[1].copy) /
                    elapsed_ms(holder_image, near_after.at, after[1].at);
        }
        // Counted back from the record after x, so a valid offset here is negative.
        const double offset = -elapsed_ms(holder_image, x, near_after.at) * speed;
        if (!(offset < 0)) return none;
        return ReadTime{true, near_after.copy, offset};
    }
    return none;
}

bool starts_before(const ReadView& other, uint32_t p, const ReadTime& t) {
    // Asks nothing about t.valid: the caller must have checked it. A p before t.ref gives a
    // negative time, and equal times do not count as before.
    return elapsed_ms(*other.image, t.ref, p) < t.offset;
}
