/*
 * Runs normalise_tape over tapes built in memory and compares the records in place afterwards. Its
 * flag decides whether gaps snap to fixed lengths or stay as read. Checksum repair rewrites a
 * record's bytes but not its status, so callers classify again to see the result.
 */
#include "analysis/normalise.h"

#include <gtest/gtest.h>

#include "analysis/classify.h"
#include "support/test_tapes.h"

namespace {

TEST(Normalise, GapsSnapToThreeLengths) {
    const struct {
        // The pairs 999/1000 and 8000/8001 hold both sides of each limit. 70000 needs more than 16
        // bits: cut to 16 it would be 4464 and snap to 3000, not 20000.
        uint32_t before, after;
    } rows[] = {{0, 250},      {999, 250},     {1000, 3000},   {8000, 3000},
                {8001, 20000}, {65535, 20000}, {70000, 20000}, {0xFFFFFFFF, 20000}};
    auto image = new_tape();
    for (const auto& row : rows)
        add_record(*image, {1, 2, 3}, row.before);
    normalise_tape(*image, true);
    for (uint32_t i = 0; i < tape_count(*image); ++i) {
        SCOPED_TRACE(rows[i].before);
        EXPECT_EQ(image->records[i].gap, rows[i].after);
    }
}

TEST(Normalise, WithoutQuantisingEveryGapStays) {
    const uint32_t gaps[] = {0, 999, 1000, 8000, 8001, 65535, 70000};
    auto image = new_tape();
    for (uint32_t gap : gaps)
        add_record(*image, {1, 2, 3}, gap);
    normalise_tape(*image, false);
    for (uint32_t i = 0; i < tape_count(*image); ++i)
        EXPECT_EQ(image->records[i].gap, gaps[i]);
}

TEST(Normalise, StandardRecordsGetAFreshChecksumOthersDoNot) {
    auto image = new_tape();
    add_record(*image, standard_block(9, false));
    // Its checksum fails too, but at this length the bytes must come through unchanged.
    const Bytes short_bad = sealed_bytes(Bytes(40, 7), false);
    add_record(*image, short_bad);
    const Bytes std_good = standard_block(9, true);
    // Gives both records a status before normalising, so the checks below can tell a kept status
    // from a renewed one.
    classify_records(*image);
    const uint8_t short_status = image->records[1].status;

    normalise_tape(*image, true);
    EXPECT_EQ(record_bytes(image->records[0]), std_good);
    EXPECT_EQ(record_bytes(image->records[1]), short_bad);
    // Status is left for the classification that follows.
    EXPECT_EQ(image->records[0].status, REC_STD_BAD);
    classify_records(*image);
    EXPECT_EQ(image->records[0].status, REC_STD_OK);
    EXPECT_EQ(image->records[1].status, short_status);
    EXPECT_EQ(image->records[1].status, REC_UNK_BAD);
}

}  // namespace
