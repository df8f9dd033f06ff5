// The closing note and the record map, through the built program: the note appears exactly
// when a record was guessed, taken damaged or left out, and the map says what the log says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/merge.h"
#include "app/run_summary.h"
#include "support/test_tapes.h"

namespace {

Bytes changed(Bytes bytes, std::vector<uint32_t> at, uint8_t mask) {
    for (uint32_t k : at)
        bytes[k] ^= mask;
    return bytes;
}

// Not 132 bytes, checksum wrong, nothing standard after it: status 5.
Bytes odd_bad(uint8_t fill, size_t length) {
    return sealed_bytes(Bytes(length, fill), false);
}

struct FolderRun {
    TempDir dir;
    RunResult result;
    std::string out;
};

void run_reads(FolderRun& run, const std::vector<std::vector<Bytes>>& reads,
               const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    for (size_t r = 0; r < reads.size(); ++r) {
        const std::string path = run.dir.path("r" + std::to_string(r + 1) + ".cas");
        write_file(path, cas_file_bytes("NOTE", 600, reads[r],
                                        std::vector<uint32_t>(reads[r].size(), 250)));
        args.push_back(path);
    }
    run.out = run.dir.path("out.cas");
    args.push_back(run.out);
    run.result = run_program(args);
}

// Everything standard output holds for a run of run_reads: the reports (statuses counted by
// hand, 1 to 5), the log, the output's report.
std::string run_output(const FolderRun& run, const std::vector<std::vector<uint32_t>>& reports,
                       const std::string& log) {
    return run_text_of(
        {run.dir.path("r1.cas"), run.dir.path("r2.cas"), run.dir.path("r3.cas"), run.out}, "NOTE",
        600, reports, log);
}

std::string map_text(const FolderRun& run) {
    const Bytes map = read_file(run.dir.path("map.tsv"));
    return std::string(map.begin(), map.end());
}

const std::string MAP_HEAD =
    "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n";

Bytes output_of(const std::vector<Bytes>& records) {
    return cas_file_bytes("NOTE", 600, records, std::vector<uint32_t>(records.size(), 250));
}

TEST(ClosingNote, ExactlyWhenARecordNeedsALook) {
    const Bytes s0 = standard_block(0), s1 = standard_block(1), s2 = standard_block(2),
                s3 = standard_block(3);
    // Good, but too short for a record one read holds to be told from noise.
    const Bytes u5 = sealed_bytes({9, 8, 7, 6, 0});
    struct Row {
        const char* what;
        std::vector<Bytes> a, b, c;
        std::vector<std::string> notes;  // the text after "'out.cas': "
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a clean merge", {s0, s1, s2}, {s0, s1, s2}, {s0, s1, s2}, {}},
        {"damage that the vote repairs", {s0, changed(s1, {10}, 1), s2}, {s0, changed(s1, {20}, 1), s2}, {s0, changed(s1, {30}, 1), s2}, {}},
        {"the same damage in all three reads outvotes nothing", {s0, changed(s1, {10}, 1), s2}, {s0, changed(s1, {10}, 1), s2}, {s0, changed(s1, {10}, 1), s2}, {"1 of 3 records need checking: 1 (repaired, but its checksum does not agree)"}},
        {"a record two reads hold, recovered", {s0, s2}, {s0, s1, s2}, {s0, s1, s2}, {}},
        {"bytes where all three reads differ", {s0, changed(s1, {10, 11, 57}, 3), s2}, {s0, changed(s1, {10, 11, 57}, 5), s2}, {s0, changed(s1, {10, 11, 57}, 6), s2}, {"1 of 3 records need checking: 1 (lost at bytes 10-11, 57)"}},
        {"damaged records of three lengths", {s0, odd_bad(1, 20)}, {s0, odd_bad(2, 21)}, {s0, odd_bad(3, 22)}, {"1 of 2 records need checking: 1 (imposible)"}},
        {"a good record only one read holds, placed", {s0, s1, s2}, {s0, s2}, {s0, changed(s1, {40}, 1), s2}, {"1 record is held by one read only: 1 (read 1 record 1)"}},
        {"a good record too short to be placed, passed over", {s0, u5, s1}, {s0, changed(s1, {40}, 1)}, {s0, changed(s1, {40}, 1)}, {"1 record left out: read 1 record 1 (5 bytes)"}},
        {"all three", {s0, s1, s2, changed(s3, {7}, 3)}, {s0, s2, changed(s3, {7}, 5)}, {s0, changed(s1, {40}, 1), s2, changed(s3, {7}, 6)}, {"1 of 4 records need checking: 3 (lost at byte 7)", "1 record is held by one read only: 1 (read 1 record 1)"}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FolderRun run;
        run_reads(run, {row.a, row.b, row.c});
        EXPECT_EQ(run.result.status, 0);
        std::string expected;
        for (const std::string& text : row.notes)
            expected += note(run.out, text);
        EXPECT_EQ(run.result.err, expected) << run.result.out;
        // The note goes to standard error only.
        EXPECT_EQ(run.result.out.find("note"), std::string::npos);
    }
}

TEST(RecordMap, ALineForEveryRecordAndEveryRecordLeftOut) {
    const Bytes s0 = standard_block(0), s1 = standard_block(1), s2 = standard_block(2);
    const Bytes s3 = standard_block(3);
    // Record 1 only the first read holds intact; record 2 the second read lost; the third read
    // ends early.
    FolderRun run;
    run_reads(run, {{s0, s1, s2, s3, s0}, {s0, changed(s1, {40}, 1), s3, s0}, {s0, s1, s2, s3}},
              {"--keep-gaps", "--map", run.dir.path("MAP")});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // The log the map must agree with, worked out by hand: at record 1 the first and third
    // reads agree (good); at 2 the second read lost a record (a resynchronisation, then the
    // recovery of record 2 from the first and third); the third read has run out at the end.
    const std::string log =
        "Record:0 Status:111 Out:perfect\n"
        "Record:1 Status:121 Out:good\n"
        "Synchronize 3 2 3\n"
        "Record:2 Status:101 Out:recovered\n"
        "Record:3 Status:111 Out:perfect\n"
        "Record:4 Status:110 Out:good\n"
        "\n";
    EXPECT_NE(run.result.out.find(log), std::string::npos) << run.result.out;
    const Bytes map = read_file(run.dir.path("MAP"));
    EXPECT_EQ(std::string(map.begin(), map.end()),
              "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n"
              "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
              "1\tgood\t121\t1\t1\t1\t132\t250\t600\tok\n"
              "2\trecovered\t101\t2\t-\t2\t132\t250\t600\tok\n"
              "3\tperfect\t111\t3\t2\t3\t132\t250\t600\tok\n"
              "4\tgood\t110\t4\t3\t-\t132\t250\t600\tok\n");

    // A record held by one read only has its holder's column (the third read's damaged copy of
    // it is not named: the output holds it); a record left out has its own line, its position
    // in its read's column.
    FolderRun left;
    const Bytes u5 = sealed_bytes({9, 8, 7, 6, 0});
    run_reads(left, {{s0, u5, s1, s2}, {s0, s2}, {s0, changed(s1, {40}, 1), s2}},
              {"--map", left.dir.path("map.tsv")});
    ASSERT_EQ(left.result.status, 0) << left.result.err;
    EXPECT_EQ(map_text(left), MAP_HEAD +
                                  "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                  "1\trecovered\t100\t2\t-\t-\t132\t250\t600\tone-read\n"
                                  "2\tperfect\t111\t3\t1\t2\t132\t250\t600\tok\n"
                                  "-\tleft-out\t400\t1\t-\t-\t5\t250\t600\tleft-out\n");
}

// A record all three reads hold alike is written, damaged or not, and named when its checksum
// fails; so is a repair whose voted bytes fail theirs. Each record is named once, by the first
// word that applies.
TEST(CheckColumn, RepairedRecordsWhoseChecksumFails) {
    const Bytes s0 = standard_block(0), s1 = standard_block(1);
    {
        SCOPED_TRACE("a 133-byte record, damaged alike in three reads");
        const Bytes cut = odd_bad(7, 133);  // status 3: a standard block follows
        FolderRun run;
        run_reads(run, {{s0, cut, s1}, {s0, cut, s1}, {s0, cut, s1}},
                  {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, run_output(run, {{2, 0, 1}, {2, 0, 1}, {2, 0, 1}, {2, 0, 1}},
                                             "Record:0 Status:111 Out:perfect\n"
                                             "Record:1 Status:333 Out:repair\n"
                                             "Record:2 Status:111 Out:perfect\n"));
        EXPECT_EQ(
            run.result.err,
            note(run.out,
                 "1 of 3 records need checking: 1 (repaired, but its checksum does not agree)"));
        EXPECT_EQ(read_file(run.out), output_of({s0, cut, s1}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                     "1\trepair\t333\t1\t1\t1\t133\t250\t600\tchecksum\n"
                                     "2\tperfect\t111\t2\t2\t2\t132\t250\t600\tok\n");
    }
    {
        SCOPED_TRACE("damage on the tape under the damage of each read");
        // Byte 5 is wrong on the tape itself, so every read has it; each read adds a fault of
        // its own, which the vote mends. The record that comes out keeps the tape's fault, and
        // its checksum, voted like its other bytes, does not agree.
        const Bytes tape_damaged = changed(sealed_bytes(Bytes(20, 0x31)), {5}, 0x40);
        // All three reads differ at byte 3 of the next record, whose vote there is wrong and
        // fails its checksum: named once, as lost.
        const Bytes other = sealed_bytes(Bytes(20, 0x62));
        FolderRun run;
        run_reads(run,
                  {{s0, changed(tape_damaged, {8}, 1), changed(other, {3}, 3)},
                   {s0, changed(tape_damaged, {9}, 1), changed(other, {3}, 5)},
                   {s0, changed(tape_damaged, {10}, 1), changed(other, {3}, 6)}},
                  {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(
            run.result.out,
            run_output(run, {{1, 0, 0, 0, 2}, {1, 0, 0, 0, 2}, {1, 0, 0, 0, 2}, {1, 0, 0, 0, 2}},
                       "Record:0 Status:111 Out:perfect\n"
                       "Record:1 Status:555 Out:repair\n"
                       "Record:2 Status:555 Out:lost\n"));
        EXPECT_EQ(run.result.err,
                  note(run.out,
                       "2 of 3 records need checking: 1 (repaired, but its checksum does not "
                       "agree), 2 (lost at byte 3)"));
        Bytes voted = other;
        voted[3] = byte_majority(other[3] ^ 3, other[3] ^ 5, other[3] ^ 6);
        EXPECT_EQ(read_file(run.out), output_of({s0, tape_damaged, voted}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                     "1\trepair\t555\t1\t1\t1\t20\t250\t600\tchecksum\n"
                                     "2\tlost\t555\t2\t2\t2\t20\t250\t600\tlost\n");
    }
}

// Damaged records a resynchronisation passed over are named when no output record stands for
// them; the output and the log are what they were.
TEST(DamagedNotWritten, NamedInTheNoteAndTheMap) {
    const Bytes s0 = standard_block(0), s1 = standard_block(1), s2 = standard_block(2),
                s3 = standard_block(3), s4 = standard_block(4);
    {
        SCOPED_TRACE("one record damaged three ways: statuses 3, 3 and 5");
        FolderRun run;
        run_reads(run, {{s0, odd_bad(1, 40), s1}, {s0, odd_bad(2, 41), s1}, {s0, odd_bad(3, 42)}},
                  {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, run_output(run, {{2, 0, 1}, {2, 0, 1}, {1, 0, 0, 0, 1}, {2}},
                                             "Record:0 Status:111 Out:perfect\n"
                                             "Synchronize 2 2 2\n"
                                             "Record:1 Status:110 Out:good\n"));
        EXPECT_EQ(run.result.err,
                  note(run.out,
                       "1 damaged record was not written: record at 1/1/1 in reads 1/2/3 (40, "
                       "41, 42 bytes)"));
        EXPECT_EQ(read_file(run.out), output_of({s0, s1}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                     "1\tgood\t110\t2\t2\t-\t132\t250\t600\tok\n"
                                     "-\tdamaged\t300\t1\t-\t-\t40\t250\t600\tdamaged\n"
                                     "-\tdamaged\t030\t-\t1\t-\t41\t250\t600\tdamaged\n"
                                     "-\tdamaged\t005\t-\t-\t1\t42\t250\t600\tdamaged\n");
    }
    {
        SCOPED_TRACE("a damaged record of one read inside a longer run");
        // The second read lost blocks 2 and 3 and holds a damaged record in their place; the
        // third read has a damaged 40-byte record before block 2. Three resynchronisations
        // and the recovery of blocks 2 and 3 follow; the third read's record is passed over.
        FolderRun run;
        run_reads(
            run,
            {{s0, s1, s2, s3, s4}, {s0, odd_bad(6, 50), s4}, {s0, s1, odd_bad(5, 40), s2, s3, s4}},
            {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, run_output(run, {{5}, {2, 0, 1}, {5, 0, 1}, {5}},
                                             "Record:0 Status:111 Out:perfect\n"
                                             "Record:1 Status:131 Out:good\n"
                                             "Synchronize 2 2 3\n"
                                             "Synchronize 3 2 4\n"
                                             "Synchronize 4 2 5\n"
                                             "Record:2 Status:101 Out:recovered\n"
                                             "Record:3 Status:101 Out:recovered\n"
                                             "Record:4 Status:111 Out:perfect\n"));
        EXPECT_EQ(run.result.err,
                  note(run.out, "1 damaged record was not written: read 3 record 2 (40 bytes)"));
        EXPECT_EQ(read_file(run.out), output_of({s0, s1, s2, s3, s4}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                     "1\tgood\t131\t1\t1\t1\t132\t250\t600\tok\n"
                                     "2\trecovered\t101\t2\t-\t3\t132\t250\t600\tok\n"
                                     "3\trecovered\t101\t3\t-\t4\t132\t250\t600\tok\n"
                                     "4\tperfect\t111\t4\t2\t5\t132\t250\t600\tok\n"
                                     "-\tdamaged\t003\t-\t-\t2\t40\t250\t600\tdamaged\n");
    }
    {
        SCOPED_TRACE("a record two reads hold damaged, outvoted by the next record of the third");
        // The third read lost block 1; the first two hold it and block 2 damaged, so block 2 of
        // the third read is written as a lucky record where the others hold block 1.
        FolderRun run;
        run_reads(run,
                  {{s0, changed(s1, {9}, 1), changed(s2, {9}, 1), s3},
                   {s0, changed(s1, {10}, 1), changed(s2, {10}, 1), s3},
                   {s0, s2, s3}},
                  {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, run_output(run, {{2, 2}, {2, 2}, {3}, {3}},
                                             "Record:0 Status:111 Out:perfect\n"
                                             "Record:1 Status:221 Out:lucky3\n"
                                             "Record:2 Status:221 Out:lucky3\n"
                                             "Synchronize 4 4 4\n"));
        // Block 2's damaged copies, outvoted by block 3, stand near the block 2 written.
        EXPECT_EQ(run.result.err,
                  note(run.out,
                       "1 damaged record was not written: record at 1/1 in reads 1/2 (132, 132 "
                       "bytes)"));
        EXPECT_EQ(read_file(run.out), output_of({s0, s2, s3}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                     "1\tlucky3\t221\t1\t1\t1\t132\t250\t600\tok\n"
                                     "2\tlucky3\t221\t2\t2\t2\t132\t250\t600\tok\n"
                                     "-\tdamaged\t200\t1\t-\t-\t132\t250\t600\tdamaged\n"
                                     "-\tdamaged\t020\t-\t1\t-\t132\t250\t600\tdamaged\n");
    }
    {
        SCOPED_TRACE("a record one read holds damaged, outvoted by the next record of the others");
        // The second and third reads lost block 1, which the first holds damaged: a good step
        // writes block 2 over it, and the first read holds block 2 next.
        FolderRun run;
        run_reads(run, {{s0, changed(s1, {9}, 1), s2, s3}, {s0, s2, s3}, {s0, s2, s3}},
                  {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, run_output(run, {{3, 1}, {3}, {3}, {3}},
                                             "Record:0 Status:111 Out:perfect\n"
                                             "Record:1 Status:211 Out:good\n"
                                             "Synchronize 3 2 2\n"
                                             "Record:2 Status:111 Out:perfect\n"));
        EXPECT_EQ(run.result.err,
                  note(run.out, "1 damaged record was not written: read 1 record 1 (132 bytes)"));
        EXPECT_EQ(read_file(run.out), output_of({s0, s2, s3}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\tperfect\t111\t0\t0\t0\t132\t250\t600\tok\n"
                                     "1\tgood\t211\t1\t1\t1\t132\t250\t600\tok\n"
                                     "2\tperfect\t111\t3\t2\t2\t132\t250\t600\tok\n"
                                     "-\tdamaged\t200\t1\t-\t-\t132\t250\t600\tdamaged\n");
    }
    {
        SCOPED_TRACE("a damaged record that a later step writes from another read");
        // The third read's copy of the damaged record is passed over while the first two
        // reads are at blocks that differ; the next step writes the first read's copy.
        const Bytes damaged = odd_bad(1, 20), other = odd_bad(3, 22);
        FolderRun run;
        run_reads(run, {{s2, damaged}, {s0, other}, {damaged, other}},
                  {"--map", run.dir.path("map.tsv")});
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(
            run.result.out,
            run_output(run, {{1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 1}},
                       "Synchronize 1 1 1\n"
                       "Record:0 Status:555 Out:imposible\n"));
        EXPECT_EQ(run.result.err,
                  note(run.out, "1 of 1 records need checking: 0 (imposible)") +
                      note(run.out,
                           "2 records left out: read 1 record 0 (132 bytes), read 2 record 0 "
                           "(132 bytes)"));
        EXPECT_EQ(read_file(run.out), output_of({damaged}));
        EXPECT_EQ(map_text(run), MAP_HEAD +
                                     "0\timposible\t555\t1\t1\t1\t20\t250\t600\timposible\n"
                                     "-\tleft-out\t100\t0\t-\t-\t132\t250\t600\tleft-out\n"
                                     "-\tleft-out\t010\t-\t0\t-\t132\t250\t600\tleft-out\n");
    }
}

// A map refused as a read is refused before anything is written: the output stays as it was.
// One that fails once the output is written ends the run with status 3, "written, but".
TEST(RecordMap, AMapThatCannotBeWrittenIsAnErrorLikeTheOutput) {
    const Bytes s0 = standard_block(0);
    struct Row {
        const char* what;
        std::string map;  // in the folder
        std::string reason;
        int status;
        bool output_written;
    };
    const std::vector<Row> rows = {
        {"in a missing folder", "missing/map.tsv", "No such file or directory", 3, true},
        {"a second name of a read", "link.tsv", "it is the output or one of the reads", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FolderRun run;
        const std::string map = run.dir.path(row.map);
        run_reads(run, {{s0}, {s0}, {s0}}, {});  // makes the reads
        ASSERT_EQ(link(run.dir.path("r1.cas").c_str(), run.dir.path("link.tsv").c_str()), 0);
        const Bytes read = read_file(run.dir.path("r1.cas"));
        const Bytes old_output = {'o', 'l', 'd'};
        write_file(run.out, old_output);
        run_reads(run, {{s0}, {s0}, {s0}}, {"--map", map});
        EXPECT_EQ(run.result.status, row.status);
        EXPECT_EQ(run.result.err, "tritape: cannot write '" + map + "': " + row.reason + "\n");
        EXPECT_EQ(run.result.out.find("Done"), std::string::npos);
        EXPECT_EQ(read_file(run.dir.path("r1.cas")), read);
        EXPECT_EQ(read_file(run.out) != old_output, row.output_written);
    }
}

// Each record's check word is the first that applies, in the table's order; the words that
// need checking are named in the closing note with their own texts.
TEST(CheckWords, TheFirstThatAppliesInOrder) {
    struct Row {
        const char* what;
        MergeWord word;
        bool checksum_fails, framing, one_read;
        const char* check;
        const char* named;  // in the "need checking" line, or null
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a clean step", WORD_PERFECT, false, false, false, "ok", nullptr},
        {"lost before everything", WORD_LOST, true, true, false, "lost", "0 (lost at byte 7)"},
        {"imposible before the checksum", WORD_IMPOSSIBLE, true, true, false, "imposible", "0 (imposible)"},
        {"the checksum before the framing", WORD_REPAIR, true, true, false, "checksum", "0 (repaired, but its checksum does not agree)"},
        {"framing errors not outvoted", WORD_REPAIR, false, true, false, "framing", "0 (decoded with framing errors)"},
        {"placed from one read", WORD_RECOVERED, false, false, true, "one-read", nullptr},
    };
    // clang-format on
    const std::vector<uint32_t> lost = {7};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MergeDecision decision{};
        decision.kind = DECISION_RECORD;
        decision.word = row.word;
        decision.checksum_fails = row.checksum_fails;
        decision.framing = row.framing;
        decision.one_read = row.one_read;
        decision.held[0] = true;
        decision.lost_bytes = &lost;
        EXPECT_STREQ(check_word_text(check_of(decision)), row.check);

        auto output = new_tape();
        add_record(*output, standard_block(0));
        const TapeImage* const reads[3] = {output.get(), output.get(), output.get()};
        MergeOutcome outcome;
        note_decision(outcome, decision, reads);
        std::ostringstream err;
        print_closing_note(err, "out.cas", outcome, *output, reads);
        std::string expected;
        if (row.named)
            expected = note("out.cas", std::string("1 of 1 records need checking: ") + row.named);
        if (row.one_read)
            expected = note("out.cas", "1 record is held by one read only: 0 (read 1 record 0)");
        EXPECT_EQ(err.str(), expected);
    }
}

}  // namespace

namespace {

// Each line of the closing note is put together in room taken once for it: every entry at its
// longest must fit (the sanitizers see a byte past it), and read as the rules say.
TEST(ClosingNote, EveryEntryAtItsLongestFitsItsLine) {
    static uint8_t byte = 0;
    const TapeRecord longest{&byte, MAX_RECORD_DATA, 250, 600, REC_STD_OK};
    TapeImage reads_held[3], output;
    for (TapeImage& read : reads_held)
        read.records.assign(MAX_RECORDS, longest);
    output.records.assign(MAX_RECORDS, longest);
    const TapeImage* const reads[3] = {&reads_held[0], &reads_held[1], &reads_held[2]};
    const uint32_t far = 4294967295u, last = MAX_RECORDS - 1;

    MergeOutcome outcome;
    CheckRow lost{far, CHECK_LOST, {}};
    std::string lost_text;
    for (uint32_t k = 0; k < 1000; ++k) {
        lost.lost_bytes.push_back(63535 + 2 * k);  // none next to another: no ranges
        lost_text += (k > 0 ? ", " : "") + std::to_string(63535 + 2 * k);
    }
    outcome.checks = {lost, CheckRow{far, CHECK_CHECKSUM, {}}, CheckRow{far, CHECK_IMPOSSIBLE, {}}};
    NotWritten& not_written = outcome.not_written;
    std::string ones, left, damaged;
    for (uint32_t k = 0; k < 300; ++k) {
        outcome.one_read.push_back(OneReadRow{far, ReadPosition{2, far}});
        ones += (k > 0 ? ", " : "") + std::to_string(far) + " (read 3 record " +
                std::to_string(far) + ")";
        not_written.left_out.push_back(ReadPosition{2, last});
        left += (k > 0 ? ", " : "") + std::string("read 3 record ") + std::to_string(last) +
                " (65535 bytes)";
        not_written.damaged.push_back(UnwrittenDamaged{READS_ABC, {last, last, last}});
        const std::string at = std::to_string(last);
        damaged += (k > 0 ? ", " : "") + std::string("record at ") + at + "/" + at + "/" + at +
                   " in reads 1/2/3 (65535, 65535, 65535 bytes)";
    }
    std::ostringstream err;
    print_closing_note(err, "out\n.cas", outcome, output, reads);
    const std::string file = "out\\n.cas";
    EXPECT_EQ(err.str(),
              note(file, "3 of 65535 records need checking: " + std::to_string(far) +
                             " (lost at bytes " + lost_text + "), " + std::to_string(far) +
                             " (repaired, but its checksum does not agree), " +
                             std::to_string(far) + " (imposible)") +
                  note(file, "300 records are held by one read only: " + ones) +
                  note(file, "300 records left out: " + left) +
                  note(file, "300 damaged records were not written: " + damaged));
}

}  // namespace
