#include "analysis/classify.h"

#include <gtest/gtest.h>

#include "support/test_tapes.h"

namespace {

BYTES bad_bytes(size_t n) {
    return sealed_bytes(BYTES(n, 0x11), false);
}
BYTES good_bytes(size_t n) {
    return sealed_bytes(BYTES(n, 0x11), true);
}

struct CLASSIFY_ROW {
    const char* what;
    std::vector<BYTES> records;
    std::vector<uint8_t> statuses;
};

TEST(Classify, Table) {
    BYTES one_byte_changed = standard_block(1);
    one_byte_changed[70] ^= 0x01;
    const std::vector<CLASSIFY_ROW> rows = {
        {"132 bytes, right checksum", {standard_block(1)}, {REC_STD_OK}},
        {"132 bytes, wrong checksum", {standard_block(1, false)}, {REC_STD_BAD}},
        {"132 bytes, one inner byte changed", {one_byte_changed}, {REC_STD_BAD}},
        {"cut-off record before a standard one",
         {standard_block(1), bad_bytes(40), standard_block(2)},
         {REC_STD_OK, REC_STD_NOT_FULL, REC_STD_OK}},
        {"bad record after the last standard one",
         {standard_block(1), standard_block(2), bad_bytes(40)},
         {REC_STD_OK, REC_STD_OK, REC_UNK_BAD}},
        {"a bad standard record also counts as one that follows",
         {bad_bytes(40), standard_block(2, false)},
         {REC_STD_NOT_FULL, REC_STD_BAD}},
        {"length 1, byte 0", {{0x00}}, {REC_UNK_OK}},
        {"length 1, another byte", {{0x42}}, {REC_UNK_BAD}},
        {"length 1, another byte, standard after",
         {{0x42}, standard_block(3)},
         {REC_STD_NOT_FULL, REC_STD_OK}},
        {"length 0", {{}}, {REC_UNK_OK}},
        {"good short record before a standard one stays 4",
         {good_bytes(40), standard_block(3)},
         {REC_UNK_OK, REC_STD_OK}},
        {"131 and 133 bytes are not standard",
         {good_bytes(131), bad_bytes(133)},
         {REC_UNK_OK, REC_UNK_BAD}},
    };
    for (const CLASSIFY_ROW& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        for (const BYTES& bytes : row.records)
            add_record(*image, bytes);
        classify_records(*image);
        std::vector<uint8_t> statuses;
        for (uint32_t i = 0; i < tape_count(*image); ++i)
            statuses.push_back(image->records[i].status);
        EXPECT_EQ(statuses, row.statuses);
        // A second pass starts from the statuses of the first and must agree with it.
        classify_records(*image);
        for (uint32_t i = 0; i < tape_count(*image); ++i)
            EXPECT_EQ(image->records[i].status, row.statuses[i]);
    }
}

TEST(Classify, LeavesEverythingButStatusAndSlotsPastCount) {
    auto image = new_tape("X");
    add_record(*image, standard_block(5, false), 1234);
    const BYTES before = record_bytes(image->records[0]);
    classify_records(*image);
    EXPECT_EQ(record_bytes(image->records[0]), before);
    EXPECT_EQ(image->records[0].gap, 1234u);
    EXPECT_TRUE(image_invariants_hold(*image));
}

}  // namespace
