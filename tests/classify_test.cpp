/*
 * Checks which status classify_records gives each record of a tape, judged by its length,
 * checksum, framing errors and what follows it. Two table tests build a new tape for every row,
 * classify it and compare the statuses in tape order, so no row depends on another. The last test
 * checks that a pass leaves a record's bytes and gap as they were.
 */
#include "analysis/classify.h"

#include <gtest/gtest.h>

#include "support/test_tapes.h"

namespace {

// n is the length of the whole record, checksum included, so bad_bytes(133) is one byte longer
// than a standard record.
Bytes bad_bytes(size_t n) {
    return sealed_bytes(Bytes(n, 0x11), false);
}
Bytes good_bytes(size_t n) {
    return sealed_bytes(Bytes(n, 0x11), true);
}

// statuses needs one entry per record, in the same order, because the second pass looks them up by
// tape position.
struct ClassifyRow {
    const char* what;
    std::vector<Bytes> records;
    std::vector<uint8_t> statuses;
};

// At 132 bytes the checksum alone decides. At other lengths a right checksum gives REC_UNK_OK
// whatever follows, while a wrong one gives REC_STD_NOT_FULL if a standard record follows and
// REC_UNK_BAD if none does.
TEST(Classify, Table) {
    Bytes one_byte_changed = standard_block(1);
    // The flip comes after the block got its checksum, so the length stays 132 but the sum no
    // longer agrees.
    one_byte_changed[70] ^= 0x01;
    // clang-format off
    const std::vector<ClassifyRow> rows = {
        {"132 bytes, right checksum", {standard_block(1)}, {REC_STD_OK}},
        {"132 bytes, wrong checksum", {standard_block(1, false)}, {REC_STD_BAD}},
        {"132 bytes, one inner byte changed", {one_byte_changed}, {REC_STD_BAD}},
        {"cut-off record before a standard one", {standard_block(1), bad_bytes(40), standard_block(2)}, {REC_STD_OK, REC_STD_NOT_FULL, REC_STD_OK}},
        {"bad record after the last standard one", {standard_block(1), standard_block(2), bad_bytes(40)}, {REC_STD_OK, REC_STD_OK, REC_UNK_BAD}},
        {"a bad standard record also counts as one that follows", {bad_bytes(40), standard_block(2, false)}, {REC_STD_NOT_FULL, REC_STD_BAD}},
        {"length 1, byte 0", {{0x00}}, {REC_UNK_OK}},
        {"length 1, another byte", {{0x42}}, {REC_UNK_BAD}},
        {"length 1, another byte, standard after", {{0x42}, standard_block(3)}, {REC_STD_NOT_FULL, REC_STD_OK}},
        {"length 0", {{}}, {REC_UNK_OK}},
        {"good short record before a standard one stays 4", {good_bytes(40), standard_block(3)}, {REC_UNK_OK, REC_STD_OK}},
        {"131 and 133 bytes are not standard", {good_bytes(131), bad_bytes(133)}, {REC_UNK_OK, REC_UNK_BAD}},
    };
    // clang-format on
    for (const ClassifyRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        for (const Bytes& bytes : row.records)
            add_record(*image, bytes);
        classify_records(*image);
        std::vector<uint8_t> statuses;
        for (uint32_t i = 0; i < tape_count(*image); ++i)
            statuses.push_back(image->records[i].status);
        // Comparing whole vectors also catches a tape with too many or too few records.
        EXPECT_EQ(statuses, row.statuses);
        // A second pass starts from the statuses of the first and must agree with it.
        classify_records(*image);
        for (uint32_t i = 0; i < tape_count(*image); ++i)
            EXPECT_EQ(image->records[i].status, row.statuses[i]);
    }
}

// A record decoded from a recording with a byte whose framing failed is damaged whatever its
// checksum says; one with none is judged by its checksum as any other.
TEST(Classify, AFramingErrorMakesARecordDamaged) {
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        // One count per record, in step with records; 65535 is the largest a uint16_t holds.
        std::vector<uint16_t> framing_errors;
        std::vector<uint8_t> statuses;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"132 bytes, right checksum, no framing error", {standard_block(1)}, {0}, {REC_STD_OK}},
        {"132 bytes, right checksum, a framing error", {standard_block(1)}, {1}, {REC_STD_BAD}},
        {"132 bytes, wrong checksum, framing errors", {standard_block(1, false)}, {9}, {REC_STD_BAD}},
        {"40 bytes, right checksum, a framing error", {good_bytes(40)}, {1}, {REC_UNK_BAD}},
        {"40 bytes, right checksum, a framing error, a standard one after", {good_bytes(40), standard_block(2)}, {1, 0}, {REC_STD_NOT_FULL, REC_STD_OK}},
        {"a damaged standard one still counts as one that follows", {good_bytes(40), standard_block(2)}, {1, 2}, {REC_STD_NOT_FULL, REC_STD_BAD}},
        {"the most a record can hold", {good_bytes(3)}, {65535}, {REC_UNK_BAD}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        // The counts must be in place before classify_records runs. With count 1, good_bytes(40)
        // before a standard block becomes REC_STD_NOT_FULL; with 0 it would be REC_UNK_OK.
        for (size_t i = 0; i < row.records.size(); ++i)
            add_record(*image, row.records[i]).framing_errors = row.framing_errors[i];
        classify_records(*image);
        std::vector<uint8_t> statuses;
        for (uint32_t i = 0; i < tape_count(*image); ++i) {
            statuses.push_back(image->records[i].status);
            // Classifying reads the count but must not reset or change it.
            EXPECT_EQ(image->records[i].framing_errors, row.framing_errors[i]);
        }
        EXPECT_EQ(statuses, row.statuses);
    }
}

TEST(Classify, ChangesOnlyTheStatus) {
    auto image = new_tape("X");
    add_record(*image, standard_block(5, false), 1234);
    // This copy is taken before the pass, on a block with a wrong checksum, so any attempt to mend
    // the bytes would show.
    const Bytes before = record_bytes(image->records[0]);
    classify_records(*image);
    EXPECT_EQ(record_bytes(image->records[0]), before);
    EXPECT_EQ(image->records[0].gap, 1234u);
    EXPECT_TRUE(image_invariants_hold(*image));
}

}  // namespace
