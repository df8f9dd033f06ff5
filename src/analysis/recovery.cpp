#include "analysis/recovery.h"

namespace {

// A state's best packs the records taken above the run records holding them, so one integer
// comparison orders by the first and then by the second.
constexpr uint32_t TAKEN_SHIFT = 12;
constexpr uint32_t TRIPLE_GAIN = (1u << TAKEN_SHIFT) + 3;
constexpr uint32_t PAIR_GAIN = (1u << TAKEN_SHIFT) + 2;

bool is_good(const TAPE_RECORD& record) {
    return record.status == REC_STD_OK || record.status == REC_UNK_OK;
}

uint32_t smaller(uint32_t x, uint32_t y) {
    return x < y ? x : y;
}

struct DIMENSIONS {
    uint32_t first[3];  // first position of each run taking part
    uint32_t size[3];   // records of each run taking part
    uint32_t index(uint32_t i, uint32_t j, uint32_t k) const {
        return (i * (size[1] + 1) + j) * (size[2] + 1) + k;
    }
};

// Fills one pair table; true when the two runs share a good record.
bool fill_equal(const RECOVERY_RUN& x, uint32_t x_first, uint32_t x_size, const RECOVERY_RUN& y,
                uint32_t y_first, uint32_t y_size, uint8_t (*equal)[RECOVERY_MAX_WINDOW]) {
    bool any = false;
    for (uint32_t i = 0; i < x_size; ++i) {
        const uint32_t px = x_first + i;
        const TAPE_RECORD& rx = x.image->records[px];
        const bool good_x = is_good(rx);
        for (uint32_t j = 0; j < y_size; ++j) {
            const uint32_t py = y_first + j;
            const TAPE_RECORD& ry = y.image->records[py];
            const bool same = good_x && is_good(ry) &&
                              x.index->fingerprint[px] == y.index->fingerprint[py] &&
                              records_equal(rx, ry);
            equal[i][j] = same;
            any = any || same;
        }
    }
    return any;
}

}  // namespace

uint32_t recovery_window(uint32_t kA, uint32_t kB, uint32_t kC) {
    uint32_t w = RECOVERY_MAX_WINDOW;
    while (w > 0 && uint64_t{smaller(kA, w) + 1} * (smaller(kB, w) + 1) * (smaller(kC, w) + 1) >
                        RECOVERY_TABLE_ENTRIES) {
        --w;
    }
    return w;
}

uint32_t find_recovery(const RECOVERY_RUN runs[3], RECOVERY_WORKSPACE& work) {
    uint32_t lengths[3];
    for (int r = 0; r < 3; ++r)
        lengths[r] = runs[r].to > runs[r].from ? runs[r].to - runs[r].from : 0;
    const uint32_t w = recovery_window(lengths[0], lengths[1], lengths[2]);
    DIMENSIONS d;
    for (int r = 0; r < 3; ++r) {
        d.size[r] = smaller(lengths[r], w);
        d.first[r] = runs[r].from + lengths[r] - d.size[r];
    }
    uint8_t(*ab)[RECOVERY_MAX_WINDOW] = work.equal[0];
    uint8_t(*ac)[RECOVERY_MAX_WINDOW] = work.equal[1];
    uint8_t(*bc)[RECOVERY_MAX_WINDOW] = work.equal[2];
    bool any = fill_equal(runs[0], d.first[0], d.size[0], runs[1], d.first[1], d.size[1], ab);
    any = fill_equal(runs[0], d.first[0], d.size[0], runs[2], d.first[2], d.size[2], ac) || any;
    any = fill_equal(runs[1], d.first[1], d.size[1], runs[2], d.first[2], d.size[2], bc) || any;
    if (!any) return 0;

    const uint32_t la = d.size[0], lb = d.size[1], lc = d.size[2];
    uint32_t* best = work.best;
    for (uint32_t i = la + 1; i-- > 0;) {
        for (uint32_t j = lb + 1; j-- > 0;) {
            for (uint32_t k = lc + 1; k-- > 0;) {
                uint32_t value = 0;
                auto offer = [&value](uint32_t v) {
                    if (v > value) value = v;
                };
                if (i < la && j < lb && k < lc && ab[i][j] && bc[j][k]) {
                    offer(TRIPLE_GAIN + best[d.index(i + 1, j + 1, k + 1)]);
                }
                if (i < la && j < lb && ab[i][j]) offer(PAIR_GAIN + best[d.index(i + 1, j + 1, k)]);
                if (i < la && k < lc && ac[i][k]) offer(PAIR_GAIN + best[d.index(i + 1, j, k + 1)]);
                if (j < lb && k < lc && bc[j][k]) offer(PAIR_GAIN + best[d.index(i, j + 1, k + 1)]);
                if (i < la) offer(best[d.index(i + 1, j, k)]);
                if (j < lb) offer(best[d.index(i, j + 1, k)]);
                if (k < lc) offer(best[d.index(i, j, k + 1)]);
                best[d.index(i, j, k)] = value;
            }
        }
    }

    // Walk from the start taking the first option, in the order above, that keeps the best.
    uint32_t picks = 0;
    uint32_t i = 0, j = 0, k = 0;
    while (best[d.index(i, j, k)] != 0 && picks < MAX_RECOVERY_PICKS) {
        const uint32_t here = best[d.index(i, j, k)];
        RECOVERY_PICK pick{0, {d.first[0] + i, d.first[1] + j, d.first[2] + k}};
        if (i < la && j < lb && k < lc && ab[i][j] && bc[j][k] &&
            TRIPLE_GAIN + best[d.index(i + 1, j + 1, k + 1)] == here) {
            pick.holders = 7;
            ++i, ++j, ++k;
        } else if (i < la && j < lb && ab[i][j] &&
                   PAIR_GAIN + best[d.index(i + 1, j + 1, k)] == here) {
            pick.holders = 3;
            ++i, ++j;
        } else if (i < la && k < lc && ac[i][k] &&
                   PAIR_GAIN + best[d.index(i + 1, j, k + 1)] == here) {
            pick.holders = 5;
            ++i, ++k;
        } else if (j < lb && k < lc && bc[j][k] &&
                   PAIR_GAIN + best[d.index(i, j + 1, k + 1)] == here) {
            pick.holders = 6;
            ++j, ++k;
        } else if (i < la && best[d.index(i + 1, j, k)] == here) {
            ++i;
        } else if (j < lb && best[d.index(i, j + 1, k)] == here) {
            ++j;
        } else {
            ++k;
        }
        if (pick.holders != 0) work.picks[picks++] = pick;
    }
    return picks;
}
