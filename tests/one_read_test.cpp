// Records that only one read holds: where they come back, through the built program, and each
// rule and limit that keeps noise, doubles and records out of order away.
#include "analysis/one_read.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/classify.h"
#include "analysis/merge.h"
#include "app/merge_log.h"
#include "app/run_summary.h"
#include "support/test_tapes.h"

namespace {

// A standard block takes 2200 ms at 600 baud, a 206-byte record 3433 ms; a read that lost one
// has its time in the next gap, as on a real tape.
constexpr uint32_t LEADER = 20000;
constexpr uint32_t GAP = 250;
constexpr uint32_t LOST_STD = GAP + 2200 + GAP;
constexpr uint32_t LOST_206 = GAP + 3433 + GAP;

Bytes s(uint32_t n) {
    return standard_block(n);
}

// A record of another length whose checksum agrees (status 4), n at its front.
Bytes r(uint32_t n, size_t length = 206) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(n * 31 + i * 7 + 1);
    bytes[0] = static_cast<uint8_t>(n);
    if (length > 2) bytes[1] = static_cast<uint8_t>(n >> 8);
    return sealed_bytes(bytes, true);
}

Bytes damaged_block(uint32_t n) {
    return standard_block(n, false);
}

// A standard block with one byte changed, its checksum left: status 2.
Bytes changed_block(uint32_t n, uint8_t mask) {
    Bytes bytes = standard_block(n);
    bytes[40] ^= mask;
    return bytes;
}

// A noise block: its checksum fails.
Bytes noise(uint32_t n, size_t length = 20) {
    return sealed_bytes(r(n, length), false);
}

struct RecordIn {
    Bytes bytes;
    uint32_t gap;
};
using ReadIn = std::vector<RecordIn>;

// ---- through the built program

struct ProgramRun {
    TempDir dir;
    std::string paths[3];
    std::string out;
    RunResult result;
};

void run_reads(ProgramRun& run, const ReadIn reads[3], const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    for (int k = 0; k < 3; ++k) {
        std::vector<Bytes> records;
        std::vector<uint32_t> gaps;
        for (const RecordIn& record : reads[k]) {
            records.push_back(record.bytes);
            gaps.push_back(record.gap);
        }
        run.paths[k] = run.dir.path("r" + std::to_string(k + 1) + ".cas");
        write_file(run.paths[k], cas_file_bytes("ONE", 600, records, gaps));
        args.push_back(run.paths[k]);
    }
    run.out = run.dir.path("out.cas");
    args.push_back(run.out);
    run.result = run_program(args);
}

std::string line(uint32_t slot, const char* status, const char* word) {
    return "Record:" + std::to_string(slot) + " Status:" + status + " Out:" + word + "\n";
}

uint32_t snapped(uint32_t gap) {
    return gap > 8000 ? 20000 : gap >= 1000 ? 3000 : 250;
}

struct Scenario {
    const char* what;
    ReadIn reads[3];
    std::vector<uint32_t> statuses[3];  // the reads' reports: counts of statuses 1 to 5
    std::string log;
    std::vector<RecordIn> out;  // the records written, their gaps as merged
    std::vector<uint32_t> out_statuses;
    std::vector<std::string> notes;  // after "'out.cas': "
};

void check_scenario(const Scenario& row) {
    SCOPED_TRACE(row.what);
    ProgramRun run;
    run_reads(run, row.reads, {});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::string expected = BANNER_TEXT;
    for (int k = 0; k < 3; ++k) {
        expected += report_text(run.paths[k], "ONE", static_cast<uint32_t>(row.reads[k].size()),
                                600, row.statuses[k]);
    }
    expected +=
        row.log + "\n" +
        report_text(run.out, "ONE", static_cast<uint32_t>(row.out.size()), 600, row.out_statuses) +
        "Done\n";
    EXPECT_EQ(run.result.out, expected);
    std::string err;
    for (const std::string& text : row.notes)
        err += note(run.out, text);
    EXPECT_EQ(run.result.err, err);
    std::vector<Bytes> records;
    std::vector<uint32_t> gaps;
    for (const RecordIn& record : row.out) {
        records.push_back(record.bytes);
        gaps.push_back(snapped(record.gap));
    }
    EXPECT_EQ(read_file(run.out), cas_file_bytes("ONE", 600, records, gaps));
}

TEST(OneRead, ARecordOneReadHoldsBetweenSharedRecordsIsPlaced) {
    check_scenario({"the second and third reads lost record 1",
                    {{{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}, {s(3), GAP}},
                     {{s(0), LEADER}, {s(2), LOST_STD}, {s(3), GAP}},
                     {{s(0), LEADER}, {s(2), LOST_STD}, {s(3), GAP}}},
                    {{4}, {3}, {3}},
                    line(0, "111", "perfect") + "Synchronize 3 2 2\n" +
                        line(1, "100", "recovered") + line(2, "111", "recovered") +
                        line(3, "111", "perfect"),
                    {{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}, {s(3), GAP}},
                    {4},
                    {"1 record is held by one read only: 1 (read 1 record 1)"}});
}

// Three reads that share no record: each record is held by one read only, and shares no record
// with the other reads by which time could put it on theirs. Each is left out, and named.
TEST(OneRead, ThreeReadsThatShareNoRecordLeaveEachOut) {
    check_scenario({"a record in each read, no two alike",
                    {{{s(0), LEADER}}, {{s(1), LEADER}}, {{s(2), LEADER}}},
                    {{1}, {1}, {1}},
                    "Synchronize 1 1 1\n",
                    {},
                    {},
                    {"3 records left out: read 1 record 0 (132 bytes), read 2 record 0 (132 "
                     "bytes), read 3 record 0 (132 bytes)"}});
}

// Time cannot tell a record two reads lost from a noise block one read caught; its shape can.
TEST(OneRead, ANoiseBlockIsNotPlacedAndARecordOfTheTapesLengthIs) {
    const Bytes sealed_noise = r(77, 20);
    check_scenario({"a 20-byte noise block with a good checksum in the first read's gap",
                    {{{s(0), LEADER}, {sealed_noise, 100}, {s(1), 100}, {s(2), GAP}},
                     {{s(0), LEADER}, {s(2), LOST_STD}},
                     {{s(0), LEADER}, {damaged_block(1), GAP}, {s(2), GAP}}},
                    {{3, 0, 0, 1}, {2}, {2, 1}},
                    line(0, "111", "perfect") + "Synchronize 3 1 2\n" +
                        line(1, "100", "recovered") + line(2, "111", "perfect"),
                    {{s(0), LEADER}, {s(1), 100}, {s(2), GAP}},
                    {3},
                    {"1 record is held by one read only: 1 (read 1 record 2)",
                     "1 record left out: read 1 record 1 (20 bytes)"}});
    check_scenario({"a 206-byte record on a tape of 206-byte records",
                    {{{r(0), LEADER}, {r(1), GAP}, {r(2), GAP}, {r(3), GAP}, {r(4), GAP}},
                     {{r(0), LEADER}, {r(1), GAP}, {r(2), GAP}, {r(4), LOST_206}},
                     {{r(0), LEADER}, {r(1), GAP}, {r(2), GAP}, {r(4), LOST_206}}},
                    {{0, 0, 0, 5}, {0, 0, 0, 4}, {0, 0, 0, 4}},
                    line(0, "444", "perfect") + line(1, "444", "perfect") +
                        line(2, "444", "perfect") + "Synchronize 4 3 3\n" +
                        line(3, "400", "recovered") + line(4, "444", "perfect"),
                    {{r(0), LEADER}, {r(1), GAP}, {r(2), GAP}, {r(3), GAP}, {r(4), GAP}},
                    {0, 0, 0, 5},
                    {"1 record is held by one read only: 3 (read 1 record 3)"}});
}

// Truth: 0 1 2 3. The first read lost record 1, the third read record 2, the second both.
TEST(OneRead, TwoRecordsAtOnePlaceGoInTheOrderOfTheirTimes) {
    check_scenario({"the third read's record is the earlier",
                    {{{s(0), LEADER}, {s(2), LOST_STD}, {s(3), GAP}},
                     {{s(0), LEADER}, {s(3), LOST_STD + 2200 + GAP}},
                     {{s(0), LEADER}, {s(1), GAP}, {s(3), LOST_STD}}},
                    {{3}, {2}, {3}},
                    line(0, "111", "perfect") + "Synchronize 2 1 2\n" +
                        line(1, "001", "recovered") + line(2, "100", "recovered") +
                        line(3, "111", "perfect"),
                    {{s(0), LEADER}, {s(1), GAP}, {s(2), LOST_STD}, {s(3), GAP}},
                    {4},
                    {"2 records are held by one read only: 1 (read 3 record 1), 2 (read 1 "
                     "record 1)"}});
}

// The merge ends on a step while the third read still holds a record: one more run.
TEST(OneRead, TheLastRecordOnlyTheThirdReadHoldsComesBack) {
    check_scenario({"the first two reads end one record early",
                    {{{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}},
                     {{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}},
                     {{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}, {s(3), GAP}}},
                    {{3}, {3}, {4}},
                    line(0, "111", "perfect") + line(1, "111", "perfect") +
                        line(2, "111", "perfect") + line(3, "001", "recovered"),
                    {{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}, {s(3), GAP}},
                    {4},
                    {"1 record is held by one read only: 3 (read 3 record 3)"}});
}

// The second read caught a noise block before record 1, which only it holds: the step that
// outvoted the noise wrote record 2 while the second read was still one behind. Record 1 is
// put in front of it and takes its number; the map's rows follow.
TEST(OneRead, ARecordAheadOfOneAStepWroteComesBackBeforeIt) {
    const ReadIn reads[3] = {
        {{s(0), LEADER}, {s(2), LOST_STD}, {s(3), GAP}},
        {{s(0), LEADER}, {noise(5), 100}, {s(1), 100}, {s(2), GAP}, {s(3), GAP}},
        {{s(0), LEADER}, {s(2), LOST_STD}, {s(3), GAP}}};
    check_scenario({"a noise block outvoted before it",
                    {reads[0], reads[1], reads[2]},
                    {{3}, {4, 0, 1}, {3}},
                    line(0, "111", "perfect") + line(1, "131", "good") + "Synchronize 2 4 2\n" +
                        line(1, "010", "recovered") + line(3, "111", "perfect"),
                    {{s(0), LEADER}, {s(1), 100}, {s(2), LOST_STD}, {s(3), GAP}},
                    {4},
                    {"1 record is held by one read only: 1 (read 2 record 2)"}});
    ProgramRun run;
    const std::string map = run.dir.path("map.tsv");
    run_reads(run, reads, {"--map", map});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const Bytes bytes = read_file(map);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n"
              "0\tperfect\t111\t0\t0\t0\t132\t20000\t600\tok\n"
              "1\trecovered\t010\t-\t2\t-\t132\t250\t600\tone-read\n"
              "2\tgood\t131\t1\t1\t1\t132\t3000\t600\tok\n"
              "3\tperfect\t111\t2\t4\t2\t132\t250\t600\tok\n");
}

// The third read's last record comes up in a recovery while the other two still hold records
// that come before it in time: it waits for them, to the end of the merge.
TEST(OneRead, ARecordTheOthersHoldRecordsBeforeWaitsForThem) {
    const uint32_t three_lost = GAP + 3 * (2200 + GAP);
    check_scenario({"the third read lost records 2 to 4, the others record 5",
                    {{{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}, {s(3), GAP}, {s(4), GAP}},
                     {{s(0), LEADER}, {s(1), GAP}, {s(2), GAP}, {s(3), GAP}, {s(4), GAP}},
                     {{s(0), LEADER}, {s(1), GAP}, {noise(5), 100}, {s(5), three_lost - 150}}},
                    {{5}, {5}, {3, 0, 1}},
                    line(0, "111", "perfect") + line(1, "111", "perfect") + line(2, "113", "good") +
                        "Synchronize 4 4 4\n" + line(3, "110", "recovered") +
                        line(4, "110", "good") + line(5, "001", "recovered"),
                    {{s(0), LEADER},
                     {s(1), GAP},
                     {s(2), GAP},
                     {s(3), GAP},
                     {s(4), GAP},
                     {s(5), three_lost - 150}},
                    {6},
                    {"1 record is held by one read only: 5 (read 3 record 3)"}});
}

// A record of another length waits for the end of the merge until its length is known for
// the tape's: here the first record, before any step wrote one of its length.
TEST(OneRead, ARecordWhoseLengthIsNotYetKnownWaitsForTheEnd) {
    check_scenario({"the first 206-byte record, lost by two reads",
                    {{{r(0), LEADER}, {r(1), GAP}, {r(2), GAP}, {r(3), GAP}},
                     {{r(1), LEADER}, {r(2), GAP}, {r(3), GAP}},
                     {{r(1), LEADER}, {r(2), GAP}, {r(3), GAP}}},
                    {{0, 0, 0, 4}, {0, 0, 0, 3}, {0, 0, 0, 3}},
                    "Synchronize 2 1 1\n" + line(0, "444", "recovered") +
                        line(1, "444", "perfect") + line(2, "444", "perfect") +
                        line(0, "400", "recovered"),
                    {{r(0), LEADER}, {r(1), GAP}, {r(2), GAP}, {r(3), GAP}},
                    {0, 0, 0, 4},
                    {"1 record is held by one read only: 0 (read 1 record 0)"}});
}

// A step writes one record over a good one of the other kind that a read holds: a loader
// block outvoted by the records after it, or the other way round. That record is held by one
// read only.
TEST(OneRead, AGoodRecordAStepOutvotedIsPlacedToo) {
    check_scenario({"the loader only the first read holds",
                    {{{s(0), LEADER}, {r(1), GAP}, {r(2), GAP}},
                     {{r(1), LEADER + 2200 + GAP}, {r(2), GAP}},
                     {{r(1), LEADER + 2200 + GAP}, {r(2), GAP}}},
                    {{1, 0, 0, 2}, {0, 0, 0, 2}, {0, 0, 0, 2}},
                    line(0, "144", "good") + line(0, "100", "recovered") + "Synchronize 2 1 1\n" +
                        line(2, "444", "perfect"),
                    {{s(0), LEADER}, {r(1), LEADER + 2200 + GAP}, {r(2), GAP}},
                    {1, 0, 0, 2},
                    {"1 record is held by one read only: 0 (read 1 record 0)"}});
    check_scenario({"the first 206-byte record, which the others lost",
                    {{{r(1), LEADER}, {r(2), GAP}, {r(3), GAP}},
                     {{s(0), LEADER}, {r(2), LOST_206}, {r(3), GAP}},
                     {{s(0), LEADER}, {r(2), LOST_206}, {r(3), GAP}}},
                    {{0, 0, 0, 3}, {1, 0, 0, 2}, {1, 0, 0, 2}},
                    line(0, "411", "good") + line(1, "444", "perfect") + line(2, "444", "perfect") +
                        line(1, "400", "recovered"),
                    {{s(0), LEADER}, {r(1), LEADER}, {r(2), GAP}, {r(3), GAP}},
                    {1, 0, 0, 3},
                    {"1 record is held by one read only: 1 (read 1 record 0)"}});
}

// The second read caught a noise block before the loader, which only it holds; the step that
// outvoted the noise wrote record 1. The lucky step that then takes the loader puts it in
// front of record 1.
TEST(OneRead, ALuckyRecordGoesBeforeTheRecordItsReadHoldsAfterIt) {
    check_scenario({"a loader after a noise block",
                    {{{r(1), LEADER}, {r(3), LOST_206 + 3433 + GAP}},
                     {{noise(5), 19000}, {s(0), 500}, {r(1), GAP}, {r(2), GAP}, {r(3), GAP}},
                     {{r(1), LEADER}, {sealed_bytes(r(2), false), GAP}, {r(3), GAP}}},
                    {{0, 0, 0, 2}, {1, 0, 1, 3}, {0, 0, 0, 2, 1}},
                    line(0, "434", "good") + line(0, "415", "lucky2") + "Synchronize 2 4 2\n" +
                        line(2, "044", "good") + line(2, "040", "recovered"),
                    {{s(0), 500}, {r(1), LEADER}, {r(2), GAP}, {r(3), GAP}},
                    {1, 0, 0, 3},
                    {"1 record is held by one read only: 2 (read 2 record 3)"}});
}

// ---- the rules, in the merge

std::unique_ptr<TapeImage> image_of(const ReadIn& read) {
    std::unique_ptr<TapeImage> image = new_tape("first");
    for (const RecordIn& record : read)
        add_record(*image, record.bytes, record.gap);
    classify_records(*image);
    return image;
}

struct Merged {
    std::string log;
    std::vector<Bytes> out;
};

Merged merge(const ReadIn& a, const ReadIn& b, const ReadIn& c) {
    auto read_a = image_of(a), read_b = image_of(b), read_c = image_of(c);
    auto out = new_tape();
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    std::ostringstream log;
    merge_tapes(*read_a, *read_b, *read_c, *out, *work,
                [&log](const MergeDecision& d) { log_decision(log, d); });
    Merged merged{log.str(), {}};
    for (const TapeRecord& record : out->records)
        merged.out.push_back(record_bytes(record));
    return merged;
}

// A tape of records of one length that the second and third reads lost record 3 of.
std::vector<ReadIn> lost_third(size_t length) {
    const uint32_t lost = GAP + 10000 * static_cast<uint32_t>(length) / 600 + GAP;
    ReadIn a, b;
    for (uint32_t n = 0; n < 5; ++n) {
        a.push_back({r(n, length), n == 0 ? LEADER : GAP});
        if (n != 3) b.push_back({r(n, length), n == 0 ? LEADER : n == 4 ? lost : GAP});
    }
    return {a, b, b};
}

// Records 0 to 39 in every read; the first read holds x after record 0, the other two hold it
// after record j instead.
std::vector<ReadIn> copy_later(uint32_t j) {
    ReadIn a = {{s(0), LEADER}, {s(99), GAP}}, b = {{s(0), LEADER}};
    for (uint32_t n = 1; n < 40; ++n) {
        a.push_back({s(n), GAP});
        b.push_back({s(n), GAP});
        if (n == j) b.push_back({s(99), GAP});
    }
    return {a, b, b};
}

std::vector<Bytes> standard(std::vector<uint32_t> numbers) {
    std::vector<Bytes> records;
    for (uint32_t n : numbers)
        records.push_back(s(n));
    return records;
}

std::vector<Bytes> of_length(std::vector<uint32_t> numbers, size_t length) {
    std::vector<Bytes> records;
    for (uint32_t n : numbers)
        records.push_back(r(n, length));
    return records;
}

std::vector<uint32_t> upto(uint32_t from, uint32_t to) {
    std::vector<uint32_t> numbers;
    for (uint32_t n = from; n < to; ++n)
        numbers.push_back(n);
    return numbers;
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each rule and limit: the record only the first read holds is placed or not (99 is that
// record among standard blocks, 9 among records of other lengths).
TEST(OneRead, EachRuleDecides) {
    struct Row {
        const char* what;
        std::vector<ReadIn> reads;
        std::vector<Bytes> out;
    };
    const Bytes u0 = r(20, 40), u1 = r(21, 40), x = r(9, 40), v = r(22, 50);
    const Bytes tiny = sealed_bytes({7, 0}), x206 = r(50);
    const uint32_t lost_40 = GAP + 667 + GAP;
    // clang-format off
    const std::vector<Row> rows = {
        {"8 bytes long: placed", lost_third(8), of_length({0, 1, 2, 3, 4}, 8)},
        {"7 bytes long: too short to tell from noise", lost_third(7), of_length({0, 1, 2, 4}, 7)},
        {"steps wrote two records of its length: placed", {{{s(0), LEADER}, {u0, GAP}, {u1, GAP}, {x, GAP}, {v, GAP}, {s(1), GAP}}, {{s(0), LEADER}, {u0, GAP}, {u1, GAP}, {v, lost_40}, {s(1), GAP}}, {{s(0), LEADER}, {u0, GAP}, {u1, GAP}, {v, lost_40}, {s(1), GAP}}}, {s(0), u0, u1, x, v, s(1)}},
        // The record after it is recovered, which does not count.
        {"steps wrote one record of its length: not placed", {{{s(0), LEADER}, {u0, GAP}, {x, GAP}, {v, GAP}, {s(1), GAP}}, {{s(0), LEADER}, {u0, GAP}, {v, lost_40}, {s(1), GAP}}, {{s(0), LEADER}, {u0, GAP}, {v, lost_40}, {s(1), GAP}}}, {s(0), u0, v, s(1)}},
        {"the others hold it within 32 records ahead: written once, from them", copy_later(31), standard(upto(0, 32) + std::vector<uint32_t>{99} + upto(32, 40))},
        {"beyond the 32 records ahead the copy is not seen: written twice", copy_later(33), standard(std::vector<uint32_t>{0, 99} + upto(1, 34) + std::vector<uint32_t>{99} + upto(34, 40))},
        {"the records around it in order in the second read: placed", {{{s(0), LEADER}, {s(1), GAP}, {s(99), GAP}, {s(2), GAP}, {s(3), GAP}}, {{s(0), LEADER}, {s(1), GAP}, {s(2), LOST_STD}, {s(3), GAP}}, {{s(0), LEADER}, {s(1), GAP}, {s(2), LOST_STD}, {s(3), GAP}}}, standard({0, 1, 99, 2, 3})},
        {"the records around it crossed in the second read: not placed", {{{s(0), LEADER}, {s(1), GAP}, {s(99), GAP}, {s(2), GAP}, {s(3), GAP}}, {{s(0), LEADER}, {s(2), LOST_STD}, {s(1), GAP}, {s(3), GAP}}, {{s(0), LEADER}, {s(1), GAP}, {s(2), LOST_STD}, {s(3), GAP}}}, standard({0, 1, 2, 3})},
        {"shares records with both other reads: placed", {{{s(0), LEADER}, {s(99), GAP}, {s(1), GAP}}, {{s(0), LEADER}, {s(1), LOST_STD}}, {{s(0), LEADER}, {s(1), LOST_STD}}}, standard({0, 99, 1})},
        {"shares no record with the second read: not placed", {{{s(0), LEADER}, {s(99), GAP}, {s(1), GAP}}, {{s(200), LEADER}, {s(201), GAP}, {s(202), GAP}}, {{s(0), LEADER}, {s(1), LOST_STD}}}, standard({0, 1})},
        // Its read holds, after it, a 2-byte record a step wrote (too short to line time lines
        // up on), and the other reads' gaps put it later than that record: order wins.
        {"its read holds a record a step wrote after it: in front of it, whatever time says", {{{s(0), LEADER}, {s(99), 5000}, {tiny, 10}, {s(1), 10}}, {{s(0), LEADER}, {tiny, 0}, {s(1), 5000}}, {{s(0), LEADER}, {tiny, 0}, {s(1), 5000}}}, {s(0), s(99), tiny, s(1)}},
        {"its read holds a record a step wrote before it: after it, whatever time says", {{{s(0), LEADER}, {tiny, 10}, {s(99), 10}, {s(1), 5000}}, {{s(0), LEADER}, {tiny, 5000}, {s(1), 10}}, {{s(0), LEADER}, {tiny, 5000}, {s(1), 10}}}, {s(0), tiny, s(99), s(1)}},
        {"the same for one that waited for its length, before it", {{{s(0), LEADER}, {tiny, 10}, {x206, 10}, {s(1), 5000}, {r(7), GAP}, {r(8), GAP}}, {{s(0), LEADER}, {tiny, 5000}, {s(1), 10}, {r(7), GAP}, {r(8), GAP}}, {{s(0), LEADER}, {tiny, 5000}, {s(1), 10}, {r(7), GAP}, {r(8), GAP}}}, {s(0), tiny, x206, s(1), r(7), r(8)}},
        {"the same for one that waited for its length, in front", {{{s(0), LEADER}, {x206, 5000}, {tiny, 10}, {s(1), 10}, {r(7), GAP}, {r(8), GAP}}, {{s(0), LEADER}, {tiny, 0}, {s(1), 5000}, {r(7), GAP}, {r(8), GAP}}, {{s(0), LEADER}, {tiny, 0}, {s(1), 5000}, {r(7), GAP}, {r(8), GAP}}}, {s(0), x206, tiny, s(1), r(7), r(8)}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Merged merged = merge(row.reads[0], row.reads[1], row.reads[2]);
        EXPECT_EQ(merged.out, row.out) << merged.log;
    }
}

// More records than MAX_WAITING wait at once: those past the limit stay out. Each 206-byte
// record only the first read holds stands where the others hold a damaged block, before any
// step wrote one of its length; the last two records of the tape are of that length.
TEST(OneRead, AtMostMaxWaitingRecordsWait) {
    const uint32_t n = 513;  // one more than MAX_WAITING
    ReadIn a, b, c;
    std::vector<Bytes> expected;
    for (uint32_t i = 0; i < n; ++i) {
        a.push_back({s(i), GAP});
        a.push_back({r(i), GAP});
        b.push_back({s(i), GAP});
        b.push_back({changed_block(1000 + i, 1), GAP});
        c.push_back({s(i), GAP});
        c.push_back({changed_block(1000 + i, 2), GAP});
        expected.push_back(s(i));
        if (i + 1 < n) expected.push_back(r(i));
    }
    for (uint32_t k = 0; k < 2; ++k) {
        for (ReadIn* read : {&a, &b, &c})
            read->push_back({r(5000 + k), GAP});
        expected.push_back(r(5000 + k));
    }
    const Merged merged = merge(a, b, c);
    // Compared whole, not printed: a thousand records.
    EXPECT_EQ(merged.out.size(), expected.size());
    EXPECT_TRUE(merged.out == expected);
}

// ---- the time line

std::unique_ptr<TapeImage> read_of(const ReadIn& read, uint32_t baud = DEFAULT_BAUD) {
    std::unique_ptr<TapeImage> image = new_tape();
    for (const RecordIn& record : read)
        add_record(*image, record.bytes, record.gap, baud);
    classify_records(*image);
    return image;
}

TEST(OneRead, ElapsedTimeIsGapsAndRecords) {
    auto at_600 = read_of({{s(0), 0}, {r(1, 60), 1000}, {s(2), 500}});
    EXPECT_DOUBLE_EQ(elapsed_ms(*at_600, 0, 2), 2200 + 1000 + 1000 + 500);
    EXPECT_DOUBLE_EQ(elapsed_ms(*at_600, 2, 0), -(2200 + 1000 + 1000 + 500));
    EXPECT_DOUBLE_EQ(elapsed_ms(*at_600, 1, 1), 0);
    auto at_1200 = read_of({{s(0), 0}, {s(1), 100}}, 1200);
    EXPECT_DOUBLE_EQ(elapsed_ms(*at_1200, 0, 1), 1100 + 100);
    auto unknown = read_of({{s(0), 0}, {s(1), 100}}, UNKNOWN_BAUD);
    EXPECT_DOUBLE_EQ(elapsed_ms(*unknown, 0, 1), 2200 + 100);
}

struct Viewed {
    std::unique_ptr<TapeImage> image;
    std::unique_ptr<ReadIndex> index;
    ReadView view() const { return ReadView{image.get(), index.get(), tape_count(*image)}; }
};

Viewed viewed(const ReadIn& read) {
    Viewed v{read_of(read), std::unique_ptr<ReadIndex>(new ReadIndex)};
    build_read_index(*v.image, *v.index);
    return v;
}

ReadIn with_noise_between(uint32_t noise_blocks) {
    ReadIn read = {{s(0), 0}};
    for (uint32_t k = 0; k < noise_blocks; ++k)
        read.push_back({noise(k, 5), 0});
    read.push_back({s(99), 0});
    return read;
}

// Record x of h (its second to last or last) on o's time line: where it lands after o's ref.
TEST(OneRead, TimeIsMappedByTheSharedRecordsAround) {
    const uint32_t far = 1000000;
    struct Row {
        const char* what;
        ReadIn h, o;
        uint32_t x;
        SearchWindow window;
        bool valid;
        uint32_t ref;
        double offset;
    };
    // clang-format off
    const std::vector<Row> rows = {
        // h: 0 at 0, x at 3200, 1 at 6400; o runs at half speed: 1 at 12800.
        {"one on each side: offset and speed", {{s(0), 0}, {s(99), 1000}, {s(1), 1000}}, {{s(0), 0}, {s(1), 10600}}, 1, {0, far}, true, 0, 6400},
        // h: 0 at 0, 1 at 3000, x at 6000; o: 1 at 6000.
        {"none after: the two before", {{s(0), 0}, {s(1), 800}, {s(99), 800}}, {{s(0), 0}, {s(1), 3800}}, 2, {0, far}, true, 1, 6000},
        // h: x at 0, 0 at 3000, 1 at 6000; o: 0 at 0, 1 at 6000.
        {"none before: the two after", {{s(99), 0}, {s(0), 800}, {s(1), 800}}, {{s(0), 0}, {s(1), 3800}}, 0, {0, far}, true, 0, -6000},
        {"one shared record: speed 1", {{s(0), 0}, {s(99), 300}}, {{s(0), 0}}, 1, {0, far}, true, 0, 2500},
        {"none shared", {{s(0), 0}, {s(99), 300}}, {{s(50), 0}}, 1, {0, far}, false, 0, 0},
        {"its copies crossed", {{s(0), 0}, {s(99), 0}, {s(1), 0}}, {{s(1), 0}, {s(0), 0}}, 1, {0, far}, false, 0, 0},
        {"the two before crossed", {{s(0), 0}, {s(1), 0}, {s(99), 0}}, {{s(1), 0}, {s(0), 0}}, 2, {0, far}, false, 0, 0},
        {"a copy outside the window", {{s(0), 0}, {s(99), 300}}, {{s(7), 0}, {s(0), 0}}, 1, {0, 1}, false, 0, 0},
        {"shared 32 records away", with_noise_between(31), {{s(0), 0}}, 32, {0, far}, true, 0, 2200 + 31 * 83.333333333333343},
        {"shared 33 records away", with_noise_between(32), {{s(0), 0}}, 33, {0, far}, false, 0, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Viewed h = viewed(row.h), o = viewed(row.o);
        const ReadTime t = map_onto(h.view(), row.x, o.view(), row.window);
        EXPECT_EQ(t.valid, row.valid);
        if (!t.valid || !row.valid) continue;
        EXPECT_EQ(t.ref, row.ref);
        EXPECT_NEAR(t.offset, row.offset, 1e-6);
        EXPECT_FALSE(starts_before(o.view(), row.ref, ReadTime{true, row.ref, 0}));
        EXPECT_TRUE(starts_before(o.view(), row.ref, ReadTime{true, row.ref, 1}));
    }
}

TEST(OneRead, WrittenRecordsAreFoundNearAPlace) {
    auto out = new_tape();
    for (uint32_t n = 0; n < 200; ++n)
        add_record(*out, s(n));
    // 64 records back from 200 is 136.
    EXPECT_EQ(find_written(*out, out->records[136], 200, WRITTEN_LOOK_BACK), 136u);
    EXPECT_EQ(find_written(*out, out->records[135], 200, WRITTEN_LOOK_BACK), NO_SLOT);
    EXPECT_EQ(find_written(*out, out->records[136], 200, WRITTEN_LOOK_BACK - 1), NO_SLOT);
    EXPECT_EQ(find_written(*out, out->records[135], 199, WRITTEN_LOOK_BACK), 135u);
    EXPECT_EQ(find_written(*out, out->records[10], 0, 10), 10u);
    EXPECT_EQ(find_written(*out, out->records[11], 0, 10), NO_SLOT);
    // Two copies: the nearer.
    add_record(*out, s(190));
    EXPECT_EQ(find_written(*out, out->records[190], 199, WRITTEN_LOOK_BACK), 200u);
    EXPECT_EQ(find_written(*out, out->records[190], 192, WRITTEN_LOOK_BACK), 190u);
}

TEST(OneRead, TheCensusCountsWhatStepsWrote) {
    auto out = new_tape();
    OutputCensus census;
    add_record(*out, r(0, 40));
    census_catch_up(census, *out);
    add_record(*out, r(1, 40));
    EXPECT_EQ(census_step_records(census, 40), 1u);
    census_catch_up(census, *out);
    EXPECT_EQ(census_step_records(census, 40), 2u);
    EXPECT_EQ(census_step_records(census, 41), 0u);
    // A recovered record is counted at once, and not as a step's.
    add_record(*out, r(2, 40));
    census_add_recovered(census, out->records[2], record_fingerprint(out->records[2]));
    census_catch_up(census, *out);
    EXPECT_EQ(census_step_records(census, 40), 2u);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(census_holds(census, record_fingerprint(out->records[k])));
    EXPECT_FALSE(census_holds(census, record_fingerprint(out->records[0]) + 1));
    // Recovered records written before the census was made are kept apart all the same.
    OutputCensus later;
    census_add_recovered(later, out->records[0], record_fingerprint(out->records[0]));
    census_catch_up(later, *out);
    EXPECT_EQ(census_step_records(later, 40), 2u);
}

// ---- the closing note and the map follow a record put in front of written ones

MergeDecision written(uint32_t slot, MergeWord word, int read, uint32_t position, bool one_read) {
    MergeDecision d{};
    d.kind = DECISION_RECORD;
    d.word = word;
    d.slot = slot;
    d.status[read] = REC_STD_OK;
    d.held[read] = true;
    d.position[read] = position;
    d.one_read = one_read;
    return d;
}

TEST(OneRead, NumbersInTheNoteAndTheMapAreTheOutputsLast) {
    auto read = new_tape();
    for (uint32_t n = 0; n < 10; ++n)
        add_record(*read, s(n));
    const TapeImage* const reads[3] = {read.get(), read.get(), read.get()};
    auto output = new_tape();
    for (uint32_t n = 0; n < 5; ++n)
        add_record(*output, s(n));
    RunSummary summary;
    summary.keep_rows = true;
    const std::vector<uint32_t> lost = {5};
    MergeDecision repaired = written(1, WORD_LOST, 0, 1, false);
    repaired.lost_bytes = &lost;
    const MergeDecision decisions[] = {
        written(0, WORD_PERFECT, 0, 0, false),  repaired, written(2, WORD_RECOVERED, 2, 7, true),
        written(1, WORD_RECOVERED, 0, 3, true),  // in front of the repaired record
        written(4, WORD_RECOVERED, 1, 9, true),
    };
    MergeOutcome outcome;
    for (const MergeDecision& d : decisions) {
        note_decision(outcome, d, reads);
        summarise(summary, d);
    }
    std::ostringstream err;
    print_closing_note(err, "out.cas", outcome, *output, reads);
    EXPECT_EQ(err.str(),
              "tritape: note: 'out.cas': 1 of 5 records need checking: 2 (lost at byte 5)\n"
              "tritape: note: 'out.cas': 3 records are held by one read only: 1 (read 1 record "
              "3), 3 (read 3 record 7), 4 (read 2 record 9)\n");
    ASSERT_EQ(summary.rows.size(), 5u);
    const MergeWord words[] = {WORD_PERFECT, WORD_RECOVERED, WORD_LOST, WORD_RECOVERED,
                               WORD_RECOVERED};
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(summary.rows[k].word, words[k]) << k;
    EXPECT_EQ(summary.rows[1].position[0], 3u);

    MergeOutcome one;
    note_decision(one, written(0, WORD_RECOVERED, 1, 2, true), reads);
    std::ostringstream single;
    print_closing_note(single, "o.cas", one, *output, reads);
    EXPECT_EQ(single.str(),
              "tritape: note: 'o.cas': 1 record is held by one read only: 0 (read 2 record 2)\n");
}

}  // namespace
