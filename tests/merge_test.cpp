#include "analysis/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/classify.h"
#include "app/merge_log.h"
#include "support/test_tapes.h"
#include "tape/cas_file.h"
#include "tape/tape.h"

namespace {

// Each read's gaps tell which read an output record was copied from.
constexpr uint32_t GAP_A = 100;
constexpr uint32_t GAP_B = 200;
constexpr uint32_t GAP_C = 300;

using ReadRecords = std::vector<Bytes>;

Bytes good(uint32_t n) {
    return standard_block(n);
}

// One byte changed, the checksum left alone.
Bytes changed(Bytes bytes, uint32_t at, uint8_t mask) {
    bytes[at] ^= mask;
    return bytes;
}

// A copy cut short.
Bytes cut_to(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes with_byte(Bytes bytes, uint32_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Status 2.
Bytes damaged(uint32_t n, uint32_t at, uint8_t mask) {
    return changed(good(n), at, mask);
}

constexpr size_t LONG_LENGTH = 2048;

Bytes short_bytes(uint32_t n, size_t length, bool sealed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(n * 31 + i * 7 + 1);
    // n itself up front keeps records of different n apart.
    if (length > 2) {
        bytes[0] = static_cast<uint8_t>(n);
        bytes[1] = static_cast<uint8_t>(n >> 8);
    }
    return sealed_bytes(bytes, sealed);
}

// Not 132 bytes, checksum agrees: status 4.
Bytes short_good(uint32_t n, size_t length = 10) {
    return short_bytes(n, length, true);
}

// Not 132 bytes, checksum differs: status 3 with a 132-byte record later on its tape, else 5.
Bytes short_bad(uint32_t n, size_t length = 20) {
    return short_bytes(n, length, false);
}

ReadRecords tape_of(uint32_t from, uint32_t to) {
    ReadRecords read;
    for (uint32_t n = from; n < to; ++n)
        read.push_back(good(n));
    return read;
}

ReadRecords without(ReadRecords read, std::vector<size_t> positions) {
    std::sort(positions.rbegin(), positions.rend());
    for (size_t at : positions)
        read.erase(read.begin() + static_cast<long>(at));
    return read;
}

ReadRecords concat(std::vector<ReadRecords> parts) {
    ReadRecords read;
    for (const ReadRecords& part : parts)
        read.insert(read.end(), part.begin(), part.end());
    return read;
}

struct OutRecord {
    Bytes bytes;
    uint32_t gap;
};
using Outs = std::vector<OutRecord>;

Outs outs_of(const ReadRecords& records, uint32_t gap) {
    Outs outs;
    for (const Bytes& bytes : records)
        outs.push_back({bytes, gap});
    return outs;
}

Outs concat(std::vector<Outs> parts) {
    Outs outs;
    for (const Outs& part : parts)
        outs.insert(outs.end(), part.begin(), part.end());
    return outs;
}

std::string line(uint32_t slot, const char* status, const char* word) {
    return "Record:" + std::to_string(slot) + " Status:" + status + " Out:" + word + "\n";
}

std::string perfect(uint32_t from, uint32_t to) {
    std::string lines;
    for (uint32_t slot = from; slot < to; ++slot)
        lines += line(slot, "111", "perfect");
    return lines;
}

std::string sync(uint32_t a, uint32_t b, uint32_t c) {
    return "Synchronize " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
           "\n";
}

std::unique_ptr<TapeImage> classified(const ReadRecords& records, const char* name, uint32_t gap) {
    std::unique_ptr<TapeImage> image = new_tape(name);
    for (const Bytes& bytes : records)
        add_record(*image, bytes, gap);
    classify_records(*image);
    return image;
}

struct Merged {
    std::string log;
    std::unique_ptr<TapeImage> out;
    MergeResult result;
    std::vector<bool> framing;  // of each record decision
};

// Every merge starts from a workspace of its own, so no case sees what an earlier one left.
Merged merge_images(const TapeImage& read_a, const TapeImage& read_b, const TapeImage& read_c) {
    Merged merged{"", new_tape(), {}, {}};
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    std::ostringstream log;
    merged.result =
        merge_tapes(read_a, read_b, read_c, *merged.out, *work, [&](const MergeDecision& d) {
            log_decision(log, d);
            if (d.kind == DECISION_RECORD) merged.framing.push_back(d.framing);
        });
    merged.log = log.str() + "\n";
    return merged;
}

Merged merge_reads(const ReadRecords& a, const ReadRecords& b, const ReadRecords& c) {
    auto read_a = classified(a, "first", GAP_A);
    auto read_b = classified(b, "second", GAP_B);
    auto read_c = classified(c, "third", GAP_C);
    return merge_images(*read_a, *read_b, *read_c);
}

void expect_output(const TapeImage& out, const Outs& expected) {
    EXPECT_TRUE(image_invariants_hold(out));
    EXPECT_STREQ(out.name, "first");
    EXPECT_EQ(out.baud, DEFAULT_BAUD);
    ASSERT_EQ(tape_count(out), expected.size());
    for (uint32_t i = 0; i < tape_count(out); ++i) {
        SCOPED_TRACE("output record " + std::to_string(i));
        EXPECT_EQ(record_bytes(out.records[i]), expected[i].bytes);
        EXPECT_EQ(out.records[i].gap, expected[i].gap);
    }
}

struct MergeRow {
    const char* what;
    ReadRecords a, b, c;
    std::string log;
    Outs out;
};

void check_cases(const std::vector<MergeRow>& cases) {
    for (const MergeRow& row : cases) {
        SCOPED_TRACE(row.what);
        const Merged merged = merge_reads(row.a, row.b, row.c);
        EXPECT_EQ(merged.log, row.log);
        expect_output(*merged.out, row.out);
    }
}

Bytes resealed_with(const Bytes& bytes, uint32_t at, uint8_t mask) {
    return sealed_bytes(changed(bytes, at, mask), true);
}

TEST(Merge, EachCaseLogsItsWordAndWritesItsRecord) {
    const Bytes s1 = good(1);
    const Bytes s2 = good(2);
    const Bytes u1 = short_good(1);
    const Bytes u6 = short_good(4, 6);
    check_cases({
        {"perfect, G = 1",
         {s1, s2},
         {s1, s2},
         {s1, s2},
         line(0, "111", "perfect") + line(1, "111", "perfect") + "\n",
         {{s1, GAP_A}, {s2, GAP_A}}},
        {"perfect, G = 4", {u1}, {u1}, {u1}, line(0, "444", "perfect") + "\n", {{u1, GAP_A}}},
        {"good: A bad",
         {damaged(1, 10, 1)},
         {s1},
         {s1},
         line(0, "211", "good") + "\n",
         {{s1, GAP_B}}},
        {"good: B bad",
         {s1},
         {damaged(1, 10, 1)},
         {s1},
         line(0, "121", "good") + "\n",
         {{s1, GAP_A}}},
        {"good: C bad",
         {s1},
         {s1},
         {damaged(1, 10, 1)},
         line(0, "112", "good") + "\n",
         {{s1, GAP_A}}},
        {"good, G = 4", {short_bad(1)}, {u1}, {u1}, line(0, "544", "good") + "\n", {{u1, GAP_B}}},
        {"good: the odd one out is good of the other kind",
         {u1},
         {s1},
         {s1},
         line(0, "411", "good") + "\n",
         {{s1, GAP_B}}},
        {"lucky1",
         {s1},
         {damaged(1, 10, 1)},
         {damaged(1, 20, 2)},
         line(0, "122", "lucky1") + "\n",
         {{s1, GAP_A}}},
        {"lucky2",
         {damaged(1, 10, 1)},
         {s1},
         {damaged(1, 20, 2)},
         line(0, "212", "lucky2") + "\n",
         {{s1, GAP_B}}},
        {"lucky3",
         {damaged(1, 10, 1)},
         {damaged(1, 20, 2)},
         {s1},
         line(0, "221", "lucky3") + "\n",
         {{s1, GAP_C}}},
        {"lucky1, G = 4",
         {u1},
         {short_bad(1)},
         {short_bad(2)},
         line(0, "455", "lucky1") + "\n",
         {{u1, GAP_A}}},
        {"repair: every byte has two agreeing reads",
         {damaged(1, 10, 0x01)},
         {damaged(1, 20, 0x02)},
         {damaged(1, 30, 0x04)},
         line(0, "222", "repair") + "\n",
         {{s1, GAP_A}}},
        {"lost: one byte differs in all three",
         {damaged(1, 10, 0x03)},
         {damaged(1, 10, 0x05)},
         {damaged(1, 10, 0x06)},
         line(0, "222", "lost") + "\n",
         {{resealed_with(s1, 10, 0x07), GAP_A}}},
        // A record of another length keeps its last byte to the vote: it need not be a
        // checksum.
        {"one-byte records of status 5: their only byte differs in all three",
         {{0x11}},
         {{0x22}},
         {{0x33}},
         line(0, "555", "lost") + "\n",
         {{{byte_majority(0x11, 0x22, 0x33)}, GAP_A}}},
        {"repair of another length: the last byte of two reads taken",
         {changed(u6, 5, 0x01)},
         {changed(u6, 0, 0x20)},
         {changed(u6, 1, 0x40)},
         line(0, "555", "repair") + "\n",
         {{u6, GAP_A}}},
        {"repair of another length: the last byte left as the three reads hold it",
         {changed(short_bad(3), 0, 0x10)},
         {changed(short_bad(3), 1, 0x20)},
         {changed(short_bad(3), 2, 0x40)},
         line(0, "555", "repair") + "\n",
         {{short_bad(3), GAP_A}}},
        {"lost at the last byte of another length",
         {changed(u6, 5, 0x01)},
         {changed(u6, 5, 0x02)},
         {changed(u6, 5, 0x04)},
         line(0, "555", "lost") + "\n",
         {{with_byte(u6, 5, byte_majority(u6[5] ^ 1, u6[5] ^ 2, u6[5] ^ 4)), GAP_A}}},
        {"repair of status-5 records of one length, a different byte damaged in each",
         {changed(u6, 0, 0x10)},
         {changed(u6, 1, 0x20)},
         {changed(u6, 2, 0x40)},
         line(0, "555", "repair") + "\n",
         {{u6, GAP_A}}},
        {"imposible: lengths differ",
         {short_bad(1, 3)},
         {short_bad(1, 4)},
         {short_bad(1, 3)},
         line(0, "555", "imposible") + "\n",
         {{short_bad(1, 3), GAP_A}}},
        // Three damaged copies alike are a unanimous vote, whatever their statuses.
        {"status 3 in all three, alike: written as read",
         {short_bad(9), s2},
         {short_bad(9), s2},
         {short_bad(9), s2},
         line(0, "333", "repair") + line(1, "111", "perfect") + "\n",
         {{short_bad(9), GAP_A}, {s2, GAP_A}}},
        {"statuses 3, 5 and 5, alike: written as read",
         {s2, short_bad(9), s2},
         {s2, short_bad(9)},
         {s2, short_bad(9)},
         line(0, "111", "perfect") + line(1, "355", "repair") + "\n",
         {{s2, GAP_A}, {short_bad(9), GAP_A}}},
        // Rule f: a 3 says only that its read holds a block later on.
        {"statuses 3, 5 and 5, of one length, damaged copies of each other: repaired",
         {s2, changed(short_bad(9), 4, 1), s2},
         {s2, short_bad(9)},
         {s2, changed(short_bad(9), 6, 2)},
         line(0, "111", "perfect") + line(1, "355", "repair") + "\n",
         {{s2, GAP_A}, {short_bad(9), GAP_A}}},
        {"statuses 5, 3 and 5, of one length, one no damaged copy of the others: resynchronised",
         {s2, short_bad(9)},
         {s2, changed(changed(changed(short_bad(9), 1, 1), 2, 1), 3, 1), s2},
         {s2, changed(changed(changed(short_bad(9), 4, 1), 5, 1), 6, 1)},
         line(0, "111", "perfect") + sync(2, 2, 2) + "\n",
         {{s2, GAP_A}}},
        {"statuses 3, 2 and 2, the first cut short: imposible, the second read's copy taken",
         {s2, cut_to(damaged(1, 5, 1), 9), s2},
         {s2, damaged(1, 20, 1)},
         {s2, damaged(1, 30, 1)},
         line(0, "111", "perfect") + line(1, "322", "imposible") + "\n",
         {{s2, GAP_A}, {damaged(1, 20, 1), GAP_B}}},
        {"statuses 2, 5 and 5, the first a block's length cut from the others: imposible",
         {s2, cut_to(short_bad(9, 147), 132)},
         {s2, changed(short_bad(9, 147), 140, 1)},
         {s2, changed(short_bad(9, 147), 141, 1)},
         line(0, "111", "perfect") + line(1, "255", "imposible") + "\n",
         {{s2, GAP_A}, {changed(short_bad(9, 147), 140, 1), GAP_B}}},
        {"status 3 in all three, of one length, not alike: resynchronised",
         {short_bad(9), s2},
         {changed(short_bad(9), 4, 1), s2},
         {short_bad(9), s2},
         sync(1, 1, 1) + line(0, "111", "perfect") + "\n",
         {{s2, GAP_A}}},
        {"status 3 in all three, the first two alike: resynchronised",
         {short_bad(9), s2},
         {short_bad(9), s2},
         {changed(short_bad(9), 4, 1), s2},
         sync(1, 1, 1) + line(0, "111", "perfect") + "\n",
         {{s2, GAP_A}}},
        // The odd record out is held by one read only and comes back too, by time: the third
        // read's longer gaps put its record before the first read's, the first read's shorter
        // ones put its record after the second read's.
        {"three good records, A and B equal",
         {s1, s2},
         {s1, s2},
         {good(9), s2},
         sync(1, 1, 1) + line(0, "001", "recovered") + line(1, "110", "recovered") +
             line(2, "111", "perfect") + "\n",
         {{good(9), GAP_C}, {s1, GAP_A}, {s2, GAP_A}}},
        {"three good records, B and C equal",
         {good(9), s2},
         {s1, s2},
         {s1, s2},
         sync(1, 1, 1) + line(0, "011", "recovered") + line(1, "100", "recovered") +
             line(2, "111", "perfect") + "\n",
         {{s1, GAP_B}, {good(9), GAP_A}, {s2, GAP_A}}},
    });
}

// A tape of 147-byte records, damaged in every read, where the first read cut its sixth record
// to a block's length: every damaged record before that is a 3 in the first read and a 5 in the
// others. They stay one record each (rule f); without, the first read was moved on to its cut
// record, five records out of step with the others.
TEST(Merge, ARecordCutToABlocksLengthKeepsTheReadsInStep) {
    ReadRecords a, b, c;
    std::string log;
    for (uint32_t n = 0; n < 5; ++n) {
        const Bytes record = short_bad(n, 147);
        a.push_back(changed(record, 10 + n, 1));
        b.push_back(changed(record, 40 + n, 2));
        c.push_back(changed(record, 70 + n, 4));
        log += line(n, "355", "repair");
    }
    const Bytes sixth = short_good(5, 147);
    a.push_back(Bytes(sixth.begin(), sixth.begin() + STD_RECORD_LENGTH));
    b.push_back(sixth);
    c.push_back(sixth);
    log += line(5, "244", "good") + "\n";
    const Merged merged = merge_reads(a, b, c);
    EXPECT_EQ(merged.log, log);
    Outs out;
    for (uint32_t n = 0; n < 5; ++n)
        out.push_back({short_bad(n, 147), GAP_A});
    out.push_back({sixth, GAP_B});
    expect_output(*merged.out, out);
}

// The read's records, then blocks from to to (not included), each damaged at byte at, then
// block to whole.
ReadRecords then_damaged(ReadRecords read, uint32_t from, uint32_t to, uint32_t at) {
    for (uint32_t n = from; n < to; ++n)
        read.push_back(damaged(n, at, 1));
    read.push_back(good(to));
    return read;
}

// Rule g: the first and third reads hold fragments of noise where the second holds record 1,
// and every read holds records 2 to 4 damaged, each its own way. The resynchronisation there
// finds no equal copy of its anchor, the third read's record 2, and lines the first two reads
// up with it by their damaged copies.
TEST(Merge, AResynchronisationLinesReadsUpByDamagedCopies) {
    const Merged merged = merge_reads(then_damaged({good(0), short_bad(7, 9)}, 2, 5, 10),
                                      then_damaged({good(0)}, 1, 5, 20),
                                      then_damaged({good(0), short_bad(8, 12)}, 2, 5, 30));
    // Without, the third read alone moved on, a record at a time, and records 1 to 4 were all
    // left out.
    EXPECT_EQ(merged.log, line(0, "111", "perfect") + sync(2, 2, 2) + line(1, "222", "repair") +
                              line(2, "222", "repair") + line(3, "222", "repair") +
                              line(4, "111", "perfect") + "\n");
    expect_output(
        *merged.out,
        {{good(0), GAP_A}, {good(2), GAP_A}, {good(3), GAP_A}, {good(4), GAP_A}, {good(5), GAP_A}});
}

// The fragment rule: the first read holds a fragment of noise where the others hold record 1
// damaged, each its own way. Past the fragment the first read is ahead, and the other two vote
// record 1 while it waits.
TEST(Merge, AFragmentInTheOthersRecordsPlaceIsPassedOver) {
    const Merged merged =
        merge_reads(then_damaged({good(0), short_bad(7, 9)}, 2, 5, 10),
                    then_damaged({good(0)}, 1, 5, 20), then_damaged({good(0)}, 1, 5, 30));
    // Two copies: where they differ (bytes 20 and 30), the second read's byte, lost. Without,
    // the first read was lined up by the third's anchor (record 2) and record 1 left out.
    EXPECT_EQ(merged.log, line(0, "111", "perfect") + sync(2, 1, 1) + line(1, "022", "lost") +
                              line(2, "222", "repair") + line(3, "222", "repair") +
                              line(4, "222", "repair") + line(5, "111", "perfect") + "\n");
    expect_output(*merged.out, {{good(0), GAP_A},
                                {resealed_with(good(1), 20, 1), GAP_B},
                                {good(2), GAP_A},
                                {good(3), GAP_A},
                                {good(4), GAP_A},
                                {good(5), GAP_A}});
}

// The merge returns what its decisions come to: here a record repaired with a byte all three
// reads differ at, to be checked, and a resynchronisation that passed over the record the
// second read lacks, put back.
TEST(Merge, TheResultHoldsTheRecordsToCheck) {
    const Merged merged = merge_reads({good(0), damaged(1, 9, 1), good(2), good(3)},
                                      {good(0), damaged(1, 9, 2), good(3)},
                                      {good(0), damaged(1, 9, 4), good(2), good(3)});
    const MergeOutcome& outcome = merged.result.outcome;
    EXPECT_EQ(outcome.records, 4u);
    ASSERT_EQ(outcome.checks.size(), 1u);
    EXPECT_EQ(outcome.checks[0].slot, 1u);
    EXPECT_EQ(outcome.checks[0].check, CHECK_LOST);
    EXPECT_EQ(outcome.checks[0].lost_bytes, std::vector<uint32_t>({9}));
    EXPECT_EQ(outcome.syncs, 1u);
    EXPECT_TRUE(outcome.one_read.empty());
    EXPECT_EQ(outcome.passed.size(), 2u);  // the record both other reads hold, once each
}

TEST(Merge, ResynchronisationCases) {
    const ReadRecords forty = tape_of(0, 40);
    const ReadRecords ten = tape_of(0, 10);
    const ReadRecords sixty = tape_of(0, 60);
    const ReadRecords noise5 = {short_bad(1), short_bad(2), short_bad(3), short_bad(4),
                                short_bad(5)};
    check_cases({
        {"the second read dropped record 12", forty, without(forty, {12}), forty,
         perfect(0, 12) + sync(13, 12, 13) + line(12, "101", "recovered") + perfect(13, 40) + "\n",
         outs_of(forty, GAP_A)},
        {"the first read lost record 5", without(ten, {5}), ten, ten,
         perfect(0, 5) + sync(5, 6, 6) + line(5, "011", "recovered") + perfect(6, 10) + "\n",
         concat(
             {outs_of(tape_of(0, 5), GAP_A), {{good(5), GAP_B}}, outs_of(tape_of(6, 10), GAP_A)})},
        {"the third read lacks record 4", ten, ten, without(ten, {4}),
         perfect(0, 4) + sync(6, 6, 5) + line(4, "110", "recovered") + line(5, "111", "recovered") +
             perfect(6, 10) + "\n",
         outs_of(ten, GAP_A)},
        // A good standard block only the third read holds is placed where it stands.
        {"the third read holds an extra record", ten, ten,
         concat({tape_of(0, 4), {good(99)}, tape_of(4, 10)}),
         perfect(0, 4) + sync(4, 4, 5) + line(4, "001", "recovered") + perfect(5, 11) + "\n",
         concat(
             {outs_of(tape_of(0, 4), GAP_A), {{good(99), GAP_C}}, outs_of(tape_of(4, 10), GAP_A)})},
        {"the first read lacks 56 and the third 57", without(sixty, {56}), sixty,
         without(sixty, {57}),
         perfect(0, 56) + sync(57, 58, 57) + line(56, "011", "recovered") +
             line(57, "110", "recovered") + perfect(58, 60) + "\n",
         concat({outs_of(tape_of(0, 56), GAP_A),
                 {{good(56), GAP_B}, {good(57), GAP_A}},
                 outs_of(tape_of(58, 60), GAP_A)})},
        // 32 << 27 is 0 in 32 bits: candidate 3 fails and candidate 2 (the same positions as
        // candidate 1 here) is taken. The third read's two blocks of its own come back on either
        // side of the record it lost.
        {"third read at 32, first and second at 27", tape_of(0, 31), tape_of(0, 31),
         concat({tape_of(0, 26), {good(126)}, noise5, {good(200)}, tape_of(27, 31)}),
         perfect(0, 26) + sync(27, 27, 33) + line(26, "001", "recovered") +
             line(27, "110", "recovered") + line(28, "001", "recovered") + perfect(29, 33) + "\n",
         concat({outs_of(tape_of(0, 26), GAP_A),
                 {{good(126), GAP_C}, {good(26), GAP_A}, {good(200), GAP_C}},
                 outs_of(tape_of(27, 31), GAP_A)})},
        {"third read at 32, first and second at 31", tape_of(0, 33), tape_of(0, 33),
         concat({tape_of(0, 30), {good(126), short_bad(1), good(200)}, tape_of(31, 33)}),
         perfect(0, 30) + sync(31, 31, 33) + line(30, "001", "recovered") +
             line(31, "110", "recovered") + line(32, "001", "recovered") + perfect(33, 35) + "\n",
         concat({outs_of(tape_of(0, 30), GAP_A),
                 {{good(126), GAP_C}, {good(30), GAP_A}, {good(200), GAP_C}},
                 outs_of(tape_of(31, 33), GAP_A)})},
        // 32 << 26 is not 0: candidate 3 is taken, and a second resynchronisation follows
        // before the run's one recovery.
        {"third read at 32, first and second at 26", tape_of(0, 31), tape_of(0, 31),
         concat({tape_of(0, 25), {good(126)}, noise5, {short_bad(6), good(200)}, tape_of(26, 31)}),
         perfect(0, 25) + sync(25, 25, 32) + sync(26, 26, 33) + line(25, "001", "recovered") +
             line(26, "110", "recovered") + line(27, "001", "recovered") + perfect(28, 33) + "\n",
         concat({outs_of(tape_of(0, 25), GAP_A),
                 {{good(126), GAP_C}, {good(25), GAP_A}, {good(200), GAP_C}},
                 outs_of(tape_of(26, 31), GAP_A)})},
    });
}

TEST(Merge, EmptyInputs) {
    const ReadRecords three = tape_of(0, 3);
    const ReadRecords bad_first_a = {damaged(0, 10, 1), good(1), good(2)};
    const ReadRecords bad_first_b = {damaged(0, 20, 2), good(1), good(2)};
    const Outs tail_a = outs_of(tape_of(1, 3), GAP_A);
    check_cases({
        {"all three empty", {}, {}, {}, "\n", {}},
        {"third empty, record 0 damaged in both others",
         bad_first_a,
         bad_first_b,
         {},
         sync(1, 1, 0) + line(0, "110", "good") + line(1, "110", "good") + "\n",
         tail_a},
        {"first empty",
         {},
         bad_first_a,
         bad_first_b,
         sync(0, 1, 1) + line(0, "011", "good") + line(1, "011", "good") + "\n",
         outs_of(tape_of(1, 3), GAP_B)},
        {"second empty",
         bad_first_a,
         {},
         bad_first_b,
         sync(1, 0, 1) + line(0, "101", "good") + line(1, "101", "good") + "\n",
         tail_a},
        // Each is held by one read only, and the empty read has no time line to deny them a
        // place: both come back, the second read's first by time.
        {"third empty, record 0 good in both others but not equal",
         {good(0), good(1)},
         {good(7), good(1)},
         {},
         sync(1, 1, 0) + line(0, "010", "recovered") + line(1, "100", "recovered") +
             line(2, "110", "good") + "\n",
         {{good(7), GAP_B}, {good(0), GAP_A}, {good(1), GAP_A}}},
        {"third missing, two good reads",
         three,
         three,
         {},
         line(0, "110", "good") + line(1, "110", "good") + line(2, "110", "good") + "\n",
         outs_of(three, GAP_A)},
        {"first missing, two good reads",
         {},
         three,
         three,
         line(0, "011", "good") + line(1, "011", "good") + line(2, "011", "good") + "\n",
         outs_of(three, GAP_B)},
        {"only the first read",
         three,
         {},
         {},
         line(0, "100", "lucky1") + line(1, "100", "lucky1") + line(2, "100", "lucky1") + "\n",
         outs_of(three, GAP_A)},
    });
}

TEST(Merge, ReadsRunningOutEarly) {
    const ReadRecords six = tape_of(0, 6);
    const ReadRecords five = tape_of(0, 5);
    const ReadRecords eight = tape_of(0, 8);
    const Outs five_a = outs_of(five, GAP_A);
    std::string half_way = perfect(0, 3);
    for (uint32_t slot = 3; slot < 8; ++slot)
        half_way += line(slot, "011", "good");
    // clang-format off
    check_cases({
        {"first read one record short", five, six, six, perfect(0, 5) + line(5, "011", "good") + "\n", concat({five_a, {{good(5), GAP_B}}})},
        {"second read one record short", six, five, six, perfect(0, 5) + line(5, "101", "good") + "\n", outs_of(six, GAP_A)},
        {"third read one record short", six, six, five, perfect(0, 5) + line(5, "110", "good") + "\n", outs_of(six, GAP_A)},
        {"first read stopped half way", tape_of(0, 3), eight, eight, half_way + "\n", concat({outs_of(tape_of(0, 3), GAP_A), outs_of(tape_of(3, 8), GAP_B)})},
    });
    // clang-format on
}

TEST(Merge, PassedOverRecordsAreRecoveredOnce) {
    const ReadRecords six = tape_of(0, 6);
    const ReadRecords repeated = {good(0), good(1), good(1), good(2), good(3)};
    check_cases({
        // The lucky3 step wrote record 2; the two noisy reads' own copies of it come up again
        // in the resynchronisation run and are not written twice.
        {"noise block before record 2 in the first two reads",
         concat({tape_of(0, 2), {short_bad(1)}, tape_of(2, 6)}),
         concat({tape_of(0, 2), {short_bad(2)}, tape_of(2, 6)}), six,
         perfect(0, 2) + line(2, "331", "lucky3") + sync(5, 5, 4) + line(3, "111", "recovered") +
             perfect(4, 6) + "\n",
         concat(
             {outs_of(tape_of(0, 2), GAP_A), {{good(2), GAP_C}}, outs_of(tape_of(3, 6), GAP_A)})},
        {"record repeated on the tape, one copy lost from the first read", without(repeated, {2}),
         repeated, repeated,
         perfect(0, 2) + sync(2, 3, 3) + line(2, "011", "recovered") + line(3, "111", "perfect") +
             line(4, "111", "perfect") + "\n",
         concat({outs_of(without(repeated, {2, 3, 4}), GAP_A),
                 {{good(1), GAP_B}},
                 outs_of({good(2), good(3)}, GAP_A)})},
    });
}

// Each rule's smallest tapes it keeps whole, and one it must leave alone. Noise blocks are short
// damaged records (status 3: a standard block follows); u(n) is a good 10-byte record.
TEST(Merge, EachRuleKeepsAFairTapeWhole) {
    const Bytes s0 = good(0), s1 = good(1), s2 = good(2), s3 = good(3);
    auto u = [](uint32_t n) { return short_good(n, 10); };
    auto noise = [](uint32_t n, size_t length) { return short_bad(n, length); };
    const ReadRecords six_u = {u(0), u(1), u(2), u(3), u(4), u(5)};
    std::string lucky_log;
    check_cases({
        // Good records of any real length are anchors: the reads line up again at once.
        {"anchors: the second read lost a 10-byte record", six_u, without(six_u, {2}), six_u,
         line(0, "444", "perfect") + line(1, "444", "perfect") + sync(3, 2, 3) +
             line(2, "404", "recovered") + line(3, "444", "perfect") + line(4, "444", "perfect") +
             line(5, "444", "perfect") + "\n",
         outs_of(six_u, GAP_A)},
        // A lucky noise block in the second read is not taken over the third read's good
        // block while the first read is damaged.
        {"a: a lucky short record needs two damaged partners",
         {noise(1, 2), s0},
         {short_good(2, 9), s0},
         {s0},
         line(0, "341", "lucky3") + sync(2, 2, 2) + "\n",
         {{s0, GAP_C}}},
        // After lucky2 wrote record 0, the other two reads' copies of it come up: not again.
        {"b: a step does not write again what was just written",
         {noise(1, 57), s0},
         {s0},
         {noise(2, 33), s0},
         line(0, "313", "lucky2") + sync(2, 2, 2) + "\n",
         {{s0, GAP_B}}},
        {"b leaves alone a record the tape really holds twice",
         {s0, s0},
         {s0, s0},
         {s0, damaged(0, 10, 1)},
         line(0, "111", "perfect") + line(1, "112", "good") + "\n",
         {{s0, GAP_A}, {s0, GAP_A}}},
        // Record 1, which the second read passed over in the pending run, is left to the
        // recovery instead of a lucky1 step that would write it after record 2.
        {"b: a step does not write what the pending recovery will",
         {s0, s1, noise(1, 19), s3},
         {s1, s2, noise(2, 30), s3},
         {s0, s2},
         sync(0, 1, 1) + sync(1, 2, 2) + sync(2, 3, 3) + line(0, "101", "recovered") +
             line(1, "110", "recovered") + line(2, "011", "recovered") + line(3, "310", "lucky2") +
             "\n",
         {{s0, GAP_A}, {s1, GAP_A}, {s2, GAP_B}, {s3, GAP_B}}},
        // The third read's record 1 is lucky, but the first read holds it after record 0,
        // which the third read lost: writing it now would put it first.
        {"c: a lucky record that another read holds after a good record is early",
         {short_good(3, 33), s0, s1},
         {noise(4, 12), s0},
         {s1},
         sync(1, 1, 0) + sync(2, 2, 1) + line(0, "110", "recovered") + line(1, "101", "recovered") +
             "\n",
         {{s0, GAP_A}, {s1, GAP_A}}},
        // Moving the third read past record 0 would leave its copy to this run's recovery
        // and the second read's copy ahead: the second and third reads move together instead.
        {"d: a resynchronisation keeps a record's copies together",
         {s1},
         {noise(5, 33), s0},
         {s0, s1},
         sync(0, 1, 0) + sync(0, 1, 1) + sync(1, 2, 2) + line(0, "011", "recovered") +
             line(1, "101", "recovered") + "\n",
         {{s0, GAP_B}, {s1, GAP_A}}},
        // The merge ends right after a resynchronisation: the second read's record 1, still
        // ahead of its position, is paired with the first read's copy. (The third read's
        // damaged record is another, which rule g would pair with nothing.)
        {"e: the last recovery reaches the end of every read",
         {s1},
         {s0, s1},
         {s0, damaged(5, 10, 1)},
         sync(0, 0, 1) + sync(1, 1, 2) + line(0, "011", "recovered") + line(1, "110", "recovered") +
             "\n",
         {{s0, GAP_B}, {s1, GAP_A}}},
    });
}

// Rule c looks SEARCH_SPAN records ahead of another read's position: the second read's copy
// of the first read's lucky record 32 records on makes it early (and the reads walk the second
// read to it), 33 records on it is not seen and the lucky record is written at once.
TEST(Merge, RuleCSeesACopyThirtyTwoRecordsAheadAndNoFurther) {
    const Bytes lucky = good(0);
    const ReadRecords a = {lucky}, c = {damaged(70, 10, 1)};
    const ReadRecords b32 = concat({{damaged(60, 10, 1)}, tape_of(1, 32), {lucky}});
    const ReadRecords b33 = concat({{damaged(60, 10, 1)}, tape_of(1, 33), {lucky}});
    std::string early;
    for (uint32_t k = 1; k <= 32; ++k)
        early += sync(0, k, 0);
    early += line(0, "112", "good") + "\n";
    // clang-format off
    check_cases({
        {"the copy 32 records ahead: early", a, b32, c, early, {{lucky, GAP_A}}},
        {"the copy 33 records ahead: not seen", a, b33, c, line(0, "122", "lucky1") + "\n", {{lucky, GAP_A}}},
    });
    // clang-format on
}

// Rule c's exceptions: the lucky read holds the good record the others hold before their copy
// right after the lucky one; or the others hold copies of the lucky record where they are. On a
// tape P Q P R whose first P only the first read holds intact, the other reads' next P comes
// after a Q that the first read holds next: P is not early. Where the first read's Q is damaged,
// the others' damaged copies of P where they are say the same.
TEST(Merge, RuleCLetsThroughALuckyRecordItsReadHoldsInOrder) {
    const Bytes p = good(1), q = good(2), r = good(3);
    check_cases({
        {"P Q P R",
         {p, q, p, r},
         {damaged(1, 10, 1), q, p, r},
         {damaged(1, 20, 2), q, p, r},
         line(0, "122", "lucky1") + perfect(1, 4) + "\n",
         outs_of({p, q, p, r}, GAP_A)},
        {"P Q P R, the first read's Q damaged",
         {p, damaged(2, 30, 4), p, r},
         {damaged(1, 10, 1), q, p, r},
         {damaged(1, 20, 2), q, p, r},
         line(0, "122", "lucky1") + line(1, "211", "good") + perfect(2, 4) + "\n",
         {{p, GAP_A}, {q, GAP_B}, {p, GAP_A}, {r, GAP_A}}},
    });
}

// Rule c with the first read lucky: its record 1 is early, for the second read holds it after
// record 0, which the first read lost. The other two reads each hold one of the records again.
TEST(Merge, RuleCHoldsBackTheFirstReadsLuckyRecord) {
    const Bytes s0 = good(0), s1 = good(1);
    check_cases({
        {"the first read lost record 0",
         {s1},
         {short_good(3, 33), s0, s1},
         {short_bad(4, 12), s0},
         sync(0, 1, 1) + sync(1, 2, 2) + line(0, "011", "recovered") + line(1, "110", "recovered") +
             "\n",
         {{s0, GAP_B}, {s1, GAP_A}}},
    });
}

// Rule b looks two records back: after two steps outvoted the third read's noise blocks, its X
// comes up as lucky3 while the output ends X Y. Written, it would stand twice.
TEST(Merge, RuleBLooksTwoRecordsBack) {
    const Bytes x = good(1), y = good(2), z = good(3);
    check_cases({
        {"X Y Z, Z damaged in the first two reads",
         {x, y, damaged(3, 10, 1)},
         {x, y, damaged(3, 20, 2)},
         {short_bad(1), short_bad(2), x, z},
         line(0, "113", "good") + line(1, "113", "good") + sync(2, 2, 3) +
             line(2, "221", "lucky3") + "\n",
         {{x, GAP_A}, {y, GAP_A}, {z, GAP_C}}},
    });
}

// Three damaged records of another length are voted only when all three are of one length: a
// vote over 10, 10 and 5 bytes would read past the short one, wherever it stands.
TEST(Merge, ARepairWaitsForAReadThatLostARecord) {
    // Block 2 lost by one read; blocks 2 and 3 damaged, each copy at a byte of its own. The
    // read a record ahead waits while the other two repair block 2 (their two bytes that
    // differ are lost: the first's is taken), then all three repair block 3.
    const Bytes d2[3] = {damaged(2, 10, 1), damaged(2, 20, 2), damaged(2, 30, 4)};
    const Bytes d3[3] = {damaged(3, 40, 8), damaged(3, 50, 16), damaged(3, 60, 32)};
    const std::string after = line(2, "222", "repair") + line(3, "111", "perfect") + "\n";
    // clang-format off
    check_cases({
        {"the third lost it", {good(1), d2[0], d3[0], good(4)}, {good(1), d2[1], d3[1], good(4)}, {good(1), d3[2], good(4)},
         line(0, "111", "perfect") + line(1, "220", "lost") + after,
         {{good(1), GAP_A}, {resealed_with(good(2), 10, 1), GAP_A}, {good(3), GAP_A}, {good(4), GAP_A}}},
        {"the first lost it", {good(1), d3[0], good(4)}, {good(1), d2[1], d3[1], good(4)}, {good(1), d2[2], d3[2], good(4)},
         line(0, "111", "perfect") + line(1, "022", "lost") + after,
         {{good(1), GAP_A}, {resealed_with(good(2), 20, 2), GAP_B}, {good(3), GAP_A}, {good(4), GAP_A}}},
        // The first two lost block 2, which the third holds damaged: the third is moved on past
        // it, and block 3 is all three's repair.
        {"the first two lost it", {good(1), d3[0], good(4)}, {good(1), d3[1], good(4)}, {good(1), d2[2], d3[2], good(4)},
         line(0, "111", "perfect") + sync(1, 1, 2) + line(1, "222", "repair") + line(2, "111", "perfect") + "\n",
         {{good(1), GAP_A}, {good(3), GAP_A}, {good(4), GAP_A}}},
    });
    // clang-format on
}

TEST(Merge, ReadsLineUpAgainOverUpToThreeRecordsLostInARow) {
    // Blocks 2 to 5 damaged, each copy at bytes of its own; one read lost the first three of
    // them in a row, or two reads did. The read ahead waits three steps; the read with the
    // extra records is moved on past all three.
    const auto copies = [](uint32_t n) {
        return std::vector<Bytes>{damaged(n, 10 + n, 1), damaged(n, 50 + n, 2),
                                  damaged(n, 90 + n, 4)};
    };
    std::vector<Bytes> full[3];
    for (uint32_t n = 2; n <= 5; ++n) {
        for (int r = 0; r < 3; ++r)
            full[r].push_back(copies(n)[r]);
    }
    const auto read_of = [&](int r, uint32_t from) {
        ReadRecords read = {good(1)};
        read.insert(read.end(), full[r].begin() + (from - 2), full[r].end());
        read.push_back(good(6));
        return read;
    };
    Outs lost_by_third = {{good(1), GAP_A}};
    for (uint32_t n = 2; n <= 4; ++n)
        lost_by_third.push_back({resealed_with(good(n), 10 + n, 1), GAP_A});
    lost_by_third.push_back({good(5), GAP_A});
    lost_by_third.push_back({good(6), GAP_A});
    // clang-format off
    check_cases({
        {"the third lost three", read_of(0, 2), read_of(1, 2), read_of(2, 5),
         line(0, "111", "perfect") + line(1, "220", "lost") + line(2, "220", "lost") + line(3, "220", "lost") + line(4, "222", "repair") + line(5, "111", "perfect") + "\n",
         lost_by_third},
        {"the first two lost three", read_of(0, 5), read_of(1, 5), read_of(2, 2),
         line(0, "111", "perfect") + sync(1, 1, 4) + line(1, "222", "repair") + line(2, "111", "perfect") + "\n",
         {{good(1), GAP_A}, {good(5), GAP_A}, {good(6), GAP_A}}},
    });
    // clang-format on
}

TEST(Merge, ARepairLooksForAReadAheadOnlyWhereCopiesDiffer) {
    const Bytes d2[3] = {damaged(2, 10, 1), damaged(2, 20, 2), damaged(2, 30, 4)};
    const Bytes alike = resealed_with(good(2), 70, 0x40);
    // clang-format off
    check_cases({
        // Block 3 differs from block 2 in a byte and the checksum: every copy of block 2 is a
        // damaged copy of block 3 too, and of the others' block 2, so none is ahead.
        {"the next block alike", {good(1), d2[0], alike}, {good(1), d2[1], alike}, {good(1), d2[2], alike},
         line(0, "111", "perfect") + line(1, "222", "repair") + line(2, "111", "perfect") + "\n",
         {{good(1), GAP_A}, {good(2), GAP_A}, {alike, GAP_A}}},
    });
    // clang-format on
}

TEST(Merge, DamagedRecordsOfOtherLengthsAreVotedOnlyAtOneLength) {
    // clang-format off
    check_cases({
        {"lengths 10, 10 and 5", {short_bad(1, 10)}, {short_bad(2, 10)}, {short_bad(3, 5)}, line(0, "555", "imposible") + "\n", {{short_bad(1, 10), GAP_A}}},
        {"lengths 5, 10 and 10", {short_bad(1, 5)}, {short_bad(2, 10)}, {short_bad(3, 10)}, line(0, "555", "imposible") + "\n", {{short_bad(1, 5), GAP_A}}},
        {"lengths 10, 5 and 10", {short_bad(1, 10)}, {short_bad(2, 5)}, {short_bad(3, 10)}, line(0, "555", "imposible") + "\n", {{short_bad(1, 10), GAP_A}}},
    });
    // clang-format on
}

// A candidate anchored on a later read searches the earlier reads from one past their
// positions: the first read's own record 0 is not the copy of the third read's anchor.
TEST(Merge, SearchesFromPastTheirPositionWhereTheyMust) {
    const Bytes x = good(10), y = good(11), z = good(12), w = good(13);
    check_cases({{"the anchor's copy after the first read's position",
                  {x, y, x},
                  {z},
                  {w, x},
                  sync(2, 0, 1) + sync(3, 1, 2) + line(0, "101", "recovered") + "\n",
                  {{x, GAP_A}}}});
}

// What the log, the closing note and the map are made from.
TEST(Merge, DecisionsSayWhereEachRecordCameFrom) {
    struct Decided {
        DecisionKind kind;
        MergeCase merge_case;
        MergeWord word;
        uint32_t slot;
        std::vector<bool> held;
        std::vector<uint32_t> position, from, lost;
    };
    const Bytes s0 = good(0), s2 = good(2), s3 = good(3);
    auto read_a = classified({s0, damaged(1, 10, 3), s2, s3}, "first", GAP_A);
    auto read_b = classified({s0, damaged(1, 10, 5), s3}, "second", GAP_B);
    auto read_c = classified({s0, damaged(1, 10, 6), s2, s3}, "third", GAP_C);
    auto out = new_tape();
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    std::vector<Decided> decided;
    merge_tapes(*read_a, *read_b, *read_c, *out, *work, [&decided](const MergeDecision& d) {
        Decided one{d.kind, d.merge_case, d.word, d.slot, {}, {}, {}, {}};
        for (int r = 0; r < 3; ++r) {
            one.held.push_back(d.held[r]);
            one.position.push_back(d.position[r]);
            one.from.push_back(d.kind == DECISION_SYNC ? d.from[r] : 0);
        }
        if (d.word == WORD_LOST) one.lost = *d.lost_bytes;
        decided.push_back(one);
    });
    constexpr bool T = true, F = false;
    // clang-format off
    const std::vector<Decided> expected = {
        {DECISION_RECORD, CASE_PERFECT, WORD_PERFECT, 0, {T, T, T}, {0, 0, 0}, {0, 0, 0}, {}},
        {DECISION_RECORD, CASE_REPAIR, WORD_LOST, 1, {T, T, T}, {1, 1, 1}, {0, 0, 0}, {10}},
        {DECISION_SYNC, CASE_RESYNC, WORD_PERFECT, 0, {T, T, T}, {3, 2, 3}, {2, 2, 2}, {}},
        {DECISION_RECORD, CASE_RECOVERED, WORD_RECOVERED, 2, {T, F, T}, {2, 0, 2}, {0, 0, 0}, {}},
        {DECISION_RECORD, CASE_PERFECT, WORD_PERFECT, 3, {T, T, T}, {3, 2, 3}, {0, 0, 0}, {}},
    };
    // clang-format on
    ASSERT_EQ(decided.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("decision " + std::to_string(i));
        EXPECT_EQ(decided[i].kind, expected[i].kind);
        EXPECT_EQ(decided[i].merge_case, expected[i].merge_case);
        if (expected[i].kind == DECISION_RECORD) {
            EXPECT_EQ(decided[i].word, expected[i].word);
            EXPECT_EQ(decided[i].slot, expected[i].slot);
        }
        EXPECT_EQ(decided[i].held, expected[i].held);
        EXPECT_EQ(decided[i].position, expected[i].position);
        EXPECT_EQ(decided[i].from, expected[i].from);
        EXPECT_EQ(decided[i].lost, expected[i].lost);
    }

    // A read that has run out is not held, and its status is 0.
    auto one = classified({s0}, "one", GAP_A);
    auto none = new_tape();
    auto merged = new_tape();
    std::unique_ptr<MergeWorkspace> fresh(new MergeWorkspace);
    std::vector<MergeDecision> steps;
    merge_tapes(*one, *one, *none, *merged, *fresh,
                [&steps](const MergeDecision& d) { steps.push_back(d); });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FALSE(steps[0].held[2]);
    EXPECT_EQ(steps[0].status[2], 0);
    EXPECT_EQ(steps[0].merge_case, CASE_GOOD_AB);
}

TEST(Merge, LongRunsRecoverOnlyTheirLastWindow) {
    // Two-byte records are too short to line up on, so the three reads walk in step through
    // one run of 100 resynchronisations; (79 + 1)^3 entries fit the table, (80 + 1)^3 do not.
    ReadRecords first, third;
    for (uint32_t n = 0; n < 100; ++n) {
        first.push_back(sealed_bytes({static_cast<uint8_t>(n), 0}));
        third.push_back(sealed_bytes({static_cast<uint8_t>(n + 128), 0}));
    }
    std::string log;
    for (uint32_t k = 1; k <= 100; ++k)
        log += sync(k, k, k);
    for (uint32_t slot = 0; slot < 79; ++slot)
        log += line(slot, "440", "recovered");
    check_cases({{"whole tapes in one run", first, first, third, log + "\n",
                  outs_of(ReadRecords(first.begin() + 21, first.end()), GAP_A)}});
}

// The output can pass a limit that no read passes: here each read holds 4000 long records
// that only it holds intact, the other two holding short damaged ones at those places.
TEST(Merge, OutputStopsAtItsLimits) {
    const uint32_t n = 4000;
    ReadRecords long_a, long_b, noise;
    for (uint32_t i = 0; i < n; ++i) {
        long_a.push_back(short_good(i, LONG_LENGTH));
        long_b.push_back(short_good(i + n, LONG_LENGTH));
        noise.push_back(short_bad(i, 1));
    }
    const ReadRecords a = concat({long_a, noise}), b = concat({noise, long_b}),
                      c = concat({noise, noise});
    const Merged merged = merge_reads(a, b, c);
    // 4096 records of 2048 bytes are 8 MiB: the next one is not written, and the merge ends.
    const uint32_t fit = MAX_IMAGE_DATA / LONG_LENGTH;
    std::string log;
    for (uint32_t slot = 0; slot < fit; ++slot)
        log += line(slot, slot < n ? "455" : "545", slot < n ? "lucky1" : "lucky2");
    EXPECT_EQ(merged.log, log + "\n");
    EXPECT_EQ(tape_count(*merged.out), fit);
    EXPECT_EQ(merged.out->data_size, MAX_IMAGE_DATA);
    EXPECT_EQ(merged.result.limit, LIMIT_DATA);

    const ReadRecords tape = tape_of(0, 600);
    EXPECT_EQ(merge_reads(tape, tape, tape).result.limit, LIMIT_NONE);
}

// A classified read whose records were read at these rates (0: a hex dump's unknown rate).
std::unique_ptr<TapeImage> read_at(const ReadRecords& records, const std::vector<uint32_t>& rates) {
    std::unique_ptr<TapeImage> image = new_tape("first");
    for (size_t i = 0; i < records.size(); ++i)
        add_record(*image, records[i], 250, rates[i]);
    classify_records(*image);
    return image;
}

TEST(Merge, EachOutputRecordTakesTheRateOfItsSource) {
    struct Row {
        const char* what;
        ReadRecords a, b, c;
        std::vector<uint32_t> ra, rb, rc;
        std::vector<uint32_t> rates;  // of the output records
    };
    const Bytes s0 = good(0), s1 = good(1), bad1 = damaged(1, 10, 1);
    // clang-format off
    const std::vector<Row> rows = {
        {"perfect takes the first read's", {s0}, {s0}, {s0}, {600}, {3995}, {820}, {600}},
        {"good takes the second read's", {bad1}, {s1}, {s1}, {600}, {3995}, {820}, {3995}},
        {"lucky3 takes the third read's", {bad1}, {damaged(1, 20, 2)}, {s1}, {600}, {600}, {820}, {820}},
        {"repair takes the first read's", {damaged(1, 10, 1)}, {damaged(1, 20, 2)}, {damaged(1, 30, 4)}, {991}, {600}, {820}, {991}},
        {"unknown: the first known of the others", {s0}, {s0}, {s0}, {0}, {0}, {820}, {820}},
        {"unknown everywhere: the output's last", {s0, s1}, {s0, s1}, {s0, s1}, {3995, 0}, {3995, 0}, {0, 0}, {3995, 3995}},
        {"unknown everywhere from the start: 600", {s0}, {s0}, {s0}, {0}, {0}, {0}, {600}},
        {"recovered takes its first holder's", without(tape_of(0, 3), {1}), tape_of(0, 3), tape_of(0, 3), {600, 600}, {600, 1200, 600}, {600, 820, 600}, {600, 1200, 600}},
        {"an exhausted read's cleared record has no rate", {s0, s1}, {s0}, {s0, s1}, {0, 0}, {0}, {0, 3995}, {600, 3995}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto read_a = read_at(row.a, row.ra), read_b = read_at(row.b, row.rb),
             read_c = read_at(row.c, row.rc);
        const Merged merged = merge_images(*read_a, *read_b, *read_c);
        std::vector<uint32_t> rates;
        for (const TapeRecord& record : merged.out->records)
            rates.push_back(record.baud);
        EXPECT_EQ(rates, row.rates) << merged.log;
        EXPECT_EQ(merged.out->baud, row.rates.front());
    }
    auto none = new_tape();
    EXPECT_EQ(merge_images(*none, *none, *none).out->baud, DEFAULT_BAUD);
}

// A record with framing errors is damaged; a copy of it keeps them (the output's report counts
// it so), but a repaired record's bytes are the vote's and have none.
TEST(Merge, FramingErrorsGoWithCopiesNotWithRepairs) {
    struct Row {
        const char* what;
        ReadRecords a, b, c;
        std::vector<uint16_t> errors;  // of each read's first record
        std::string log;
        uint16_t out_errors;
        bool named;  // the decision says the framing errors were not outvoted
    };
    const Bytes s1 = standard_block(1), u = short_bad(1, 3);
    // clang-format off
    const std::vector<Row> rows = {
        {"good: the record with framing errors is outvoted", {s1}, {s1}, {s1}, {1, 0, 0}, line(0, "211", "good"), 0, false},
        {"repair: framing errors in two reads", {s1}, {s1}, {damaged(1, 30, 4)}, {3, 1, 0}, line(0, "222", "repair"), 0, true},
        {"repair: framing errors in one read are outvoted", {s1}, {damaged(1, 30, 4)}, {damaged(1, 31, 4)}, {3, 0, 0}, line(0, "222", "repair"), 0, false},
        {"imposible: the first read's is taken as it is", {u}, {short_bad(1, 4)}, {u}, {5, 0, 0}, line(0, "555", "imposible"), 5, true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<TapeImage> reads[3];
        const ReadRecords* records[3] = {&row.a, &row.b, &row.c};
        const char* names[3] = {"first", "second", "third"};
        for (int r = 0; r < 3; ++r) {
            reads[r] = new_tape(names[r]);
            for (const Bytes& bytes : *records[r])
                add_record(*reads[r], bytes, GAP_A);
            reads[r]->records[0].framing_errors = row.errors[r];
            classify_records(*reads[r]);
        }
        const Merged merged = merge_images(*reads[0], *reads[1], *reads[2]);
        EXPECT_EQ(merged.log, row.log + "\n");
        ASSERT_EQ(tape_count(*merged.out), 1u);
        EXPECT_EQ(merged.out->records[0].framing_errors, row.out_errors);
        EXPECT_EQ(merged.framing, std::vector<bool>{row.named});
    }
}

TEST(Merge, ByteMajorityVotesEachBit) {
    // clang-format off
    struct Row {
        uint8_t x, y, z, expected;
    } rows[] = {
        {0x00, 0x00, 0x00, 0x00},
        {0xFF, 0xFF, 0x00, 0xFF},
        {0xF0, 0x0F, 0x00, 0x00},
        {0xF0, 0x0F, 0xFF, 0xFF},
        {0xAC, 0xCA, 0x00, 0x88},
        {0x12, 0x34, 0x12, 0x12},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.x));
        EXPECT_EQ(byte_majority(row.x, row.y, row.z), row.expected);
        EXPECT_EQ(byte_majority(row.z, row.x, row.y), row.expected);
    }
}

TEST(Merge, LogLineLayout) {
    std::ostringstream log;
    log_merge_step(log, 7, 2, 1, 1, "good");
    log_merge_step(log, 511, 0, 5, 4, "recovered");
    EXPECT_EQ(log.str(), "Record:7 Status:211 Out:good\nRecord:511 Status:054 Out:recovered\n");
}

// Follows the three positions through a log: a step moves each on by one, a resynchronisation
// sets them, a recovery leaves them. Fails at a resynchronisation that does not move forward.
::testing::AssertionResult positions_always_advance(const std::string& log) {
    std::istringstream in(log);
    std::string text;
    uint64_t pos[3] = {0, 0, 0};
    for (size_t number = 1; std::getline(in, text); ++number) {
        if (text.rfind("Synchronize ", 0) == 0) {
            uint64_t next[3] = {0, 0, 0};
            std::istringstream fields(text.substr(12));
            fields >> next[0] >> next[1] >> next[2];
            bool backward = false;
            bool moved = false;
            for (int r = 0; r < 3; ++r) {
                backward = backward || next[r] < pos[r];
                moved = moved || next[r] > pos[r];
                pos[r] = next[r];
            }
            if (backward || !moved) {
                return ::testing::AssertionFailure() << "line " << number << ": " << text;
            }
        } else if (text.rfind("Record:", 0) == 0) {
            if (text.find("Out:recovered") != std::string::npos) continue;
            // A repair is of three damaged records, or of two while the third read, a record
            // ahead, waits (its status 0).
            const bool repair = text.find("Out:repair") != std::string::npos ||
                                text.find("Out:lost") != std::string::npos;
            const size_t status = text.find("Status:") + 7;
            for (int r = 0; r < 3; ++r)
                pos[r] += !(repair && text[status + r] == '0');
        } else if (!text.empty()) {
            return ::testing::AssertionFailure() << "line " << number << ": " << text;
        }
    }
    return ::testing::AssertionSuccess();
}

ReadRecords random_read(uint32_t seed, size_t count) {
    const ReadRecords pool = {
        good(1),      good(2), good(3), damaged(1, 10, 1),  damaged(2, 20, 2), short_good(1),
        short_bad(1), {},      {0x11},  short_good(1, 2048)};
    std::mt19937 random(seed);
    ReadRecords read;
    for (size_t i = 0; i < count; ++i)
        read.push_back(pool[random() % pool.size()]);
    return read;
}

ReadRecords repeated(const Bytes& bytes, size_t count) {
    return ReadRecords(count, bytes);
}

ReadRecords each(size_t count, Bytes (*make)(uint32_t, uint32_t), uint32_t first) {
    ReadRecords read;
    for (uint32_t n = 0; n < count; ++n)
        read.push_back(make(first + n, n));
    return read;
}

TEST(Merge, EveryMergeEnds) {
    struct Row {
        const char* what;
        ReadRecords a, b, c;
    };
    const auto noise = [](uint32_t n, uint32_t) { return short_bad(n); };
    const auto bad_a = [](uint32_t n, uint32_t) { return damaged(n, 10, 1); };
    const auto bad_b = [](uint32_t n, uint32_t) { return damaged(n, 20, 2); };
    const auto long_good = [](uint32_t n, uint32_t) { return short_good(n, 2048); };
    // clang-format off
    std::vector<Row> rows = {
        {"all empty", {}, {}, {}},
        {"noise of status 3 everywhere", concat({each(511, noise, 0), {damaged(1, 5, 1)}}), concat({each(511, noise, 600), {damaged(2, 5, 1)}}), concat({each(511, noise, 1200), {damaged(3, 5, 1)}})},
        {"one read of damaged records", each(512, bad_a, 0), {}, {}},
        {"two reads damaged differently, third empty", each(512, bad_a, 0), each(512, bad_b, 0), {}},
        {"length-0 records against an empty read", repeated({}, 30), {}, repeated({0x11}, 30)},
        {"length-0 records in every read", repeated({}, 512), repeated({}, 100), repeated({}, 512)},
        {"one record over and over", repeated(good(1), 512), tape_of(0, 512), random_read(1, 512)},
        {"the second read is another tape", tape_of(0, 512), tape_of(1000, 1512), tape_of(0, 512)},
        {"three different tapes", tape_of(0, 512), tape_of(1000, 1512), tape_of(2000, 2512)},
        {"three different tapes of long records", each(512, long_good, 0), each(512, long_good, 1000), each(512, long_good, 2000)},
        {"full reads against a short one", tape_of(0, 512), tape_of(0, 512), tape_of(0, 3)},
    };
    // clang-format on
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        rows.push_back({"random reads from a small pool", random_read(seed, 512),
                        random_read(seed + 100, 512), random_read(seed + 200, 512)});
        rows.push_back({"random reads of different lengths", random_read(seed + 300, 512),
                        random_read(seed + 400, 37 * seed), random_read(seed + 500, 0)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Merged merged = merge_reads(row.a, row.b, row.c);
        EXPECT_TRUE(image_invariants_hold(*merged.out));
        EXPECT_TRUE(positions_always_advance(merged.log));
        ASSERT_GE(merged.log.size(), 1u);
        EXPECT_EQ(merged.log.back(), '\n');
        EXPECT_TRUE(merged.log.size() == 1 || merged.log.substr(merged.log.size() - 2) == "\n\n");
    }
}

// Every decision of a merge as one line of text, and the records it wrote.
struct DecidedText {
    std::vector<std::string> decisions;
    std::vector<Bytes> out;
};

DecidedText decided_text(const ReadRecords& a, const ReadRecords& b, const ReadRecords& c,
                         bool recompute_cases) {
    auto read_a = classified(a, "first", GAP_A);
    auto read_b = classified(b, "second", GAP_B);
    auto read_c = classified(c, "third", GAP_C);
    auto out = new_tape();
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    work->recompute_cases = recompute_cases;
    DecidedText text;
    merge_tapes(*read_a, *read_b, *read_c, *out, *work, [&text](const MergeDecision& d) {
        std::ostringstream line;
        line << int(d.kind) << " case " << int(d.merge_case) << " word " << int(d.word) << " slot "
             << d.slot << " one " << d.one_read << " fails " << d.checksum_fails;
        for (int r = 0; r < 3; ++r) {
            line << " | " << int(d.status[r]) << " " << d.held[r] << " " << d.position[r] << " "
                 << d.from[r];
        }
        if (d.word == WORD_LOST) {
            for (uint32_t k : *d.lost_bytes)
                line << " " << k;
        }
        text.decisions.push_back(line.str());
    });
    for (const TapeRecord& record : out->records)
        text.out.push_back(record_bytes(record));
    return text;
}

// A resynchronisation keeps the case it found where it moved the reads, for the step there.
// Found afresh at every step instead, the decisions and the output are the same.
TEST(Merge, TheCaseAResynchronisationFoundIsTheCaseFoundAgain) {
    struct Row {
        std::string what;
        ReadRecords a, b, c;
    };
    const ReadRecords forty = tape_of(0, 40);
    // clang-format off
    std::vector<Row> rows = {
        {"a lost record", forty, without(forty, {12}), forty},
        {"noise and losses", concat({tape_of(0, 5), {short_bad(1)}, tape_of(5, 30)}), without(forty, {3, 17}), concat({tape_of(0, 20), {good(99)}, tape_of(21, 40)})},
    };
    // clang-format on
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        rows.push_back({"random reads, seed " + std::to_string(seed), random_read(seed, 300),
                        random_read(seed + 100, 300), random_read(seed + 200, 300)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const DecidedText kept = decided_text(row.a, row.b, row.c, false);
        const DecidedText found = decided_text(row.a, row.b, row.c, true);
        EXPECT_EQ(kept.decisions, found.decisions);
        EXPECT_TRUE(kept.out == found.out);
    }
}

TEST(Merge, TheToolMergesBetweenTheReportsAndTheNormalisation) {
    TempDir dir;
    const ReadRecords three = tape_of(0, 3);
    const std::string paths[4] = {dir.path("read1.cas"), dir.path("read2.cas"),
                                  dir.path("read3.cas"), dir.path("good.cas")};
    const ReadRecords reads[3] = {three, without(three, {1}), three};
    for (int r = 0; r < 3; ++r) {
        write_file(paths[r],
                   cas_file_bytes("E2E", 600, reads[r],
                                  std::vector<uint32_t>(reads[r].size(), 1000 * (r + 1))));
    }
    const RunResult result = run_tool({paths[0], paths[1], paths[2], paths[3]});
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(paths[0], "E2E", 3, 600, {3}) +
                              report_text(paths[1], "E2E", 2, 600, {2}) +
                              report_text(paths[2], "E2E", 3, 600, {3}) +
                              line(0, "111", "perfect") + sync(2, 1, 2) +
                              line(1, "101", "recovered") + line(2, "111", "perfect") + "\n" +
                              report_text(paths[3], "E2E", 3, 600, {3}) + "Done\n");
    // Gaps of 1000 from the first read, snapped to 3000.
    EXPECT_EQ(read_file(paths[3]),
              cas_file_bytes("E2E", 600, three, std::vector<uint32_t>(three.size(), 3000)));
}

}  // namespace

// Rule g lines a read up by a damaged copy whatever record it is at: here the first read's
// good 10-byte record, which only it holds (too short to be placed), is passed over.
TEST(Merge, AReadAtARecordOfItsOwnIsLinedUpByADamagedCopyToo) {
    const Bytes s0 = good(0), s3 = good(3);
    const Merged merged = merge_reads({s0, short_good(7, 10), damaged(2, 10, 1), s3},
                                      {s0, damaged(1, 20, 1), damaged(2, 20, 1), s3},
                                      {s0, damaged(1, 30, 1), good(2), s3});
    // (Left at its own record, it would reach its damaged record 2 a step after the others,
    // beside their record 3.)
    EXPECT_EQ(merged.log, line(0, "111", "perfect") + sync(2, 2, 2) + line(1, "221", "lucky3") +
                              line(2, "111", "perfect") + "\n");
    expect_output(*merged.out, {{s0, GAP_A}, {good(2), GAP_C}, {s3, GAP_A}});
}

// Rule g pairs no two good records: the first read's record 2 is another good block, one byte
// apart from the third read's. Taken for a copy, it lined the reads up on two records as one
// and took a second resynchronisation; here the third read's block is lucky beside the second
// read's damaged copy, and the first read's is placed as one only it holds.
TEST(Merge, TwoGoodRecordsAreNoDamagedCopiesOfEachOther) {
    const Bytes s0 = good(0), s3 = good(3), other = resealed_with(good(2), 5, 1);
    const Merged merged =
        merge_reads({s0, short_bad(7, 9), other, s3}, {s0, short_bad(8, 9), damaged(2, 20, 1), s3},
                    {s0, short_bad(9, 9), good(2), s3});
    EXPECT_EQ(merged.log, line(0, "111", "perfect") + sync(1, 2, 2) + line(1, "321", "lucky3") +
                              sync(3, 3, 3) + line(1, "100", "recovered") +
                              line(3, "111", "perfect") + "\n");
    expect_output(*merged.out, {{s0, GAP_A}, {other, GAP_A}, {good(2), GAP_C}, {s3, GAP_A}});
}

// A copy as long as the others' is no fragment however damaged: here the first read's record 1
// of 147 bytes differs from the others' in 50 bytes, over a quarter, and its records are all
// 3s (it cut its last to 132 bytes). Taken for a fragment, the first read was moved on past it
// and stayed a record ahead, every step after a resynchronisation that wrote nothing; as it is,
// the reads are lined up at record 2 by damaged copies (rule g) and record 1 is left out.
TEST(Merge, ACopyAsLongAsTheOthersIsNoFragment) {
    Bytes heavy = short_bad(1, 147);
    for (uint32_t k = 10; k < 60; ++k)
        heavy[k] ^= 0x5a;
    ReadRecords a = {good(0), heavy}, b = {good(0)}, c = {good(0)};
    for (uint32_t n = 1; n < 5; ++n) {
        if (n > 1) a.push_back(changed(short_bad(n, 147), 10, 1));
        b.push_back(changed(short_bad(n, 147), 20, 1));
        c.push_back(changed(short_bad(n, 147), 30, 1));
    }
    a.push_back(cut_to(short_bad(5, 147), 132));
    b.push_back(short_bad(5, 147));
    c.push_back(short_bad(5, 147));
    const Merged merged = merge_reads(a, b, c);
    EXPECT_EQ(merged.log, line(0, "111", "perfect") + sync(2, 2, 2) + line(1, "355", "repair") +
                              line(2, "355", "repair") + line(3, "355", "repair") +
                              line(4, "255", "imposible") + "\n");
    expect_output(*merged.out, {{good(0), GAP_A},
                                {short_bad(2, 147), GAP_A},
                                {short_bad(3, 147), GAP_A},
                                {short_bad(4, 147), GAP_A},
                                {short_bad(5, 147), GAP_B}});
}
