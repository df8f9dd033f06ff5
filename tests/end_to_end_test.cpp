// The built program run as a user runs it, on small files in a folder of its own: whole
// standard output, standard error, exit status and the bytes written, all worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "support/test_tapes.h"

namespace {

// One line of the merge log. The statuses are one digit for each read, in the order of the
// arguments, with 0 for a read that has no such record.
std::string log_line(int slot, const char* statuses, const char* word) {
    return "Record:" + std::to_string(slot) + " Status:" + statuses + " Out:" + word + "\n";
}

// The lambda takes an unsigned char because std::toupper is undefined for negative values other
// than EOF, which a plain char may hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The records most cases here are built from. The log numbers them from 0, so THREE[1], made by
// standard_block(2), is record 1.
const std::vector<Bytes> THREE = {standard_block(1), standard_block(2), standard_block(3)};

// The log when all three reads agree and are whole. The last line feed is the empty line between
// the log and the report of the output.
std::string perfect_log() {
    return log_line(0, "111", "perfect") + log_line(1, "111", "perfect") +
           log_line(2, "111", "perfect") + "\n";
}

TEST(EndToEnd, ThreeIdenticalReads) {
    TempDir dir;
    const std::string r1 = dir.path("r1.cas"), r2 = dir.path("r2.cas"), r3 = dir.path("r3.cas");
    const std::string out = dir.path("good.cas");
    // The three files are identical, so it makes no difference which one a record or its gap is
    // taken from, and the gaps written show the snapping alone: 19000 becomes 20000, 300 becomes
    // 250 and 4000 becomes 3000.
    for (const std::string& path : {r1, r2, r3})
        write_file(path, cas_file_bytes("PERFECT", 1200, THREE, {19000, 300, 4000}));

    const RunResult result = run_program({r1, r2, r3, out});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(r1, "PERFECT", 3, 1200, {3}) +
                              report_text(r2, "PERFECT", 3, 1200, {3}) +
                              report_text(r3, "PERFECT", 3, 1200, {3}) + perfect_log() +
                              report_text(out, "PERFECT", 3, 1200, {3}) + "Done\n");
    // Gaps snapped; the records and their rate as they were.
    EXPECT_EQ(read_file(out), cas_file_bytes("PERFECT", 1200, THREE, {20000, 250, 3000}));
}

TEST(EndToEnd, AFifthArgumentKeepsTheGapsWhateverItSays) {
    // The empty string is in the list because it is still an argument: that there is a fifth one
    // decides, not its text. The gaps are those of the case above, which snaps them, so here
    // 19000, 300 and 4000 must come back unchanged.
    for (const std::string fifth : {"-orgsp", "keep", ""}) {
        SCOPED_TRACE("fifth argument '" + fifth + "'");
        TempDir dir;
        const std::string r1 = dir.path("r1.cas"), out = dir.path("good.cas");
        write_file(r1, cas_file_bytes("GAPS", 600, THREE, {19000, 300, 4000}));
        // One file may be given as all three reads; it is then reported three times, and its
        // records count as perfect.
        const RunResult result = run_program({r1, r1, r1, out, fifth});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::string input_report = report_text(r1, "GAPS", 3, 600, {3});
        EXPECT_EQ(result.out, BANNER_TEXT + input_report + input_report + input_report +
                                  perfect_log() + report_text(out, "GAPS", 3, 600, {3}) + "Done\n");
        EXPECT_EQ(read_file(out), cas_file_bytes("GAPS", 600, THREE, {19000, 300, 4000}));
    }
}

TEST(EndToEnd, AMissingThirdReadLeavesTheOtherTwo) {
    TempDir dir;
    const std::string r1 = dir.path("r1.cas"), r2 = dir.path("r2.cas");
    const std::string r3 = dir.path("lost.hex"), out = dir.path("good.cas");
    write_file(r1, cas_file_bytes("TWO", 600, THREE, {20000, 250, 250}));
    write_file(r2, cas_file_bytes("TWO B", 600, THREE, {20100, 260, 240}));

    const RunResult result = run_program({r1, r2, r3, out});
    EXPECT_EQ(result.status, 0);
    // A read that cannot be opened is a warning, not a failure: the merge goes on and the exit
    // status stays 0.
    EXPECT_EQ(result.err,
              "tritape: warning: cannot read '" + r3 + "': No such file or directory\n");
    // The lost read is still reported, with no name, no records and the rate 600. Its digit in the
    // log is 0, so two whole copies make a record good, not perfect.
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(r1, "TWO", 3, 600, {3}) +
                              report_text(r2, "TWO B", 3, 600, {3}) +
                              report_text(r3, "", 0, 600, {}) + log_line(0, "110", "good") +
                              log_line(1, "110", "good") + log_line(2, "110", "good") + "\n" +
                              report_text(out, "TWO", 3, 600, {3}) + "Done\n");
    // The reads differ in name and gaps; the output has the name of the first, TWO.
    EXPECT_EQ(read_file(out), cas_file_bytes("TWO", 600, THREE, {20000, 250, 250}));
}

TEST(EndToEnd, AnOutputThatCannotBeWrittenFailsWithoutDone) {
    TempDir dir;
    const std::string r1 = dir.path("r1.cas"), out = dir.path("no/such/folder/good.cas");
    write_file(r1, cas_file_bytes("T", 600, THREE, {20000, 250, 250}));
    const RunResult result = run_program({r1, r1, r1, out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tritape: cannot write '" + out + "': No such file or directory\n");
    const std::string input_report = report_text(r1, "T", 3, 600, {3});
    // The output is reported before it is written, so its report stands here although the write
    // fails. Only Done tells a finished run from this one on standard output.
    EXPECT_EQ(result.out, BANNER_TEXT + input_report + input_report + input_report + perfect_log() +
                              report_text(out, "T", 3, 600, {3}));
}

// Each reader's odd cases: chunks the CAS reader skips and a file cut inside a record; a hex
// dump with a record over two lines, capital digits, CR bytes and text after a Ctrl-Z.
TEST(EndToEnd, OddFilesFeedTheMerge) {
    TempDir dir;
    const std::string r1 = dir.path("odd.cas"), r2 = dir.path("odd.hex"),
                      r3 = dir.path("third.CAS");
    const std::string out = dir.path("merged.cas");
    const Bytes& s1 = THREE[0];
    const Bytes& s2 = THREE[1];
    const Bytes& s3 = THREE[2];

    // The third record of the first read is cut after 50 of its bytes: kept, padded with
    // zeros, so its sum is bad.
    Bytes first = cas_file_bytes("ODD TAPE", 600, {s1}, {20000});
    // The chunks are counted from the start of the file: the header, the rate and s1 are 1 to 3,
    // so the skipped ones are 4 and 6 and the cut record is 7. The note gives the first and last
    // skipped, though chunk 5 between them is a record.
    for (const Bytes& chunk :
         {cas_chunk("fsk ", {1, 2, 3, 4, 5, 6}, 40), cas_chunk("data", s2, 250),
          cas_chunk("fsk ", {}, 5704), cas_chunk("data", s3, 250)}) {
        first.insert(first.end(), chunk.begin(), chunk.end());
    }
    // Takes the last 82 bytes off the file, all from the body of s3, while its chunk header still
    // promises 132. The record keeps its full length, so it counts as status 2 like any damaged
    // block.
    first.resize(first.size() - (132 - 50));
    write_file(r1, first);

    std::string s1_line = hex_line("20000", s1);
    // The search for a space from character 100 on puts the break between two bytes, never inside
    // a pair of digits.
    s1_line.insert(s1_line.find(' ', 100), "\r\n");  // the record goes on on the next line
    // The line after the Ctrl-Z is a whole record, so if reading went on past that byte the report
    // would count four records instead of three.
    write_file(r2, "ODD TAPE HEX\r\n" + s1_line + upper(hex_line("00260", s2)) +
                       hex_line("00240", s3) + "\x1a" + hex_line("00250", s1));

    Bytes damaged = s2;
    damaged[40] ^= 0x08;
    write_file(r3, cas_file_bytes("THIRD", 1200, {s1, damaged, s3}, {19900, 255, 245}));

    const RunResult result = run_program({r1, r2, r3, out});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tritape: note: '" + r1 +
                              "': 2 chunks that hold no record were skipped: 2 \"fsk \" (chunks 4 "
                              "to 6)\ntritape: note: '" +
                              r1 +
                              "': the file ends inside the record at chunk 7: 50 of its 132 bytes "
                              "were read, the rest are kept as zeros\n");
    // Record 1 is damaged only in the third read and record 2 only in the first, so each has two
    // whole copies left. The output takes its name and its rate of 600 from the first read, though
    // the third is at 1200.
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(r1, "ODD TAPE", 3, 600, {2, 1}) +
                              report_text(r2, "ODD TAPE HEX", 3, 600, {3}) +
                              report_text(r3, "THIRD", 3, 1200, {2, 1}) +
                              log_line(0, "111", "perfect") + log_line(1, "112", "good") +
                              log_line(2, "211", "good") + "\n" +
                              report_text(out, "ODD TAPE", 3, 600, {3}) + "Done\n");
    // Record 2 comes from the hex dump, its gap of 260 snapped to 250.
    EXPECT_EQ(read_file(out), cas_file_bytes("ODD TAPE", 600, THREE, {20000, 250, 250}));
}

TEST(EndToEnd, MixedFormatsInAndAHexDumpOut) {
    TempDir dir;
    const std::string r1 = dir.path("one.hex"), r2 = dir.path("two.cas"),
                      r3 = dir.path("three.txt");
    const std::string out = dir.path("merged.dump");
    Bytes bad = THREE[0];
    bad[7] ^= 0x40;
    // In this read record 0 has one bit flipped, so it counts as status 2, and the log below shows
    // 211 for it.
    write_file(r1, "MIXED\r\n" + hex_line("05000", bad) + hex_line("00250", THREE[1]));
    write_file(r2, cas_file_bytes("MIXED CAS", 600, {THREE[0], THREE[1]}, {5100, 251}));
    // This dump ends its first line with a bare LF and writes its gaps without leading zeros; it
    // must read like the others.
    write_file(r3, "MIXED TXT\n" + hex_line("4900", THREE[0]) + hex_line("249", THREE[1]));

    const RunResult result = run_program({r1, r2, r3, out});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The name MIXED still comes from the first read, although its record 0 is not the one used.
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(r1, "MIXED", 2, 600, {1, 1}) +
                              report_text(r2, "MIXED CAS", 2, 600, {2}) +
                              report_text(r3, "MIXED TXT", 2, 600, {2}) +
                              log_line(0, "211", "good") + log_line(1, "111", "perfect") + "\n" +
                              report_text(out, "MIXED", 2, 600, {2}) + "Done\n");
    // Record 0 from the CAS read (the hex one is damaged), its gap of 5100 snapped to 3000.
    const std::string text =
        "MIXED\r\n" + hex_line("03000", THREE[0]) + hex_line("00250", THREE[1]);
    // The whole file is compared, so the gaps must be padded to five digits, as in 03000, and
    // nothing may follow the last record, not even a Ctrl-Z.
    EXPECT_EQ(read_file(out), Bytes(text.begin(), text.end()));
}

}  // namespace
