/*
 * Checks the hex dump writer and reader against text written out by hand, against each other, and
 * once through the whole tool. The text is a description line and then records, each a gap, a
 * length, that many byte pairs, a checksum column and "ok", up to 0x1A or the end of the input.
 * Tests pass images through write_text and read_text, and expect_records compares what comes back
 * record by record. Later tests look at the ReadResult for what was not kept, at an image that
 * fills up, and at how a dump is recognised by its second line. The generated inputs use fixed
 * seeds, so a failure repeats.
 */
#include "tape/hex_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/read_results.h"
#include "support/test_tapes.h"
#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

namespace {

// Only gap and bytes vary from row to row. The text carries neither status nor baud, so
// expect_records holds each record to REC_NONE and UNKNOWN_BAUD without asking for them here.
struct ExpectedRecord {
    uint32_t gap;
    Bytes bytes;
};

// Drops the ReadResult, so a test of what the reader reports has to call read_hex_exact itself.
std::unique_ptr<TapeImage> read_text(const std::string& text) {
    auto image = new_tape();
    read_hex_exact(*image, text);
    return image;
}

std::string write_text(const TapeImage& image) {
    // Three characters for each data byte ("aa "), and 40 for the rest of a record line: a
    // ten-digit gap, a five-digit length, two spaces and "00 ok" with its line end come to 24. The
    // 1024 leave room for the description line.
    std::vector<uint8_t> memory(3 * image.data_size + 40 * image.records.size() + 1024);
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, memory.data(), memory.size());
    write_hex(image, *sink);
    EXPECT_TRUE(sink_flush(*sink));
    // The buffer is larger than the text, so only the count of bytes written says where the text
    // ends.
    return std::string(memory.begin(), memory.begin() + static_cast<long>(sink->written));
}

// The ASSERT on the count keeps the loop from indexing past the image's records. It leaves only
// this function, so a test that calls it goes on to its next statement.
void expect_records(const TapeImage& image, const std::vector<ExpectedRecord>& expected) {
    EXPECT_TRUE(image_invariants_hold(image));
    ASSERT_EQ(tape_count(image), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(image.records[i].gap, expected[i].gap);
        EXPECT_EQ(record_bytes(image.records[i]), expected[i].bytes);
        EXPECT_EQ(image.records[i].status, REC_NONE);
        EXPECT_EQ(image.records[i].baud, UNKNOWN_BAUD);
    }
}

// One record line as the format lays it out, checksum column as given.
std::string record_line(const std::string& gap, const Bytes& bytes, const std::string& checksum) {
    // The gap comes as text, so the caller chooses its padding: "00250", one byte aa and "00" give
    // "00250 1 aa 00 ok" and a line end. With no bytes the checksum follows the length directly.
    std::string line = gap + " " + std::to_string(bytes.size()) + " ";
    for (uint8_t byte : bytes)
        line += hex_pair(byte) + " ";
    return line + checksum + " ok\r\n";
}

TEST(HexFile, WriterWritesLowercaseDigits) {
    struct Row {
        uint8_t byte;
        const char* digits;
    } rows[] = {{0x00, "00"}, {0x0a, "0a"}, {0xa7, "a7"}, {0x5f, "5f"}, {0xff, "ff"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.digits);
        auto image = new_tape();
        add_record(*image, Bytes{row.byte, row.byte, row.byte});
        // Two equal pairs with a space on each side can match only whole columns. Three equal
        // bytes are stored, so the pattern is found among the data whatever the checksum column
        // holds.
        const std::string pair = std::string(" ") + row.digits + " " + row.digits + " ";
        EXPECT_NE(write_text(*image).find(pair), std::string::npos) << write_text(*image);
    }
}

// The gap rows fix the padding: two zeros go before a gap below 1000, one before a gap below
// 10000, and none from there on. So 7 becomes 007, 50 becomes 0050, 999 becomes 00999, 1000
// becomes 01000 and 10000 stays as it is. Columns therefore line up only from 100 to 99999.
TEST(HexFile, WriterLaysOutEachLine) {
    struct Row {
        const char* what;
        // CR, LF and 0x1A each become one space in the written line. Left in, an LF would end the
        // description early and 0x1A would end the whole file for the reader.
        std::string name;
        // The checksum column is worked out from the bytes before the last one, with each carry
        // added back in. For 55 55 fc 00 the sum is 0x1a6, and a6 + 1 gives a7; for 80 80 00 it is
        // 0x100, which gives 01. A record of one byte has nothing to add up, hence 00.
        std::vector<ExpectedRecord> records;
        std::string text;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"the example record", "", {{250, {0x55, 0x55, 0xfc, 0x00}}}, "\r\n00250 4 55 55 fc 00 a7 ok\r\n"},
        {"gaps padded below 10000 and 1000", "GAPS", {{0, {0xaa}}, {7, {0xaa}}, {50, {0xaa}}, {999, {0xaa}}, {1000, {0xaa}}, {3000, {0xaa}}, {9999, {0xaa}}, {10000, {0xaa}}, {20000, {0xaa}}, {123456, {0xaa}}, {4294967295u, {0xaa}}}, "GAPS\r\n000 1 aa 00 ok\r\n007 1 aa 00 ok\r\n0050 1 aa 00 ok\r\n00999 1 aa 00 ok\r\n01000 1 aa 00 ok\r\n03000 1 aa 00 ok\r\n09999 1 aa 00 ok\r\n10000 1 aa 00 ok\r\n20000 1 aa 00 ok\r\n123456 1 aa 00 ok\r\n4294967295 1 aa 00 ok\r\n"},
        {"an empty record", "E", {{250, {}}}, "E\r\n00250 0 00 ok\r\n"},
        {"checksum computed, not the stored byte", "SUM", {{250, {0x01, 0x02, 0xff}}, {250, {0xff, 0x02, 0x00}}, {250, {0x80, 0x80, 0x00}}}, "SUM\r\n00250 3 01 02 ff 03 ok\r\n00250 3 ff 02 00 02 ok\r\n00250 3 80 80 00 01 ok\r\n"},
        {"line breaks and 0x1A in the description", "A\rB\nC\x1a" "D", {}, "A B C D\r\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape(row.name.c_str());
        for (const ExpectedRecord& record : row.records)
            add_record(*image, record.bytes, record.gap);
        EXPECT_EQ(write_text(*image), row.text);
    }
}

TEST(HexFile, RoundTripKeepsNameRecordsAndGaps) {
    const uint32_t gaps[] = {7, 50, 250, 3000, 20000, 123456};
    // 255 characters is the most a description keeps, so these lengths are none, one below the
    // limit and the limit itself.
    for (size_t name_length : {0, 254, 255}) {
        SCOPED_TRACE("description of " + std::to_string(name_length));
        std::string name(name_length, 'n');
        // Runs through the 95 printable ASCII characters from space to '~', so none of them is a
        // line break or 0x1A that the writer would replace.
        for (size_t i = 0; i < name_length; ++i)
            name[i] = static_cast<char>(' ' + i % 95);
        auto image = new_tape(name.c_str());
        // The text has no place for a baud rate. The 1200 set here must not come back: the image
        // read has 600.
        image->baud = 1200;
        add_record(*image, {}, 20000);
        add_record(*image, {0x42}, 3000);
        for (uint32_t i = 0; i < 6; ++i)
            add_record(*image, standard_block(i, i % 2 == 0), gaps[i]);
        // 7 shares no factor with 256, so i * 7 takes each byte value once in every 256 steps, and
        // 2048 bytes hold each value eight times.
        Bytes every_byte(2048);
        for (size_t i = 0; i < every_byte.size(); ++i)
            every_byte[i] = static_cast<uint8_t>(i * 7);
        add_record(*image, every_byte, 250);

        auto back = read_text(write_text(*image));
        EXPECT_EQ(std::string(back->name), name);
        EXPECT_EQ(back->baud, 600u);
        std::vector<ExpectedRecord> expected;
        for (const TapeRecord& record : image->records)
            expected.push_back({record.gap, record_bytes(record)});
        expect_records(*back, expected);
    }
}

TEST(HexFile, NamedFilesRoundTrip) {
    TempDir dir;
    const std::string path = dir.path("tape.hex");
    auto image = new_tape("NAMED");
    add_record(*image, standard_block(3), 20000);
    add_record(*image, {0x01, 0x02}, 180);
    ASSERT_EQ(write_hex(*image, path.c_str()), 0);
    // Counted by hand: "NAMED" and its line end are 7. The first record is "20000 " 6, "132 " 4,
    // 132 pairs with a space each, "00 ok" 5 and the line end 2, which is 413. The second comes to
    // 21 the same way, so the file has 441 bytes.
    EXPECT_EQ(read_file(path).size(), 7u + (6 + 4 + 3 * 132 + 5 + 2) + (6 + 2 + 6 + 5 + 2));

    auto back = new_tape();
    EXPECT_EQ(read_hex(*back, path.c_str()).error, 0);
    EXPECT_STREQ(back->name, "NAMED");
    expect_records(*back, {{20000, standard_block(3)}, {180, {0x01, 0x02}}});

    // A file that cannot be opened must give an error and leave the new image as it was, with no
    // name and no records.
    auto missing = new_tape();
    EXPECT_NE(read_hex(*missing, dir.path("none.hex").c_str()).error, 0);
    EXPECT_STREQ(missing->name, "");
    expect_records(*missing, {});
}

// Byte tokens are turned into values by plain arithmetic, with no check for hex digits, and the
// low eight bits are kept. In "zz" each z counts 122 - 87 = 35, and 35 * 16 + 35 = 595 = 0x253
// gives 53. In "0G" the G counts 71 - 87 = -16, which gives f0. A missing second character counts
// 0 - 48, so "5" gives 80 - 48 = 0x20.
TEST(HexFile, ReaderTable) {
    struct Row {
        std::string what;
        std::string input;
        std::string name;
        // A record whose length was read stays even when its data is cut off, with zeros for the
        // bytes not reached. One that breaks off before its length, or has an unusable length, is
        // left out, and nothing after it is read.
        std::vector<ExpectedRecord> records;
    };
    const Bytes example = {0x55, 0x55, 0xfc, 0x00};
    // clang-format off
    std::vector<Row> rows = {
        {"empty input", "", "", {}},
        {"description only, no line end", "JUST A NAME", "JUST A NAME", {}},
        {"CR bytes anywhere", "NA\rME\r\r\n\r00\r250 4 5\r5 55 fc 0\r0 a7 o\rk\r\n\r", "NAME", {{250, example}}},
        {"LF line ends without CR", "T\n00250 4 55 55 fc 00 a7 ok\n00300 1 aa 00 ok\n", "T", {{250, example}, {300, {0xaa}}}},
        {"0x1A between records", "T\r\n00250 1 aa 00 ok\r\n\x1a" "00300 1 bb 00 ok\r\n", "T", {{250, {0xaa}}}},
        {"0x1A inside the description", "AB\x1a" "CD\r\n00250 1 aa 00 ok\r\n", "AB", {}},
        {"0x1A inside a record's data", "T\r\n00250 3 aa \x1a" "bb cc 00 ok\r\n", "T", {{250, {0xaa, 0x00, 0x00}}}},
        {"a record spread over several lines", "T\n00250\n2\naa\n\nbb\n00 ok 00300 1\ncc\ncc\nok\n", "T", {{250, {0xaa, 0xbb}}, {300, {0xcc}}}},
        {"TAB, VT and FF separate items too", "T\n00250\t2\vaa\fbb 00 ok\n", "T", {{250, {0xaa, 0xbb}}}},
        // aa bb 00 are its data, "ok" and 00300 close it, then 1 is a gap and cc no length.
        {"a short record line takes its items from the next line", "T\n00250 3 aa bb 00 ok\n00300 1 cc 00 ok\n", "T", {{250, {0xaa, 0xbb, 0x00}}}},
        {"a wrong checksum column is not compared", "T\n00250 4 55 55 fc 00 00 ok\n", "T", {{250, example}}},
        {"one-character tokens", "T\n00250 3 5 a 0 00 ok\n", "T", {{250, {0x20, 0x70, 0xd0}}}},
        {"a 300-character token gives its first two", "T\n00250 2 ab" + std::string(298, 'c') + " 12 00 ok\n00300 1 cc 00 ok\n", "T", {{250, {0xab, 0x12}}, {300, {0xcc}}}},
        {"capital hex digits in both positions", "T\n00250 6 0A A0 FF fF Ab 0a 00 ok\n", "T", {{250, {0x0a, 0xa0, 0xff, 0xff, 0xab, 0x0a}}}},
        {"other characters by the digit arithmetic", "T\n00250 3 zz 0G G0 00 ok\n", "T", {{250, {0x53, 0xf0, 0x00}}}},
        {"a negative gap ends the reading", "T\n00250 1 aa 00 ok\n-0300 1 bb 00 ok\n", "T", {{250, {0xaa}}}},
        {"a gap that is not a number ends the reading", "T\n00250 1 aa 00 ok\nend 1 bb 00 ok\n", "T", {{250, {0xaa}}}},
        {"a gap with '+' and many leading zeros", "T\n+000000000000250 1 aa 00 ok\n", "T", {{250, {0xaa}}}},
        {"'+' alone is no number", "T\n+ 250 1 aa 00 ok\n", "T", {}},
        {"the largest 32-bit gap", "T\n4294967295 1 aa 00 ok\n", "T", {{4294967295u, {0xaa}}}},
        {"a gap too large for 32 bits", "T\n00250 1 aa 00 ok\n4294967296 1 bb 00 ok\n", "T", {{250, {0xaa}}}},
        {"a gap whose last digit ends the file", "T\n00250 1 aa 00 ok\n00300", "T", {{250, {0xaa}}}},
        {"a gap whose last digit meets 0x1A", "T\n00250 1 aa 00 ok\n00300\x1a" " 1 bb 00 ok", "T", {{250, {0xaa}}}},
        {"a record of length 0 ends the file", "T\n00250 0", "T", {{250, {}}}},
        {"a length that is not a number drops the record", "T\n00250 1 aa 00 ok\n00300 x1 bb 00 ok\n00400 1 cc 00 ok\n", "T", {{250, {0xaa}}}},
        {"a negative length drops the record", "T\n00250 1 aa 00 ok\n00300 -1 bb 00 ok\n", "T", {{250, {0xaa}}}},
        {"a length too large for 32 bits drops the record", "T\n00250 1 aa 00 ok\n00300 4294967296 bb 00 ok\n", "T", {{250, {0xaa}}}},
        {"a file cut after a gap", "T\n00250 1 aa 00 ok\n00300 ", "T", {{250, {0xaa}}}},
        {"a file cut after a length", "T\n00250 1 aa 00 ok\n00300 4 ", "T", {{250, {0xaa}}}},
        {"a file cut inside the data", "T\n00250 4 55 55", "T", {{250, {0x55, 0x55, 0x00, 0x00}}}},
        {"a file cut before the checksum", "T\n00250 2 55 55", "T", {{250, {0x55, 0x55}}}},
        {"a first line of 255 characters", std::string(255, 'x') + "\n00250 1 aa 00 ok\n", std::string(255, 'x'), {{250, {0xaa}}}},
        {"a first line of 300 characters", std::string(300, 'x') + "\r\n00250 1 aa 00 ok\n", std::string(255, 'x'), {{250, {0xaa}}}},
        {"0x1A in the dropped part of a long first line", std::string(300, 'x') + "\x1a\n00250 1 aa 00 ok\n", std::string(255, 'x'), {}},
    };
    // clang-format on

    std::string lines = "MANY\r\n";
    std::vector<ExpectedRecord> all_600;
    for (uint32_t i = 0; i < 600; ++i) {
        // Low and high byte of i, so no two records are alike: record 300 holds 2c 01. A record
        // lost or read twice would show.
        const Bytes bytes = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        lines += record_line(std::to_string(1000 + i), bytes, "00");
        all_600.push_back({1000 + i, bytes});
    }
    rows.push_back({"600 record lines", lines, "MANY", all_600});

    // The second length is two more than a record can hold. The reader must keep the first
    // MAX_RECORD_DATA bytes and still step over the other two; otherwise they would be taken for
    // the checksum and "ok", and the record with gap 300 would be misread.
    for (uint32_t length : {5000u, MAX_RECORD_DATA + 2}) {
        std::string line = "T\n00250 " + std::to_string(length);
        Bytes kept;
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t byte = static_cast<uint8_t>(i * 3);
            line += " " + hex_pair(byte);
            if (i < MAX_RECORD_DATA) kept.push_back(byte);
        }
        line += " 00 ok\n00300 1 cc 00 ok\n";
        rows.push_back(
            {"a length of " + std::to_string(length), line, "T", {{250, kept}, {300, {0xcc}}}});
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = read_text(row.input);
        EXPECT_EQ(std::string(image->name), row.name);
        EXPECT_EQ(image->baud, 600u);
        expect_records(*image, row.records);
    }
}

// Through a file the reader sees the input in buffer loads, so tokens, numbers and CR bytes
// fall across every refill.
TEST(HexFile, FileReadAcrossBufferRefillsMatchesImage) {
    auto image = new_tape("REFILLS");
    // A small generator with a fixed start, so lengths, bytes, gaps and CR places are the same in
    // each run. The unsigned product wraps at 32 bits, and the upper 16 bits are handed out.
    uint32_t state = 99;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int i = 0; i < 512; ++i) {
        // Lengths run from 0 to 2048, so empty records are among them. 512 records come to 1 MiB
        // at the most, well within the 8 MiB an image holds.
        Bytes bytes(next() % 2049);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(next());
        add_record(*image, bytes, next() % 30000);
    }
    const std::string text = write_text(*image);
    std::string spread;  // CR bytes dropped in anywhere change nothing
    for (size_t i = 0; i < text.size(); ++i) {
        if (next() % 97 == 0) spread += '\r';
        spread += text[i];
    }

    TempDir dir;
    const std::string path = dir.path("refills.hex");
    write_file(path, spread);
    // Guards the test itself: a text that fitted in a few buffer loads would pass without putting
    // many items across a refill.
    ASSERT_GT(spread.size(), 20 * BYTE_BUFFER_SIZE);
    auto back = new_tape();
    EXPECT_EQ(read_hex(*back, path.c_str()).error, 0);
    EXPECT_STREQ(back->name, "REFILLS");
    std::vector<ExpectedRecord> expected;
    for (const TapeRecord& record : image->records)
        expected.push_back({record.gap, record_bytes(record)});
    expect_records(*back, expected);
}

// Whatever the bytes, the reader keeps the image's invariants (and, under the sanitizers,
// stays inside its buffers).
TEST(HexFile, ArbitraryBytesKeepInvariants) {
    // Mostly characters the format uses, so that many inputs get past the description and into
    // gaps, lengths and data. About one character in eight is replaced by an arbitrary byte.
    const std::string alphabet = "0123456789abcdefAF+-x \t\n\v\f\r\x1a\xff";
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        std::string input(random() % 400, ' ');
        for (char& c : input) {
            c = random() % 8 == 0 ? static_cast<char>(random())
                                  : alphabet[random() % alphabet.size()];
        }
        auto image = new_tape();
        read_hex_exact(*image, input);
        // Prints the input with its control characters escaped, since the round number alone would
        // not show what broke the image.
        ASSERT_TRUE(image_invariants_hold(*image)) << ::testing::PrintToString(input);
        ASSERT_EQ(image->baud, 600u);
    }
}

// On Linux ru_maxrss is in KiB. It is the highest use so far and never goes down, so the
// difference of two calls is the growth above the earlier peak, not the memory held at the moment.
long max_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// With no line feed the whole gigabyte is one description line. The reader has to drop what goes
// beyond the 255 characters kept while it looks for the line's end; storing the line first would
// break the limit of 64 MiB. The bytes after "BIG TAPE" are zeros, so the name compares equal as a
// C string.
TEST(HexFile, GigabyteWithoutLineFeedReadsInBoundedMemory) {
    TempDir dir;
    const std::string path = dir.path("big.hex");
    write_file(path, std::string("BIG TAPE"));
    std::filesystem::resize_file(path, uint64_t{1} << 30);  // sparse: the rest reads as zeros

    const long before = max_resident_kib();
    auto image = new_tape();
    EXPECT_EQ(read_hex(*image, path.c_str()).error, 0);
    EXPECT_LT(max_resident_kib() - before, 64 * 1024);
    EXPECT_STREQ(image->name, "BIG TAPE");
    expect_records(*image, {});
}

// Runs the tool on three reads of one tape, two in CAS format and one hex dump, and checks the
// exit status, both output streams and the bytes of the merged file. Block 1 is good in all three
// reads, while block 2 is good in the first and third only.
TEST(HexFile, MixedInputsEndToEnd) {
    TempDir dir;
    const std::string a = dir.path("first.cas");
    const std::string b = dir.path("second.hex");
    const std::string c = dir.path("third.CAS");
    const std::string out = dir.path("merged.ca");

    auto first = new_tape("MIXED TAPE");
    add_record(*first, standard_block(1), 20000);
    add_record(*first, standard_block(2), 250);
    ASSERT_EQ(write_cas(*first, a.c_str()), 0);

    // Good block, a cut-off one (bad, a standard block follows), a damaged block.
    write_file(b, "HEX READ\r\n" + record_line("20000", standard_block(1), "00") +
                      record_line("00180", {0x55, 0x55, 0xfc, 0x01, 0x00}, "00") +
                      record_line("00250", standard_block(2, false), "00") + "\x1a");

    // The 17 bytes of noise are in this read alone and have a wrong checksum, so no other read can
    // confirm them. They must end up in the note on the error stream and not in the output.
    auto third = new_tape("THIRD READ");
    add_record(*third, standard_block(1), 20000, 1200);
    add_record(*third, standard_block(2), 250, 1200);
    add_record(*third, sealed_bytes(Bytes(17, 0x5a), false), 180, 1200);
    ASSERT_EQ(write_cas(*third, c.c_str()), 0);

    const RunResult result = run_tool({a, b, c, out});
    const std::string expected =
        BANNER_TEXT + report_text(a, "MIXED TAPE", 2, 600, {2, 0, 0, 0, 0}) +
        report_text(b, "HEX READ", 3, 600, {1, 1, 1, 0, 0}) +
        report_text(c, "THIRD READ", 3, 1200, {2, 0, 0, 0, 1}) +
        // The cut-off block in the hex read is outvoted; once the first read runs out the
        // other two hold only damaged records, which line up with nothing.
        "Record:0 Status:111 Out:perfect\n"
        "Record:1 Status:131 Out:good\n"
        "Synchronize 3 3 3\n"
        "\n" +
        report_text(out, "MIXED TAPE", 2, 600, {2, 0, 0, 0, 0}) + "Done\n";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
    // Of the two damaged records the last resynchronisation passed over, the hex read's is a
    // damaged copy of a block the output holds; the noise block is named.
    EXPECT_EQ(result.err, "tritape: note: '" + out +
                              "': 1 damaged record was not written: read 3 record 2 (17 bytes)\n");
    // The output name ends in ".ca", and the file is a hex dump, not a CAS file. Both blocks are
    // good, so the checksum column the writer works out equals each block's own last byte.
    const Bytes block1 = standard_block(1), block2 = standard_block(2);
    const Bytes written = read_file(out);
    EXPECT_EQ(std::string(written.begin(), written.end()),
              "MIXED TAPE\r\n" + record_line("20000", block1, hex_pair(block1.back())) +
                  record_line("00250", block2, hex_pair(block2.back())));
}

}  // namespace

namespace {

// What the reader says it did not keep; places are lines from 1.
TEST(HexFile, ReaderSaysWhatItDidNotKeep) {
    struct Row {
        std::string what;
        std::string input;
        ReadResult said;  // error is not compared
    };
    const std::string r = "00250 2 aa 00 00 ok\r\n";
    std::string long_record = "T\n" + r + "00250 " + std::to_string(MAX_RECORD_DATA + 3);
    for (uint32_t i = 0; i < MAX_RECORD_DATA + 3; ++i)
        long_record += " 5a";
    long_record += " 00 ok\n" + r;
    // clang-format off
    const std::vector<Row> rows = {
        {"a clean dump", "T\r\n" + r + r, ReadResult{}},
        {"white space and Ctrl-Z after the last record", "T\n" + r + " \n\t\n\x1a junk", ReadResult{}},
        {"a line that does not begin with a gap", "T\n" + r + "\n" + r + "xyz\n" + r, result_stopped_at(5)},
        {"a negative gap", "T\n" + r + "-1 2 aa 00 00 ok\n", result_stopped_at(3)},
        {"a length that is not a number", "T\n" + r + "00300\nx\n", result_stopped_at(4)},
        {"a gap whose last digit ends the file", "T\n" + r + "00300", result_ended(3, 0, 0)},
        {"a description of 300 characters", std::string(300, 'd') + "\r\n" + r, result_long_name(300)},
        {"CR bytes are not part of the description", std::string(255, 'd') + "\r\r\n" + r, ReadResult{}},
        {"the file ends inside a record", "T\n" + r + "\n00250 4 aa bb", result_ended(4, 4, 2)},
        {"the file ends after a record's length", "T\n" + r + "00250 4", result_ended(3, 4, 0)},
        // A record cut off before its length is left out, and said to be.
        {"the file ends after a gap and a space", "T\n" + r + "00300 ", result_ended(3, 0, 0)},
        {"the file ends after a gap and a line end", "T\n" + r + "00300\r\n", result_ended(3, 0, 0)},
        {"a gap whose last digit meets 0x1A", "T\n" + r + "00300\x1a 2 aa 00 00 ok", result_ended(3, 0, 0)},
        {"a lone '+' ends the file", "T\n" + r + "+", result_ended(3, 0, 0)},
        {"a lone '+' and white space end the file", "T\n" + r + "\n+ \r\n", result_ended(4, 0, 0)},
        {"a length that is a lone '+'", "T\n" + r + "00300 +", result_ended(3, 0, 0)},
        {"a '+' before text", "T\n" + r + "+x\n", result_stopped_at(3)},
        {"a length of '+' before text", "T\n" + r + "00300 +\nx", result_stopped_at(4)},
        {"a record longer than a record holds", long_record, result_cut(1, 3, MAX_RECORD_DATA + 3)},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        const ReadResult result = read_hex_exact(*image, row.input);
        const ReadResult& said = row.said;
        EXPECT_EQ(result.stopped_line, said.stopped_line);
        EXPECT_EQ(result.name_length, said.name_length);
        EXPECT_EQ(result.ended_in_record, said.ended_in_record);
        EXPECT_EQ(result.ended_record_dropped, said.ended_record_dropped);
        EXPECT_EQ(result.ended_place, said.ended_place);
        EXPECT_EQ(result.ended_length, said.ended_length);
        EXPECT_EQ(result.ended_got, said.ended_got);
        EXPECT_EQ(result.records_cut, said.records_cut);
        EXPECT_EQ(result.first_cut_place, said.first_cut_place);
        EXPECT_EQ(result.first_cut_length, said.first_cut_length);
        // None of the rows fills the image or skips anything, so these two are fixed values and
        // not part of the table.
        EXPECT_EQ(result.limit, LIMIT_NONE);
        EXPECT_EQ(result.skipped_total, 0u);
        EXPECT_TRUE(image_invariants_hold(*image));
    }
}

TEST(HexFile, ARecordCutShortHasZerosWhereItsStorageHeldOtherBytes) {
    // The reader fills records it has not zeroed: bytes given back by a dropped record are
    // still there under the one it reads.
    std::string text = "T\n00250 40";
    for (uint32_t i = 0; i < 30; ++i)
        text += " " + hex_pair(static_cast<uint8_t>(i + 1));
    auto image = new_tape();
    // 300 bytes of ee are more than the 40 the next record asks for, so the whole of that record
    // can lie on used storage once this one is dropped.
    add_record(*image, Bytes(300, 0xee));
    tape_drop_last(*image);
    const ReadResult result = read_hex_exact(*image, text);
    EXPECT_TRUE(result.ended_in_record);
    EXPECT_EQ(result.ended_got, 30u);
    ASSERT_EQ(tape_count(*image), 1u);
    // Bytes 0 to 29 come from the text, and 30 to 39 must be zero. An ee there would mean the
    // reader left old contents in the part it did not fill.
    Bytes expected(40, 0);
    for (uint32_t i = 0; i < 30; ++i)
        expected[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(record_bytes(image->records[0]), expected);
}

TEST(HexFile, AFullImageReadsNoFurtherRecordsAndCountsThem) {
    struct Row {
        const char* what;
        // Each row goes three records past its limit. 128 records of 65535 bytes take 8388480 of
        // the 8388608 bytes in 8 MiB, and the 128 left over cannot hold another.
        uint32_t records, length;
        ImageLimit limit;
        uint32_t kept;
    };
    // 8 MiB hold 128 records of 65535 bytes; 65535 records of 1 byte fill the count.
    const Row rows[] = {
        {"record data", 131, MAX_RECORD_DATA, LIMIT_DATA, 128},
        {"records", MAX_RECORDS + 3, 1, LIMIT_RECORDS, MAX_RECORDS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string line = "00250 " + std::to_string(row.length);
        for (uint32_t i = 0; i < row.length; ++i)
            line += " 07";
        line += " 00 ok\n";
        std::string text = "FULL\n";
        // The first row's text is about 25 MB, so the space is taken once and the string is not
        // copied again and again as it grows.
        text.reserve(text.size() + line.size() * row.records + 16);
        for (uint32_t i = 0; i < row.records; ++i)
            text += line;
        auto image = new_tape();
        const ReadResult result = read_hex_exact(*image, text);
        EXPECT_EQ(tape_count(*image), row.kept);
        EXPECT_EQ(result.limit, row.limit);
        EXPECT_EQ(result.limit_place, row.kept + 2);  // the description is line 1
        EXPECT_EQ(result.records_not_read, row.records - row.kept);
        EXPECT_TRUE(image_invariants_hold(*image));
    }
}

// A file named as a CAS file is read as a hex dump when its second line begins as a record.
TEST(HexFile, LooksLikeHex) {
    // The second line must be digits, exactly one space and then a digit; one digit of the length
    // is enough. A tab, a second space, a sign or a space in front is refused here, although the
    // reader itself accepts them.
    struct Row {
        std::string head;
        bool hex;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"DEMO\r\n00250 132 55 55 fc", true},
        {"DEMO\n20000 4 55", true},
        {"\r\n0 0", true},
        {"\n1 2", true},
        {"DEMO\r\n00\r250 \r4", true},  // CR bytes count for nothing
        {"DEMO\r\n00250\t4", false},
        {"DEMO\r\n00250  4", false},
        {"DEMO\r\n+250 4", false},
        {"DEMO\r\n 250 4", false},
        {"DEMO\r\n00250 ", false},
        {"DEMO\r\n00250", false},
        {"DEMO\r\nok 4", false},
        {"00250 4 55 55", false},  // a single line
        {"", false},
        {std::string("FUJI\x04\x00\x00\x00", 8), false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.head));
        // An allocation of exactly the input's size, so that a memory checker sees a read of even
        // one byte past the end. A string's own buffer has a NUL there, which would hide it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[row.head.size()]);
        std::copy(row.head.begin(), row.head.end(), exact.get());
        EXPECT_EQ(looks_like_hex(exact.get(), row.head.size()), row.hex);
    }
}

}  // namespace
