#include "tape/tape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/test_tapes.h"

namespace {

// End-around-carry addition one byte at a time, as the format defines it.
uint8_t stepwise_checksum(const CAS_RECORD& record) {
    if (record.length == 0) return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < record.length; ++i) {
        sum += record.data[i];
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum);
}

TEST(Tape, FreshImageIsEmpty) {
    auto image = new_tape();
    EXPECT_EQ(image->count, 0u);
    EXPECT_EQ(image->baud, 600u);
    EXPECT_STREQ(image->name, "");
    EXPECT_TRUE(image_invariants_hold(*image));
}

TEST(Tape, RecordClearZeroesEveryField) {
    CAS_RECORD record;
    std::memset(&record, 0xAB, sizeof record);
    record_clear(record);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.gap, 0u);
    EXPECT_EQ(record.length, 0u);
    for (uint8_t byte : record.data)
        ASSERT_EQ(byte, 0);
}

TEST(Tape, ChecksumWorkedValues) {
    struct ROW {
        BYTES bytes;
        uint8_t expected;
    } rows[] = {
        {{}, 0x00},
        {{0x37}, 0x00},
        {{0x55, 0x55, 0xfc, 0x00}, 0xa7},
        {{0x55, 0x55, 0xfc, 0x99}, 0xa7},
        {{0xff, 0x02, 0x00}, 0x02},
        {{0x80, 0x80, 0x00}, 0x01},
        {{0xff, 0xff, 0x00}, 0xff},
        {{0x00, 0x00, 0x00}, 0x00},
    };
    for (const ROW& row : rows) {
        auto image = new_tape();
        CAS_RECORD& record = add_record(*image, row.bytes);
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(record_checksum(record), row.expected);
    }
}

TEST(Tape, ChecksumMatchesStepwiseDefinitionOnRandomRecords) {
    std::mt19937 random(2026);
    CAS_RECORD record;
    for (int trial = 0; trial < 20000; ++trial) {
        record_clear(record);
        const int shape = trial % 4;
        record.length = shape == 0 ? random() % 4 : shape == 1 ? 132 : random() % 2049;
        for (uint32_t i = 0; i < record.length; ++i) {
            // Runs of 0x00 and 0xff find faults near the carry boundaries.
            const uint32_t pick = random() % 8;
            record.data[i] = pick == 0 ? 0 : pick == 1 ? 0xff : static_cast<uint8_t>(random());
        }
        ASSERT_EQ(record_checksum(record), stepwise_checksum(record))
            << "trial " << trial << " length " << record.length;
    }
}

TEST(Tape, RecordsEqualComparesLengthAndBytesOnly) {
    auto image = new_tape();
    const CAS_RECORD& a = add_record(*image, {1, 2, 3}, 250);
    CAS_RECORD& b = add_record(*image, {1, 2, 3}, 9999);
    b.status = REC_UNK_BAD;
    const CAS_RECORD& prefix = add_record(*image, {1, 2});
    const CAS_RECORD& other = add_record(*image, {1, 2, 4});
    const CAS_RECORD& empty1 = add_record(*image, {});
    const CAS_RECORD& empty2 = add_record(*image, {}, 7);
    EXPECT_TRUE(records_equal(a, b));
    EXPECT_FALSE(records_equal(a, prefix));
    EXPECT_FALSE(records_equal(prefix, a));
    EXPECT_FALSE(records_equal(a, other));
    EXPECT_TRUE(records_equal(empty1, empty2));
}

}  // namespace
