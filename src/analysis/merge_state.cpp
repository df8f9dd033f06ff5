/*
 * Bounded lookups that change nothing in the merge state: a position past a read's end finds no
 * record, spans none and counts as run out.
 */
#include "analysis/merge_state.h"

bool find_near(const MergeState& m, int r, uint32_t x, const TapeRecord& record, uint64_t print,
               uint32_t& found) {
    const uint32_t count = m.reads[r].count;
    // The difference cannot wrap as x + SEARCH_SPAN could; found is untouched on a miss.
    for (uint32_t y = x; y < count && y - x < SEARCH_SPAN; ++y) {
        if (holds_at(m, r, y, record, print)) {
            found = y;
            return true;
        }
    }
    return false;
}

Span passed_over(const MergeState& m, int r, uint32_t from, uint32_t to) {
    const uint32_t end = to < m.reads[r].count ? to : m.reads[r].count;
    const uint32_t back = end > SEARCH_SPAN ? end - SEARCH_SPAN : 0;
    // Count 50, from 5, to 60: end 50, back 18, so [18, 50).
    const uint32_t start = from > back ? from : back;
    return Span{start < end ? start : end, end};
}

bool goes_on(const MergeState& m, const Positions& p) {
    uint32_t left = 0;
    for (int r = 0; r < 3; ++r) {
        if (m.reads[r].count > 0 && p.at[r] < m.reads[r].count) ++left;
    }
    // Exactly needed reads left still continues.
    return left >= m.needed;
}

ReadView view_of(const MergeState& m, int r) {
    return ReadView{m.reads[r].image, m.reads[r].index, m.reads[r].count};
}
