// Which records a recovery takes, and from whom, where several choices are equally good.
#include "analysis/recovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/classify.h"
#include "support/test_tapes.h"

namespace {

// A chosen record in a form easy to compare: the set of reads that hold it, and its position in
// those reads only.
struct Pick {
    uint8_t holders;
    std::vector<uint32_t> positions;  // of the holders, in the order A, B, C
};

bool operator==(const Pick& x, const Pick& y) {
    return x.holders == y.holders && x.positions == y.positions;
}

// Googletest finds this by its name and calls it when a comparison fails. The cast to int matters,
// as a uint8_t would print as a character.
void PrintTo(const Pick& pick, std::ostream* out) {
    *out << "holders " << int(pick.holders) << " at";
    for (uint32_t p : pick.positions)
        *out << " " << p;
}

TEST(Recovery, TieBreaks) {
    const Bytes r = standard_block(1), x = standard_block(2), q = standard_block(3);
    const Bytes bad = standard_block(4, false);
    // More records come before more holders. In the second row r is in all three reads, but taking
    // it from C at position 1 would pass over x at position 0; r from A and B, then x from B and
    // C, gives two records instead of one.
    struct Row {
        const char* what;
        std::vector<Bytes> a, b, c;
        std::vector<Pick> picks;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"held by all three: one record, three holders", {r}, {r}, {r}, {{READS_ABC, {0, 0, 0}}}},
        {"held by two pairs in either order: the first read's pair first", {r}, {r, x}, {x, r}, {{READS_AB, {0, 0}}, {READS_BC, {1, 0}}}},
        {"two records in crossed order: the first read's earlier one is passed over", {r, q}, {q, r}, {}, {{READS_AB, {1, 0}}}},
        {"more holders win among records taken", {r, x}, {x}, {r, x}, {{READS_AC, {0, 0}}, {READS_ABC, {1, 0, 1}}}},
        {"only good records are taken", {bad, r}, {bad}, {bad, r}, {{READS_AC, {1, 1}}}},
        {"nothing shared", {r}, {x}, {q}, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<TapeImage> images[3] = {new_tape(), new_tape(), new_tape()};
        const std::vector<Bytes>* records[3] = {&row.a, &row.b, &row.c};
        std::unique_ptr<ReadIndex> indexes[3];
        RecoveryRun runs[3];
        for (int i = 0; i < 3; ++i) {
            for (const Bytes& bytes : *records[i])
                add_record(*images[i], bytes);
            classify_records(*images[i]);
            indexes[i].reset(new ReadIndex);
            build_read_index(*images[i], *indexes[i]);
            // A run only points at its image and index, so both arrays must live until
            // find_recovery is done. The run covers the whole tape, from 0 to its count.
            runs[i] = RecoveryRun{images[i].get(), indexes[i].get(), 0, tape_count(*images[i])};
        }
        std::unique_ptr<RecoveryWorkspace> work(new RecoveryWorkspace);
        const uint32_t count = find_recovery(runs, *work);
        std::vector<Pick> picks;
        for (uint32_t p = 0; p < count; ++p) {
            Pick pick{work->picks[p].holders, {}};
            for (int i = 0; i < 3; ++i) {
                // Positions are taken for holders only; for a read outside the set the field is
                // not compared.
                if (in_set(pick.holders, i)) pick.positions.push_back(work->picks[p].position[i]);
            }
            picks.push_back(pick);
        }
        EXPECT_EQ(picks, row.picks);
    }
}

// (79 + 1)^3 states fit the table, (80 + 1)^3 do not.
TEST(Recovery, WindowFitsTheTable) {
    // clang-format off
    struct Row {
        // With a window w, a read of n records has min(n, w) + 1 states, and the product of the
        // three must fit. For 512, 512, 1 a window of 511 gives 512 * 512 * 2 = 524288, which
        // fits, and 512 gives 526338, which does not. For 512, 512, 2 the limit is 417, as 418 *
        // 418 * 3 = 524172. The window stops at 512 even when the reads are empty.
        uint32_t a, b, c, expected;
    } rows[] = {
        {0, 0, 0, 512},
        {512, 512, 0, 512},
        {512, 1, 1, 512},
        {512, 512, 1, 511},
        {512, 512, 512, 79},
        {79, 79, 79, 512},
        {80, 80, 80, 79},
        {512, 512, 2, 417},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.a) + " " + std::to_string(row.b) + " " +
                     std::to_string(row.c));
        EXPECT_EQ(recovery_window(row.a, row.b, row.c), row.expected);
    }
}

}  // namespace
