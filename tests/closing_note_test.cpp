// The closing note and the record map, through the built program: the note appears exactly
// when a record was guessed, taken damaged or left out, and the map says what the log says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_tapes.h"

namespace {

BYTES changed(BYTES bytes, std::vector<uint32_t> at, uint8_t mask) {
    for (uint32_t k : at)
        bytes[k] ^= mask;
    return bytes;
}

// Not 132 bytes, checksum wrong, nothing standard after it: status 5.
BYTES odd_bad(uint8_t fill, size_t length) {
    return sealed_bytes(BYTES(length, fill), false);
}

struct FOLDER_RUN {
    TEMP_DIR dir;
    RUN_RESULT result;
    std::string out;
};

void run_reads(FOLDER_RUN& run, const std::vector<std::vector<BYTES>>& reads,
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

std::string note(const std::string& file, const std::string& text) {
    return "tritape: note: '" + file + "': " + text + "\n";
}

TEST(ClosingNote, ExactlyWhenARecordNeedsALook) {
    const BYTES s0 = standard_block(0), s1 = standard_block(1), s2 = standard_block(2),
                s3 = standard_block(3);
    // Good, but too short for a record one read holds to be told from noise.
    const BYTES u5 = sealed_bytes({9, 8, 7, 6, 0});
    struct ROW {
        const char* what;
        std::vector<BYTES> a, b, c;
        std::vector<std::string> notes;  // the text after "'out.cas': "
    };
    const std::vector<ROW> rows = {
        {"a clean merge", {s0, s1, s2}, {s0, s1, s2}, {s0, s1, s2}, {}},
        {"damage that the vote repairs",
         {s0, changed(s1, {10}, 1), s2},
         {s0, changed(s1, {20}, 1), s2},
         {s0, changed(s1, {30}, 1), s2},
         {}},
        {"a record two reads hold, recovered", {s0, s2}, {s0, s1, s2}, {s0, s1, s2}, {}},
        {"bytes where all three reads differ",
         {s0, changed(s1, {10, 11, 57}, 3), s2},
         {s0, changed(s1, {10, 11, 57}, 5), s2},
         {s0, changed(s1, {10, 11, 57}, 6), s2},
         {"1 of 3 records need checking: 1 (lost at bytes 10-11, 57)"}},
        {"damaged records of three lengths",
         {s0, odd_bad(1, 20)},
         {s0, odd_bad(2, 21)},
         {s0, odd_bad(3, 22)},
         {"1 of 2 records need checking: 1 (imposible)"}},
        {"a good record only one read holds, placed",
         {s0, s1, s2},
         {s0, s2},
         {s0, changed(s1, {40}, 1), s2},
         {"1 record is held by one read only: 1 (read 1 record 1)"}},
        {"a good record too short to be placed, passed over",
         {s0, u5, s1},
         {s0, changed(s1, {40}, 1)},
         {s0, changed(s1, {40}, 1)},
         {"1 record is held by one read only: 1 (read 1 record 2)",
          "1 record left out: read 1 record 1 (5 bytes)"}},
        {"all three",
         {s0, s1, s2, changed(s3, {7}, 3)},
         {s0, s2, changed(s3, {7}, 5)},
         {s0, changed(s1, {40}, 1), s2, changed(s3, {7}, 6)},
         {"1 of 4 records need checking: 3 (lost at byte 7)",
          "1 record is held by one read only: 1 (read 1 record 1)"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        FOLDER_RUN run;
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
    const BYTES s0 = standard_block(0), s1 = standard_block(1), s2 = standard_block(2);
    const BYTES s3 = standard_block(3);
    // Record 1 only the first read holds intact; record 2 the second read lost; the third read
    // ends early.
    FOLDER_RUN run;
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
    const BYTES map = read_file(run.dir.path("MAP"));
    EXPECT_EQ(std::string(map.begin(), map.end()),
              "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\n"
              "0\tperfect\t111\t0\t0\t0\t132\t250\t600\n"
              "1\tgood\t121\t1\t1\t1\t132\t250\t600\n"
              "2\trecovered\t101\t2\t-\t2\t132\t250\t600\n"
              "3\tperfect\t111\t3\t2\t3\t132\t250\t600\n"
              "4\tgood\t110\t4\t3\t-\t132\t250\t600\n");

    // A record held by one read only has its holder's column; a record left out has its own
    // line, its position in its read's column.
    FOLDER_RUN left;
    const BYTES u5 = sealed_bytes({9, 8, 7, 6, 0});
    run_reads(left, {{s0, u5, s1, s2}, {s0, s2}, {s0, changed(s1, {40}, 1), s2}},
              {"--map", left.dir.path("map.tsv")});
    ASSERT_EQ(left.result.status, 0) << left.result.err;
    const BYTES left_map = read_file(left.dir.path("map.tsv"));
    EXPECT_EQ(std::string(left_map.begin(), left_map.end()),
              "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\n"
              "0\tperfect\t111\t0\t0\t0\t132\t250\t600\n"
              "1\trecovered\t100\t2\t-\t-\t132\t250\t600\n"
              "2\tperfect\t111\t3\t1\t2\t132\t250\t600\n"
              "-\tleft-out\t400\t1\t-\t-\t5\t250\t600\n");
}

TEST(RecordMap, AMapThatCannotBeWrittenIsAnErrorLikeTheOutput) {
    const BYTES s0 = standard_block(0);
    struct ROW {
        const char* what;
        std::string map;  // in the folder
        std::string reason;
    };
    const std::vector<ROW> rows = {
        {"in a missing folder", "missing/map.tsv", "No such file or directory"},
        {"a second name of a read", "link.tsv", "it is the output or one of the reads"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        FOLDER_RUN run;
        const std::string map = run.dir.path(row.map);
        run_reads(run, {{s0}, {s0}, {s0}}, {});  // makes the reads
        ASSERT_EQ(link(run.dir.path("r1.cas").c_str(), run.dir.path("link.tsv").c_str()), 0);
        const BYTES read = read_file(run.dir.path("r1.cas"));
        run_reads(run, {{s0}, {s0}, {s0}}, {"--map", map});
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.result.err, "tritape: cannot write '" + map + "': " + row.reason + "\n");
        EXPECT_EQ(run.result.out.find("Done"), std::string::npos);
        EXPECT_EQ(read_file(run.dir.path("r1.cas")), read);
    }
}

}  // namespace
