/*
 * Checks the tape image as a container of records that share its storage, and the arithmetic done
 * on record bytes. The container tests add, copy, drop or cut short records and often finish with
 * image_invariants_hold on the whole image; some first leave old bytes behind with a dropped
 * record, because reused storage is where stale data would show. The checksum tests hold the tape
 * code's sums against slow byte-at-a-time references defined here and against tables of fixed
 * values. Random input comes from fixed seeds, so a failure can be repeated.
 */
#include "tape/tape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "support/test_tapes.h"

namespace {

// End-around-carry addition one byte at a time, as the format defines it.
uint8_t stepwise_checksum(const TapeRecord& record) {
    // The last byte is the checksum's own place and is left out of the sum, so a record of one
    // byte gives 0 just as an empty one does.
    if (record.length == 0) return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < record.length; ++i) {
        sum += record.data[i];
        // The carry out of the low eight bits is added back in: 0xff + 0x02 is 257, which becomes
        // 1 + 1 = 2. One fold is enough, since the largest sum, 255 + 255 = 510, becomes 255. A
        // sum of exactly 255 stays as it is and does not turn into 0.
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum);
}

TEST(Tape, FreshImageIsEmpty) {
    auto image = new_tape();
    EXPECT_EQ(tape_count(*image), 0u);
    EXPECT_EQ(image->baud, 600u);
    EXPECT_STREQ(image->name, "");
    EXPECT_TRUE(image_invariants_hold(*image));
}

TEST(Tape, AddedRecordsAreZeroedAndKeepTheirBytesAsTheImageGrows) {
    auto image = new_tape();
    TapeRecord* first = tape_add_record(*image, 5, 7, 820);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(record_bytes(*first), Bytes(5, 0));
    EXPECT_EQ(first->gap, 7u);
    EXPECT_EQ(first->baud, 820u);
    EXPECT_EQ(first->status, REC_NONE);
    first->data[0] = 0x42;
    // Enough records, of every size, to need many blocks and a vector that moves.
    for (uint32_t i = 1; i < 3000; ++i)
        add_record(*image, Bytes(i % 7 == 0 ? 70000 % MAX_RECORD_DATA : i % 300, uint8_t(i)));
    // Read through the image and not through first, which may point at a record's old place once
    // the vector has grown.
    EXPECT_EQ(image->records[0].data[0], 0x42);
    // The same formula as in the loop above: each seventh record has 70000 % 65535 = 4465 bytes,
    // the others 0 to 299, all filled with the low byte of the record's number.
    for (uint32_t i = 1; i < 3000; ++i) {
        const TapeRecord& record = image->records[i];
        ASSERT_EQ(record_bytes(record),
                  Bytes(i % 7 == 0 ? 70000 % MAX_RECORD_DATA : i % 300, uint8_t(i)))
            << i;
    }
    EXPECT_TRUE(image_invariants_hold(*image));
}

TEST(Tape, LimitsOfAnImage) {
    auto image = new_tape();
    EXPECT_TRUE(tape_fits(*image, MAX_RECORD_DATA));
    EXPECT_FALSE(tape_fits(*image, MAX_RECORD_DATA + 1));
    EXPECT_EQ(tape_add_record(*image, MAX_RECORD_DATA + 1, 0, 600), nullptr);
    // 8 MiB of record data: 128 records of 65535 bytes and one of 128.
    for (int i = 0; i < 128; ++i)
        ASSERT_NE(tape_add_record(*image, MAX_RECORD_DATA, 0, 600), nullptr);
    // 128 records of 65535 bytes take 8388480 of the 8388608 bytes allowed, which leaves exactly
    // 128.
    EXPECT_TRUE(tape_fits(*image, 128));
    EXPECT_FALSE(tape_fits(*image, 129));
    // A refusal has to leave the image as it was: the 128 bytes still fit on the next line, and
    // the count comes to 129 although two other records were asked for.
    EXPECT_EQ(tape_add_record(*image, 129, 0, 600), nullptr);
    ASSERT_NE(tape_add_record(*image, 128, 0, 600), nullptr);
    EXPECT_EQ(image->data_size, MAX_IMAGE_DATA);
    // An image full of data still takes an empty record, because the limits on bytes and on
    // records are separate.
    EXPECT_TRUE(tape_fits(*image, 0));
    EXPECT_EQ(tape_count(*image), 129u);
    EXPECT_TRUE(image_invariants_hold(*image));

    // Empty records use up no data, so here only the limit on their number can refuse one.
    auto many = new_tape();
    for (uint32_t i = 0; i < MAX_RECORDS; ++i)
        ASSERT_NE(tape_add_record(*many, 0, 0, 600), nullptr);
    EXPECT_FALSE(tape_fits(*many, 0));
    EXPECT_EQ(tape_add_record(*many, 0, 0, 600), nullptr);
    EXPECT_EQ(tape_count(*many), MAX_RECORDS);
}

TEST(Tape, DropLastGivesItsBytesBack) {
    auto image = new_tape();
    add_record(*image, {1, 2, 3});
    add_record(*image, {4, 5});
    tape_drop_last(*image);
    EXPECT_EQ(tape_count(*image), 1u);
    EXPECT_EQ(image->data_size, 3u);
    add_record(*image, {6, 7});
    // Records lie back to back, so the new one starts right after the first one's three bytes. Had
    // the dropped record kept its two bytes, it would start at 5.
    EXPECT_EQ(image->records[1].data, image->records[0].data + 3);
    EXPECT_EQ(record_bytes(image->records[0]), Bytes({1, 2, 3}));
    EXPECT_TRUE(image_invariants_hold(*image));
}

TEST(Tape, CopyRecordTakesEveryFieldIntoStorageOfItsOwn) {
    auto from = new_tape();
    // Gap, baud, status and framing errors all get values that a new record would not have by
    // default, so a field left out of the copy shows.
    TapeRecord& original = add_record(*from, {9, 8, 7}, 3000, 3995);
    original.status = REC_UNK_BAD;
    original.framing_errors = 2;
    auto to = new_tape();
    TapeRecord* copy = tape_copy_record(*to, from->records[0]);
    ASSERT_NE(copy, nullptr);
    // The copy must not share bytes with the source image, which may be changed or destroyed
    // first.
    EXPECT_NE(copy->data, from->records[0].data);
    EXPECT_EQ(record_bytes(*copy), Bytes({9, 8, 7}));
    EXPECT_EQ(copy->gap, 3000u);
    EXPECT_EQ(copy->baud, 3995u);
    EXPECT_EQ(copy->status, REC_UNK_BAD);
    EXPECT_EQ(copy->framing_errors, 2u);
    // PAST_END_RECORD can be copied like any other record and adds an empty one. It is read back
    // through the image, since adding it may have moved the earlier records.
    EXPECT_NE(tape_copy_record(*to, PAST_END_RECORD), nullptr);
    EXPECT_EQ(to->records[1].length, 0u);
    EXPECT_EQ(to->records[1].framing_errors, 0u);
    // A record made anew has none.
    EXPECT_EQ(tape_add_record(*to, 4, 0, 600)->framing_errors, 0u);
}

TEST(Tape, EndReadRecordKeepsOrDropsARecordCutShort) {
    // The outcome depends on got against length: equal is complete, even at 0 of 0; short with at
    // least one byte is kept; short with none is dropped.
    struct Row {
        uint32_t length, got;
        ReadEnd end;
        uint32_t count;
    } rows[] = {
        {4, 4, RECORD_COMPLETE, 1},
        {0, 0, RECORD_COMPLETE, 1},
        {4, 1, RECORD_CUT_KEPT, 1},
        {4, 0, RECORD_CUT_DROPPED, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + " " + std::to_string(row.got));
        auto image = new_tape();
        TapeRecord* record = tape_add_record(*image, row.length, 0, 600);
        for (uint32_t i = 0; i < row.got; ++i)
            record->data[i] = 0xee;
        EXPECT_EQ(end_read_record(*image, row.got), row.end);
        EXPECT_EQ(tape_count(*image), row.count);
        // A kept record keeps its announced length of 4. The three bytes that never came are
        // zeros, and the record is not shortened to the one that did.
        if (row.end == RECORD_CUT_KEPT) {
            EXPECT_EQ(record_bytes(image->records[0]), Bytes({0xee, 0, 0, 0}));
        }
        EXPECT_TRUE(image_invariants_hold(*image));
    }
}

TEST(Tape, EndReadRecordZeroesOnlyWhatTheInputDidNotFill) {
    // A record added unfilled holds whatever its storage held: here bytes given back by a
    // record dropped before it.
    // clang-format off
    struct Row {
        uint32_t length, got;
        Bytes expected;
    } rows[] = {
        {4, 4, {0x11, 0x11, 0x11, 0x11}},
        {4, 1, {0x11, 0, 0, 0}},
        {4, 3, {0x11, 0x11, 0x11, 0}},
        {200, 199, Bytes(199, 0x11) + Bytes{0}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + " " + std::to_string(row.got));
        auto image = new_tape();
        // Leaves 300 bytes of 0xee in the storage and remembers where they start, so that the next
        // record can be shown to lie on them.
        const uint8_t* storage = add_record(*image, Bytes(300, 0xee)).data;
        tape_drop_last(*image);
        TapeRecord* record = tape_add_unfilled_record(*image, row.length, 7, 820);
        ASSERT_NE(record, nullptr);
        // If the new record lay elsewhere, the checks on leftover bytes below would prove nothing.
        ASSERT_EQ(record->data, storage);
        // Adding a record unfilled clears nothing. That is why end_read_record has to be called
        // once the input has been read.
        EXPECT_EQ(record_bytes(*record), Bytes(row.length, 0xee));
        for (uint32_t i = 0; i < row.got; ++i)
            record->data[i] = 0x11;
        // No row here has a got of 0, so a short read is kept and never dropped.
        EXPECT_EQ(end_read_record(*image, row.got),
                  row.got == row.length ? RECORD_COMPLETE : RECORD_CUT_KEPT);
        ASSERT_EQ(tape_count(*image), 1u);
        // The bytes from got onwards must be zero and no longer 0xee, and those before it
        // untouched. At 199 of 200 that is a single byte.
        EXPECT_EQ(record_bytes(image->records[0]), row.expected);
        EXPECT_EQ(image->records[0].gap, 7u);
        EXPECT_EQ(image->records[0].baud, 820u);
        EXPECT_TRUE(image_invariants_hold(*image));
    }
}

TEST(Tape, CopyRecordTakesTheBytesOverStorageThatHeldOthers) {
    auto from = new_tape();
    add_record(*from, {1, 2, 3, 4, 5});
    auto to = new_tape();
    // The next record reuses these 64 bytes of 0xee, so a byte that the copy failed to write would
    // show up as 0xee.
    add_record(*to, Bytes(64, 0xee));
    tape_drop_last(*to);
    TapeRecord* copy = tape_copy_record(*to, from->records[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(record_bytes(*copy), Bytes({1, 2, 3, 4, 5}));
}

// End-around-carry addition one byte at a time over a range.
uint8_t stepwise_sum(const uint8_t* bytes, size_t count) {
    // Takes in the whole range, where stepwise_checksum leaves out the last byte.
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum);
}

TEST(Tape, EndAroundSumBothWaysOnEveryLengthAndAlignment) {
    std::mt19937 random(16);
    Bytes buffer(1200);
    for (int fill = 0; fill < 4; ++fill) {
        // Random bytes, all 0xff (the largest sums), runs of 0x00 and 0xff, all 0x00.
        for (uint8_t& byte : buffer) {
            // Drawn for every byte but used only in the third fill, where a quarter of the draws
            // give 0x00, a quarter 0xff and the rest a random byte.
            const uint32_t pick = random() % 4;
            byte = fill == 0   ? static_cast<uint8_t>(random())
                   : fill == 1 ? 0xff
                   : fill == 2 ? (pick == 0   ? 0
                                  : pick == 1 ? 0xff
                                              : static_cast<uint8_t>(random()))
                               : 0;
        }
        for (size_t offset = 0; offset < 16; ++offset) {
            // The offsets shift the start through sixteen neighbouring addresses. Lengths go up to
            // 1200 at offset 0 and up to 300 at the others.
            for (size_t count = 0; count <= (offset == 0 ? buffer.size() : 300); ++count) {
                // The bytes end where their memory ends, so that a read past them is seen.
                std::unique_ptr<uint8_t[]> exact(new uint8_t[offset + count]);
                uint8_t* bytes = exact.get() + offset;
                std::copy(buffer.begin(), buffer.begin() + static_cast<long>(count), bytes);
                const uint8_t expected = stepwise_sum(bytes, count);
                ASSERT_EQ(end_around_sum(bytes, count), expected)
                    << "fill " << fill << " offset " << offset << " count " << count;
                ASSERT_EQ(end_around_sum_plain(bytes, count), expected)
                    << "fill " << fill << " offset " << offset << " count " << count;
            }
        }
    }
    // Far longer than any record: the sums must not wrap.
    Bytes big(size_t{40} << 20, 0xff);
    // These 41943040 bytes add up to 10695475200, more than 32 bits hold. The total is a multiple
    // of 255 other than zero, so it folds to 0xff.
    EXPECT_EQ(end_around_sum(big.data(), big.size()), 0xff);
    EXPECT_EQ(end_around_sum_plain(big.data(), big.size()), 0xff);
    // The total is now one below a multiple of 255, which folds to 0xfe, so a single byte far
    // inside the range still counts.
    big[12345] = 0xfe;
    EXPECT_EQ(end_around_sum(big.data(), big.size()), 0xfe);
    EXPECT_EQ(end_around_sum_plain(big.data(), big.size()), 0xfe);
    // A null pointer is allowed when the count is 0.
    EXPECT_EQ(end_around_sum(nullptr, 0), 0);
}

TEST(Tape, ChecksumWorkedValues) {
    // 0x55 + 0x55 + 0xfc is 422, which folds to 166 + 1 = 0xa7. It comes out the same with 0x00 or
    // 0x99 last, as the last byte is not summed. 0x80 + 0x80 is 256 and gives 1, not 0; a result
    // of 0 needs all the summed bytes to be zero.
    struct Row {
        Bytes bytes;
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
    for (const Row& row : rows) {
        auto image = new_tape();
        TapeRecord& record = add_record(*image, row.bytes);
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(record_checksum(record), row.expected);
    }
}

// What the decoder checks a record by, bytes alone: the last byte against the others' sum; no
// bytes hold no sum.
TEST(Tape, StandardChecksumOfBytes) {
    // A single byte is compared with the sum of nothing, which is 0, so 0x00 passes and 0x01
    // fails.
    struct Row {
        Bytes bytes;
        bool ok;
    } rows[] = {
        // clang-format off
        {{}, false},
        {{0x00}, true},
        {{0x01}, false},
        {{0x55, 0x55, 0xfc, 0xa7}, true},
        {{0x55, 0x55, 0xfc, 0xa6}, false},
        {{0xff, 0x02, 0x02}, true},
        {{0xff, 0xff, 0xff}, true},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(standard_checksum_ok(row.bytes.data(), row.bytes.size()), row.ok);
    }
}

TEST(Tape, StandardControlBytes) {
    // An int, because a uint8_t counter would wrap from 255 to 0 and never end the loop.
    for (int c = 0; c < 256; ++c) {
        const bool standard = c == 0xFC || c == 0xFA || c == 0xFE;
        EXPECT_EQ(is_standard_control(static_cast<uint8_t>(c)), standard) << c;
    }
}

TEST(Tape, ChecksumMatchesStepwiseDefinitionOnRandomRecords) {
    std::mt19937 random(2026);
    for (int trial = 0; trial < 20000; ++trial) {
        auto image = new_tape();
        const int shape = trial % 4;
        // By trial number, lengths run from 0 to 3, then the 132 of a standard block, then twice
        // from 0 to 2048.
        Bytes bytes(shape == 0 ? random() % 4 : shape == 1 ? 132 : random() % 2049);
        // Twenty of the trials are stretched to nearly the longest record, 65236 to 65535 bytes.
        if (trial % 1000 == 999) bytes.resize(MAX_RECORD_DATA - random() % 300);
        for (uint8_t& byte : bytes) {
            // Runs of 0x00 and 0xff find faults near the carry boundaries.
            const uint32_t pick = random() % 8;
            byte = pick == 0 ? 0 : pick == 1 ? 0xff : static_cast<uint8_t>(random());
        }
        const TapeRecord& record = add_record(*image, bytes);
        ASSERT_EQ(record_checksum(record), stepwise_checksum(record))
            << "trial " << trial << " length " << record.length;
    }
}

TEST(Tape, RecordsEqualComparesLengthAndBytesOnly) {
    auto image = new_tape();
    add_record(*image, {1, 2, 3}, 250);
    add_record(*image, {1, 2, 3}, 9999, 3995).status = REC_UNK_BAD;
    add_record(*image, {1, 2});
    add_record(*image, {1, 2, 4});
    add_record(*image, {});
    add_record(*image, {}, 7);
    // Taken only after the last record has been added, since an earlier reference could be left
    // pointing at a moved record.
    const TapeRecord &a = image->records[0], &b = image->records[1], &prefix = image->records[2],
                     &other = image->records[3], &empty1 = image->records[4],
                     &empty2 = image->records[5];
    EXPECT_TRUE(records_equal(empty1, PAST_END_RECORD));
    EXPECT_TRUE(records_equal(a, b));
    // The first two bytes agree, so only the length tells these apart. Both orders are tried, so
    // that neither side's length alone can decide.
    EXPECT_FALSE(records_equal(a, prefix));
    EXPECT_FALSE(records_equal(prefix, a));
    EXPECT_FALSE(records_equal(a, other));
    EXPECT_TRUE(records_equal(empty1, empty2));
}

}  // namespace
