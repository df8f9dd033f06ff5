// One read converted alone, on purpose: its records go out exactly as they were read, the
// damaged ones named, through the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tapes.h"

namespace {

// Makes a damaged record of any length: with false the checksum does not hold, which is why the
// map below marks both cuts as checksum. The result is length bytes long with its seal, so cut(7,
// 40) is listed there as 40.
Bytes cut(uint8_t fill, size_t length) {
    return sealed_bytes(Bytes(length, fill), false);
}

// A read as the CAS writer writes it: its rate changes once, its gaps are as a deck left them.
Bytes damaged_read() {
    Bytes bad_block = standard_block(2);
    // One flipped bit moves the sum of the bytes by one, so the stored checksum no longer fits and
    // the block counts as status 2 instead of 1.
    bad_block[40] ^= 1;
    // The number of a baud chunk is the rate of the data chunks after it: records 0 to 2 are at
    // 600, records 3 and 4 at 991. The number of a data chunk is its gap, and uneven ones such as
    // 19876 and 17 would show any rounding.
    return cas_chunk("FUJI", {'D', 'E', 'C', 'K'}) + cas_chunk("baud", {}, 600) +
           cas_chunk("data", standard_block(1), 19876) + cas_chunk("data", bad_block, 1234) +
           cas_chunk("data", cut(7, 40), 17) + cas_chunk("baud", {}, 991) +
           cas_chunk("data", standard_block(3), 260) + cas_chunk("data", cut(9, 20), 999);
}

// The paths are initialised from dir, and members are initialised in the order they are declared,
// so dir must stay above them.
struct ConvertRun {
    TempDir dir;
    std::string read = dir.path("read.cas");
    std::string out = dir.path("out.cas");
    RunResult result;
};

// The list given to report_text counts records by status, from 1 up: {2, 1, 1, 0, 1} is two of
// status 1, none of status 4 and one each of 2, 3 and 5.
TEST(Convert, ADamagedReadIsWrittenAsItIsAndItsDamageNamed) {
    struct Row {
        const char* what;
        std::vector<std::string> options;
    };
    const std::vector<Row> rows = {
        {"alone", {}},
        {"--keep-gaps changes nothing", {"--keep-gaps"}},
        {"with a map", {"--map", "map.tsv"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConvertRun run;
        write_file(run.read, damaged_read());
        std::vector<std::string> args;
        // The folder is made anew for each row, so the table can hold only the bare name map.tsv;
        // its full path is put in here.
        for (const std::string& option : row.options)
            args.push_back(option == "map.tsv" ? run.dir.path(option) : option);
        args.insert(args.end(), {"--convert", run.read, run.out});
        run.result = run_program(args);
        EXPECT_EQ(run.result.status, 0);
        // The read's report, the output's, and nothing between them.
        EXPECT_EQ(run.result.out,
                  BANNER_TEXT + report_text(run.read, "DECK", 5, 600, {2, 1, 1, 0, 1}) +
                      report_text(run.out, "DECK", 5, 600, {2, 1, 1, 0, 1}) + "Done\n");
        // Records are numbered from 0 here. The damage is only a note: the exit status above is
        // still 0.
        EXPECT_EQ(run.result.err, "tritape: note: '" + run.out +
                                      "': 3 of 5 records are damaged as read: 1 (status 2), 2 "
                                      "(status 3), 4 (status 5)\n");
        EXPECT_EQ(read_file(run.out), damaged_read());
        // The test for empty comes first because the row without options has no options[0] to look
        // at.
        if (row.options.empty() || row.options[0] != "--map") continue;
        const Bytes map = read_file(run.dir.path("map.tsv"));
        EXPECT_EQ(std::string(map.begin(), map.end()),
                  "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n"
                  "0\tread\t100\t0\t-\t-\t132\t19876\t600\tok\n"
                  "1\tread\t200\t1\t-\t-\t132\t1234\t600\tchecksum\n"
                  "2\tread\t300\t2\t-\t-\t40\t17\t600\tchecksum\n"
                  "3\tread\t100\t3\t-\t-\t132\t260\t991\tok\n"
                  "4\tread\t500\t4\t-\t-\t20\t999\t991\tchecksum\n");
    }
}

TEST(Convert, TheReadIsJudgedByItsTapesOwnRule) {
    // Three records sealed from their second byte on are enough to tell the tape's rule.
    std::vector<Bytes> records;
    for (uint8_t n = 1; n <= 3; ++n) {
        Bytes bytes(206, n);
        bytes[0] = 0x55;
        uint32_t sum = 0;
        // Sums bytes 1 to 204, leaving out the first byte and the last, which holds the sum. A sum
        // over 255 loses 255: for n = 2 the 128th byte makes 256, which becomes 1, and the other
        // 76 bring it to 153. Adding the leading 0x55 would give 238, so the record does not pass
        // when summed from its first byte.
        for (size_t i = 1; i + 1 < bytes.size(); ++i) {
            sum += bytes[i];
            if (sum > 255) sum = (sum & 255) + 1;
        }
        bytes.back() = static_cast<uint8_t>(sum);
        records.push_back(bytes);
    }
    ConvertRun run;
    const Bytes file = cas_file_bytes("TURBO", 991, records, {250, 250, 250});
    write_file(run.read, file);
    run.result = run_program({"--convert", run.read, run.out});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, BANNER_TEXT + report_text(run.read, "TURBO", 3, 991, {0, 0, 0, 3}) +
                                  report_text(run.out, "TURBO", 3, 991, {0, 0, 0, 3}) + "Done\n");
    EXPECT_EQ(run.result.err,
              "tritape: note: 3 records of other lengths carry their checksum from their second "
              "byte on; they were checked that way\n");
    EXPECT_EQ(read_file(run.out), file);
}

TEST(Convert, TheOutputIsNeverTheRead) {
    ConvertRun run;
    write_file(run.read, damaged_read());
    run.result = run_program({"--convert", run.read, run.read});
    EXPECT_EQ(run.result.status, 1);
    // Both reports, the second under the same path, come out before the write is refused; only
    // Done is missing.
    EXPECT_EQ(run.result.out, BANNER_TEXT + report_text(run.read, "DECK", 5, 600, {2, 1, 1, 0, 1}) +
                                  report_text(run.read, "DECK", 5, 600, {2, 1, 1, 0, 1}));
    EXPECT_EQ(run.result.err, "tritape: note: '" + run.read +
                                  "': 3 of 5 records are damaged as read: 1 (status 2), 2 "
                                  "(status 3), 4 (status 5)\n"
                                  "tritape: cannot write '" +
                                  run.read + "': it is one of the reads\n");
    EXPECT_EQ(read_file(run.read), damaged_read());
}

// A hex dump keeps no rate: written as a CAS file its records are at 600, bytes and gaps as
// read, and a clean read needs no note.
TEST(Convert, AHexDumpToACasFile) {
    ConvertRun run;
    const std::string dump = run.dir.path("read.hex");
    // The gap 01234 is a decimal number with a leading zero and must come out as 1234 in the CAS
    // file.
    write_file(dump, "HEX\r\n" + hex_line("01234", standard_block(1)) +
                         hex_line("00017", sealed_bytes({1, 2, 3, 4})) + "\x1a");
    run.result = run_program({"--convert", dump, run.out});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, BANNER_TEXT + report_text(dump, "HEX", 2, 600, {1, 0, 0, 1}) +
                                  report_text(run.out, "HEX", 2, 600, {1, 0, 0, 1}) + "Done\n");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(
        read_file(run.out),
        cas_file_bytes("HEX", 600, {standard_block(1), sealed_bytes({1, 2, 3, 4})}, {1234, 17}));
}

}  // namespace
