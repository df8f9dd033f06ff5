#include "analysis/recovery.h"

#include <algorithm>

namespace {

// A state's best packs the records taken above the run records they use, so one integer
// comparison orders by the first and then by the second. The run records used, three windows
// at most, must stay below TAKEN_SHIFT, and the whole below 2^32.
constexpr uint32_t TAKEN_SHIFT = 12;
constexpr uint32_t MAX_RECORDS_USED = 3 * RECOVERY_MAX_WINDOW;
static_assert(MAX_RECORDS_USED < (1u << TAKEN_SHIFT),
              "run records used overflow the records taken");
static_assert((uint64_t{MAX_RECOVERY_PICKS} << TAKEN_SHIFT) + MAX_RECORDS_USED <= UINT32_MAX,
              "a state's best overflows 32 bits");
constexpr uint32_t TRIPLE_GAIN = (1u << TAKEN_SHIFT) + 3;
constexpr uint32_t PAIR_GAIN = (1u << TAKEN_SHIFT) + 2;

// From a state (the records of each run used so far), the ways on, in the order they are tried:
// a record that all three runs hold, one that two hold, or a run's record passed over.
struct RecoveryMove {
    ReadSet holders;  // of the record it takes; none for a record passed over
    ReadSet moves;    // the runs whose next record it uses
    uint32_t gain;
};

constexpr RecoveryMove MOVES[] = {
    {READS_ABC, READS_ABC, TRIPLE_GAIN},
    {READS_AB, READS_AB, PAIR_GAIN},
    {READS_AC, READS_AC, PAIR_GAIN},
    {READS_BC, READS_BC, PAIR_GAIN},
    {READS_NONE, READ_A, 0},
    {READS_NONE, READ_B, 0},
    {READS_NONE, READ_C, 0},
};

bool is_good(const TapeRecord& record) {
    return record.status == REC_STD_OK || record.status == REC_UNK_OK;
}

uint32_t smaller(uint32_t x, uint32_t y) {
    return x < y ? x : y;
}

// The records of each run that take part, and the programme's states over them.
struct Dimensions {
    uint32_t first[3];  // first position of each run taking part
    uint32_t size[3];   // records of each run taking part
    uint32_t index(uint32_t i, uint32_t j, uint32_t k) const {
        return (i * (size[1] + 1) + j) * (size[2] + 1) + k;
    }
};

// The window: the last recovery_window records of each run.
Dimensions window_of(const RecoveryRun runs[3], RecoveryWorkspace& work) {
    uint32_t lengths[3];
    for (int r = 0; r < 3; ++r)
        lengths[r] = runs[r].to > runs[r].from ? runs[r].to - runs[r].from : 0;
    const uint32_t w = recovery_window(lengths[0], lengths[1], lengths[2]);
    Dimensions d;
    for (int r = 0; r < 3; ++r) {
        d.size[r] = smaller(lengths[r], w);
        d.first[r] = runs[r].from + lengths[r] - d.size[r];
        work.first[r] = d.first[r];
        work.size[r] = d.size[r];
        std::fill(work.shared[r], work.shared[r] + d.size[r], uint8_t{0});
    }
    return d;
}

// The prefilter: most runs share nothing, and their sorted fingerprints say so without the
// tables. False when no two runs share the fingerprint of a good record.
bool may_share(const RecoveryRun runs[3], const Dimensions& d, RecoveryWorkspace& work) {
    uint32_t good[3];
    for (int r = 0; r < 3; ++r) {
        good[r] = 0;
        for (uint32_t i = 0; i < d.size[r]; ++i) {
            const uint32_t x = d.first[r] + i;
            if (is_good(runs[r].image->records[x])) {
                work.prints[r][good[r]++] = runs[r].index->fingerprint[x];
            }
        }
        std::sort(work.prints[r], work.prints[r] + good[r]);
    }
    const auto share = [&work, &good](int x, int y) {
        const uint64_t* end_x = work.prints[x] + good[x];
        const uint64_t* end_y = work.prints[y] + good[y];
        for (const uint64_t *px = work.prints[x], *py = work.prints[y];
             px != end_x && py != end_y;) {
            if (*px == *py) return true;
            if (*px < *py) {
                ++px;
            } else {
                ++py;
            }
        }
        return false;
    };
    return share(0, 1) || share(0, 2) || share(1, 2);
}

// Fills one pair's equality table; true when the two runs share a good record.
bool fill_equal(const RecoveryRun& x, uint32_t x_first, uint32_t x_size, const RecoveryRun& y,
                uint32_t y_first, uint32_t y_size, uint8_t (*equal)[RECOVERY_MAX_WINDOW]) {
    bool any = false;
    for (uint32_t i = 0; i < x_size; ++i) {
        const uint32_t px = x_first + i;
        const TapeRecord& rx = x.image->records[px];
        const bool good_x = is_good(rx);
        for (uint32_t j = 0; j < y_size; ++j) {
            const uint32_t py = y_first + j;
            const TapeRecord& ry = y.image->records[py];
            const bool same = good_x && is_good(ry) &&
                              x.index->fingerprint[px] == y.index->fingerprint[py] &&
                              records_equal(rx, ry);
            equal[i][j] = same;
            any = any || same;
        }
    }
    return any;
}

// The equality tables of the three pairs, and the shared marks they give; false when no two
// runs share a good record.
bool fill_equality_tables(const RecoveryRun runs[3], const Dimensions& d, RecoveryWorkspace& work) {
    uint8_t(*ab)[RECOVERY_MAX_WINDOW] = work.equal[0];
    uint8_t(*ac)[RECOVERY_MAX_WINDOW] = work.equal[1];
    uint8_t(*bc)[RECOVERY_MAX_WINDOW] = work.equal[2];
    bool any = fill_equal(runs[0], d.first[0], d.size[0], runs[1], d.first[1], d.size[1], ab);
    any = fill_equal(runs[0], d.first[0], d.size[0], runs[2], d.first[2], d.size[2], ac) || any;
    any = fill_equal(runs[1], d.first[1], d.size[1], runs[2], d.first[2], d.size[2], bc) || any;
    if (!any) return false;
    for (uint32_t i = 0; i < d.size[0]; ++i) {
        for (uint32_t j = 0; j < d.size[1]; ++j) {
            if (!ab[i][j]) continue;
            work.shared[0][i] = 1;
            work.shared[1][j] = 1;
        }
        for (uint32_t k = 0; k < d.size[2]; ++k) {
            if (!ac[i][k]) continue;
            work.shared[0][i] = 1;
            work.shared[2][k] = 1;
        }
    }
    for (uint32_t j = 0; j < d.size[1]; ++j) {
        for (uint32_t k = 0; k < d.size[2]; ++k) {
            if (!bc[j][k]) continue;
            work.shared[1][j] = 1;
            work.shared[2][k] = 1;
        }
    }
    return true;
}

// Whether the move can be made from state at: the runs it uses have a record left, and the
// record it takes is held by its holders.
inline bool move_holds(const RecoveryWorkspace& work, const Dimensions& d, const RecoveryMove& move,
                       const uint32_t at[3]) {
    for (int r = 0; r < 3; ++r) {
        if (in_set(move.moves, r) && at[r] >= d.size[r]) return false;
    }
    // All three equal is A-B and B-C; a pair's table row and column are its two runs.
    switch (move.holders) {
        case READS_ABC:
            return work.equal[0][at[0]][at[1]] && work.equal[2][at[1]][at[2]];
        case READS_AB:
        case READS_AC:
        case READS_BC: {
            const int first = in_set(move.holders, 0) ? 0 : 1;
            const int second = in_set(move.holders, 2) ? 2 : 1;
            return work.equal[first + second - 1][at[first]][at[second]] != 0;
        }
        default:
            return true;
    }
}

// The best from state at through the move.
inline uint32_t value_after(const RecoveryWorkspace& work, const Dimensions& d,
                            const RecoveryMove& move, const uint32_t at[3]) {
    return work.best[d.index(at[0] + in_set(move.moves, 0), at[1] + in_set(move.moves, 1),
                             at[2] + in_set(move.moves, 2))] +
           move.gain;
}

// The programme: every state's best, from the states that use every record back to the one
// that uses none, each from the states its moves lead to.
void fill_programme(const Dimensions& d, RecoveryWorkspace& work) {
    uint32_t at[3];
    for (at[0] = d.size[0] + 1; at[0]-- > 0;) {
        for (at[1] = d.size[1] + 1; at[1]-- > 0;) {
            for (at[2] = d.size[2] + 1; at[2]-- > 0;) {
                uint32_t value = 0;
                for (const RecoveryMove& move : MOVES) {
                    if (move_holds(work, d, move, at) && value_after(work, d, move, at) > value) {
                        value = value_after(work, d, move, at);
                    }
                }
                work.best[d.index(at[0], at[1], at[2])] = value;
            }
        }
    }
}

// The walk back through the programme: from the state that uses no record, the first move, in
// the order of MOVES, that keeps the best, until nothing more is to be taken; the order of
// MOVES breaks the ties. Returns how many picks.
uint32_t walk_back(const Dimensions& d, RecoveryWorkspace& work) {
    uint32_t picks = 0;
    uint32_t at[3] = {0, 0, 0};
    while (work.best[d.index(at[0], at[1], at[2])] != 0 && picks < MAX_RECOVERY_PICKS) {
        const uint32_t here = work.best[d.index(at[0], at[1], at[2])];
        for (const RecoveryMove& move : MOVES) {
            if (!move_holds(work, d, move, at) || value_after(work, d, move, at) != here) continue;
            if (move.holders != READS_NONE) {
                work.picks[picks++] = RecoveryPick{
                    move.holders, {d.first[0] + at[0], d.first[1] + at[1], d.first[2] + at[2]}};
            }
            for (int r = 0; r < 3; ++r)
                at[r] += in_set(move.moves, r);
            break;
        }
    }
    return picks;
}

}  // namespace

uint32_t recovery_window(uint32_t first, uint32_t second, uint32_t third) {
    uint32_t w = RECOVERY_MAX_WINDOW;
    while (w > 0 &&
           uint64_t{smaller(first, w) + 1} * (smaller(second, w) + 1) * (smaller(third, w) + 1) >
               RECOVERY_TABLE_ENTRIES) {
        --w;
    }
    return w;
}

uint32_t find_recovery(const RecoveryRun runs[3], RecoveryWorkspace& work) {
    const Dimensions d = window_of(runs, work);
    if (!may_share(runs, d, work)) return 0;
    if (!fill_equality_tables(runs, d, work)) return 0;
    fill_programme(d, work);
    return walk_back(d, work);
}
