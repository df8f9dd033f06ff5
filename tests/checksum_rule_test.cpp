// The checksum rules a record can be sealed by, and how a tape's own rule is told from its
// reads' records.
#include "analysis/checksum_rule.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis/classify.h"
#include "support/test_tapes.h"
#include "tape/tape.h"

namespace {

// End-around-carry addition one byte at a time, from byte first to the one before the last.
uint8_t stepwise_sum(const Bytes& bytes, size_t first) {
    uint32_t sum = 0;
    for (size_t i = first; i + 1 < bytes.size(); ++i) {
        sum += bytes[i];
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum);
}

// Bytes whose last byte is the sum from their second byte on and not the standard sum.
Bytes second_byte_sealed(Bytes bytes) {
    bytes.back() = stepwise_sum(bytes, 1);
    return bytes;
}

Bytes filled(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    bytes[0] = 0x55;  // never 0 or 255: the two sums differ
    return bytes;
}

TEST(ChecksumRules, EachRuleSumsFromItsFirstByte) {
    struct Row {
        const char* what;
        Bytes bytes;
        ChecksumRule rule;
        uint8_t sum;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"standard: 55 55 fc", {0x55, 0x55, 0xfc, 0x00}, CHECKSUM_STANDARD, 0xa7},
        {"second byte on: 55 fc", {0x55, 0x55, 0xfc, 0x00}, CHECKSUM_FROM_SECOND_BYTE, 0x52},
        {"second byte on: carry", {0x00, 0xff, 0x02, 0x00}, CHECKSUM_FROM_SECOND_BYTE, 0x02},
        {"second byte on: the first byte does not count", {0xff, 0x80, 0x80, 0x00}, CHECKSUM_FROM_SECOND_BYTE, 0x01},
        {"second byte on, three bytes: the middle one", {0x12, 0x34, 0x00}, CHECKSUM_FROM_SECOND_BYTE, 0x34},
        {"second byte on, two bytes: nothing summed", {0x12, 0x34}, CHECKSUM_FROM_SECOND_BYTE, 0x00},
        {"second byte on, one byte", {0x12}, CHECKSUM_FROM_SECOND_BYTE, 0x00},
        {"second byte on, empty", {}, CHECKSUM_FROM_SECOND_BYTE, 0x00},
        {"standard, one byte", {0x12}, CHECKSUM_STANDARD, 0x00},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        const TapeRecord& record = add_record(*image, row.bytes);
        EXPECT_EQ(rule_checksum(record, row.rule), row.sum);
    }
}

TEST(ChecksumRules, WhichRecordsATapesRuleCovers) {
    struct Row {
        uint32_t length;
        ChecksumRule tape, record;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {206, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_FROM_SECOND_BYTE},
        {3, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_FROM_SECOND_BYTE},
        {131, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_FROM_SECOND_BYTE},
        {133, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_FROM_SECOND_BYTE},
        {132, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_STANDARD},  // a standard block, always
        {2, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_STANDARD},    // noise
        {1, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_STANDARD},
        {0, CHECKSUM_FROM_SECOND_BYTE, CHECKSUM_STANDARD},
        {206, CHECKSUM_STANDARD, CHECKSUM_STANDARD},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        EXPECT_EQ(record_rule(row.length, row.tape), row.record);
    }
}

// The shortcut from the standard sum must give what the bytes give, above all where the rule's
// sum is 0 or 255, which only the bytes tell apart.
TEST(ChecksumRules, FromTheStandardSumAsFromTheBytes) {
    std::vector<Bytes> cases = {
        {0x00, 0x00, 0x00, 0x00},        // all zero: both sums 0
        {0xff, 0x00, 0x00, 0x00},        // standard 255, the rest 0
        {0x01, 0xff, 0x00, 0x00},        // the rest sums to 255
        {0x00, 0xff, 0x00, 0x00},        // the same from a first byte of 0
        {0xff, 0xff, 0x00},              // standard 255, the rest 255
        {0x10, 0x80, 0x7f, 0x00},        // the rest 255 by two bytes
        {0x05, 0x00, 0x00, 0x00, 0x00},  // the rest 0 over several bytes
        {0x55, 0x55, 0xfc, 0x00},
        {0x12, 0x34},  // too short for the rule
        {0x12, 0x34, 0x00},
    };
    for (uint32_t seed = 1; seed <= 500; ++seed)
        cases.push_back(filled(3 + seed % 300, seed));
    for (const Bytes& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        auto image = new_tape();
        const TapeRecord& record = add_record(*image, bytes);
        const uint8_t standard = record_checksum(record);
        EXPECT_EQ(rule_checksum_from_standard(record, CHECKSUM_FROM_SECOND_BYTE, standard),
                  rule_checksum(record, CHECKSUM_FROM_SECOND_BYTE));
        EXPECT_EQ(rule_checksum(record, CHECKSUM_FROM_SECOND_BYTE),
                  bytes.size() < 3 ? 0 : stepwise_sum(bytes, 1));
    }
}

TEST(ChecksumRules, ClassifiedByTheTapesRule) {
    const Bytes by_rule = second_byte_sealed(filled(206, 1));
    const Bytes by_standard = sealed_bytes(filled(206, 2));
    const Bytes by_neither = sealed_bytes(filled(206, 3), false);
    // Two bytes whose last is the sum from the second byte (nothing: 0), not the standard one.
    const Bytes short_record = {0x42, 0x00};
    struct Row {
        const char* what;
        ChecksumRule rule;
        std::vector<uint8_t> statuses;
    };
    // A standard block follows the first three: those that fail are 3.
    // clang-format off
    const std::vector<Row> rows = {
        {"standard", CHECKSUM_STANDARD, {REC_STD_NOT_FULL, REC_UNK_OK, REC_STD_NOT_FULL, REC_STD_OK, REC_STD_BAD, REC_UNK_BAD}},
        {"from the second byte", CHECKSUM_FROM_SECOND_BYTE, {REC_UNK_OK, REC_STD_NOT_FULL, REC_STD_NOT_FULL, REC_STD_OK, REC_STD_BAD, REC_UNK_BAD}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        for (const Bytes& bytes : {by_rule, by_standard, by_neither, standard_block(1),
                                   standard_block(2, false), short_record}) {
            add_record(*image, bytes);
        }
        classify_records(*image, row.rule);
        std::vector<uint8_t> statuses;
        for (const TapeRecord& record : image->records)
            statuses.push_back(record.status);
        EXPECT_EQ(statuses, row.statuses);
    }
}

// A tape of these records in every one of n reads, classified by the standard rule.
RuleFinding finding_for(const std::vector<Bytes>& records, int reads = 3) {
    std::vector<std::unique_ptr<TapeImage>> images;
    const TapeImage* pointers[3] = {};
    for (int r = 0; r < reads; ++r) {
        images.push_back(new_tape());
        for (const Bytes& bytes : records)
            add_record(*images.back(), bytes);
        classify_records(*images.back());
        pointers[r] = images.back().get();
    }
    return find_checksum_rule(pointers, static_cast<uint32_t>(reads));
}

// n records made by make from seeds 1 to n.
std::vector<Bytes> made(size_t n, Bytes (*make)(uint32_t)) {
    std::vector<Bytes> records;
    for (uint32_t seed = 1; seed <= n; ++seed)
        records.push_back(make(seed));
    return records;
}

TEST(ChecksumRules, ATapesRuleNeedsThreeRecordsAndTenTimesTheStandardOnes) {
    struct Row {
        uint32_t following, standard_only;
        bool taken;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {0, 0, false},
        {2, 0, false},   // fewer than three
        {3, 0, true},
        {9, 1, false},   // fewer than ten times as many
        {10, 1, true},
        {29, 3, false},
        {30, 3, true},
        {1000, 100, true},
        {1000, 101, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.following) + " " + std::to_string(row.standard_only));
        EXPECT_EQ(rule_taken(row.following, row.standard_only), row.taken);
    }
}

TEST(ChecksumRules, ATapesRuleIsFoundOnItsReadsRecords) {
    const auto rule_sealed = [](uint32_t seed) { return second_byte_sealed(filled(206, seed)); };
    const auto standard_sealed = [](uint32_t seed) { return sealed_bytes(filled(206, seed)); };
    std::vector<Bytes> rule_records, standard_records;
    for (uint32_t n = 0; n < 40; ++n) {
        rule_records.push_back(rule_sealed(n + 1));
        standard_records.push_back(standard_sealed(n + 500));
    }
    const auto first = [](const std::vector<Bytes>& records, size_t n) {
        return std::vector<Bytes>(records.begin(), records.begin() + static_cast<long>(n));
    };
    const auto joined = [](std::vector<Bytes> a, const std::vector<Bytes>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        int reads;
        RuleFinding expected;
    };
    const Bytes block = standard_block(1);
    const Bytes bad_block = standard_block(2, false);
    // clang-format off
    const std::vector<Row> rows = {
        {"no records", {}, 3, {CHECKSUM_STANDARD, 0, 0}},
        {"one record in three reads", first(rule_records, 1), 3, {CHECKSUM_FROM_SECOND_BYTE, 3, 0}},
        {"one record in two reads: two", first(rule_records, 1), 2, {CHECKSUM_STANDARD, 0, 0}},
        {"ten to one", joined(first(rule_records, 10), first(standard_records, 1)), 1, {CHECKSUM_FROM_SECOND_BYTE, 10, 1}},
        {"nine to one", joined(first(rule_records, 9), first(standard_records, 1)), 1, {CHECKSUM_STANDARD, 0, 0}},
        {"nine to one in three reads: 27 to 3", joined(first(rule_records, 9), first(standard_records, 1)), 3, {CHECKSUM_STANDARD, 0, 0}},
        // Standard blocks, good or bad, are never counted.
        {"blocks do not count", joined(first(rule_records, 3), {block, block, bad_block}), 1, {CHECKSUM_FROM_SECOND_BYTE, 3, 0}},
        // Nor are records of fewer than three bytes, which noise makes: {0x42, 0x00} follows
        // the second-byte rule (nothing summed) and not the standard sum.
        {"two-byte records do not count", made(10, [](uint32_t seed) {return Bytes{static_cast<uint8_t>(seed), 0x00};}), 1, {CHECKSUM_STANDARD, 0, 0}},
        {"two-byte records do not count against it", joined(first(rule_records, 3), {sealed_bytes({0x42, 0x07})}), 1, {CHECKSUM_FROM_SECOND_BYTE, 3, 0}},
        // A record whose first byte is 0 follows both sums: it tells nothing.
        {"records that follow both count for neither", joined(first(rule_records, 3), made(5, [](uint32_t seed) {Bytes bytes = filled(20, seed); bytes[0] = 0; return sealed_bytes(bytes);})), 1, {CHECKSUM_FROM_SECOND_BYTE, 3, 0}},
        // Nor does a record that follows neither.
        {"records that follow neither", joined(first(rule_records, 3), {sealed_bytes(filled(206, 999), false)}), 1, {CHECKSUM_FROM_SECOND_BYTE, 3, 0}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RuleFinding found = finding_for(row.records, row.reads);
        EXPECT_EQ(found.rule, row.expected.rule);
        if (row.expected.rule != CHECKSUM_STANDARD) {
            EXPECT_EQ(found.following, row.expected.following);
            EXPECT_EQ(found.standard_only, row.expected.standard_only);
        }
    }
}

}  // namespace

namespace {

// Three reads of a tape at 991 baud, as CAS files; the run's whole output.
struct RuleRun {
    TempDir dir;
    std::string names[4] = {dir.path("r1.cas"), dir.path("r2.cas"), dir.path("r3.cas"),
                            dir.path("out.cas")};
    RunResult result;
};

Bytes turbo_file(const std::vector<Bytes>& records) {
    return cas_file_bytes("TURBO", 991, records, std::vector<uint32_t>(records.size(), 250));
}

void run_turbo(RuleRun& run, const std::vector<std::vector<Bytes>>& reads) {
    for (int r = 0; r < 3; ++r)
        write_file(run.names[r], turbo_file(reads[r]));
    run.result = run_program({run.names[0], run.names[1], run.names[2], run.names[3]});
}

// The reports of the three reads and the output (statuses 1 to 5 counted by hand) around the
// log.
std::string turbo_output(const RuleRun& run, const std::vector<std::vector<uint32_t>>& reports,
                         const std::string& log) {
    return run_text_of({run.names[0], run.names[1], run.names[2], run.names[3]}, "TURBO", 991,
                       reports, log);
}

std::string rule_note(uint32_t n) {
    return "tritape: note: " + std::to_string(n) +
           " records of other lengths carry their checksum from their second byte on; they were "
           "checked that way\n";
}

Bytes flipped(Bytes bytes, std::vector<size_t> at, uint8_t mask) {
    for (size_t k : at)
        bytes[k] ^= mask;
    return bytes;
}

TEST(TapeRule, RecordsOfATurboFormatComeBackAsTheyAre) {
    const Bytes block = standard_block(1);
    std::vector<Bytes> tape = {block};
    for (uint32_t n = 0; n < 5; ++n)
        tape.push_back(second_byte_sealed(filled(206, n + 1)));
    const std::string perfect =
        "Record:0 Status:111 Out:perfect\nRecord:1 Status:444 Out:perfect\n"
        "Record:2 Status:444 Out:perfect\n";
    const std::string perfect_tail =
        "Record:4 Status:444 Out:perfect\nRecord:5 Status:444 Out:perfect\n";
    {
        SCOPED_TRACE("three identical reads");
        RuleRun run;
        run_turbo(run, {tape, tape, tape});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out,
                  turbo_output(run, {{1, 0, 0, 5}, {1, 0, 0, 5}, {1, 0, 0, 5}, {1, 0, 0, 5}},
                               perfect + "Record:3 Status:444 Out:perfect\n" + perfect_tail));
        EXPECT_EQ(run.result.err, rule_note(15));
        EXPECT_EQ(read_file(run.names[3]), turbo_file(tape));
    }
    {
        SCOPED_TRACE("every copy of one record damaged, its last byte three ways");
        std::vector<std::vector<Bytes>> reads = {tape, tape, tape};
        // A byte of each copy changes by 16, its last byte by 1, 2 or 4: no copy is whole.
        reads[0][3] = flipped(flipped(tape[3], {10}, 0x10), {205}, 1);
        reads[1][3] = flipped(flipped(tape[3], {20}, 0x10), {205}, 2);
        reads[2][3] = flipped(flipped(tape[3], {30}, 0x10), {205}, 4);
        RuleRun run;
        run_turbo(run, reads);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(
            run.result.out,
            turbo_output(run, {{1, 0, 0, 4, 1}, {1, 0, 0, 4, 1}, {1, 0, 0, 4, 1}, {1, 0, 0, 5}},
                         perfect + "Record:3 Status:555 Out:repair\n" + perfect_tail));
        EXPECT_EQ(run.result.err, rule_note(12));
        EXPECT_EQ(read_file(run.names[3]), turbo_file(tape));
    }
}

// A run on a standard block and a record of another length: the block perfect, the record a
// repair whose checksum does not agree, named so and written as it was.
void expect_block_then_repair(const RuleRun& run, const Bytes& block, const Bytes& record) {
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(
        run.result.out,
        turbo_output(run, {{1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}},
                     "Record:0 Status:111 Out:perfect\n"
                     "Record:1 Status:555 Out:repair\n"));
    EXPECT_EQ(run.result.err,
              note(run.names[3],
                   "1 of 2 records need checking: 1 (repaired, but its checksum does not agree)"));
    EXPECT_EQ(read_file(run.names[3]), turbo_file({block, record}));
}

TEST(TapeRule, TooFewRecordsKeepTheStandardRule) {
    const Bytes block = standard_block(1);
    {
        SCOPED_TRACE("three to one in each read: 9 to 3");
        const std::vector<Bytes> tape = {
            second_byte_sealed(filled(206, 1)), second_byte_sealed(filled(206, 2)),
            second_byte_sealed(filled(206, 3)), sealed_bytes(filled(206, 4))};
        RuleRun run;
        run_turbo(run, {tape, tape, tape});
        EXPECT_EQ(run.result.status, 0);
        // Under the standard rule the three are damaged alike in all three reads: a unanimous
        // repair writes them as they are, and names them.
        EXPECT_EQ(
            run.result.out,
            turbo_output(run, {{0, 0, 0, 1, 3}, {0, 0, 0, 1, 3}, {0, 0, 0, 1, 3}, {0, 0, 0, 1, 3}},
                         "Record:0 Status:555 Out:repair\n"
                         "Record:1 Status:555 Out:repair\n"
                         "Record:2 Status:555 Out:repair\n"
                         "Record:3 Status:444 Out:perfect\n"));
        EXPECT_EQ(run.result.err,
                  note(run.names[3],
                       "3 of 4 records need checking: 0 (repaired, but its checksum does not "
                       "agree), 1 (repaired, but its checksum does not agree), 2 (repaired, "
                       "but its checksum does not agree)"));
        EXPECT_EQ(read_file(run.names[3]), turbo_file(tape));
    }
    {
        SCOPED_TRACE("one record in two reads");
        const Bytes record = second_byte_sealed(filled(206, 1));
        RuleRun run;
        run_turbo(run, {{block, record}, {block, record}, {block, flipped(record, {50}, 8)}});
        expect_block_then_repair(run, block, record);
    }
}

// A record of another length whose last byte follows no rule the tool knows: the repair keeps
// it, for it need not be a checksum at all.
TEST(TapeRule, ARecordUnderNoKnownRuleComesBackAsItIs) {
    const Bytes block = standard_block(1);
    const Bytes record = sealed_bytes(filled(206, 7), false);
    ASSERT_NE(record.back(), stepwise_sum(record, 1));
    RuleRun run;
    run_turbo(run, {{block, record}, {block, record}, {block, record}});
    expect_block_then_repair(run, block, record);
}

}  // namespace
