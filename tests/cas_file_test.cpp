/*
 * Checks the CAS reader and writer against files put together chunk by chunk in memory. Tables
 * pair such a file with the image it must give (expect_image) or with the reader's account of what
 * it did not keep (expect_result), and the writer's output is compared byte for byte. The later
 * tests read the same bytes from a file and through a pipe, with the read from memory as the
 * reference, and then look at where the records lie in the image's storage. The random tests use
 * fixed seeds, so that a failing trial can be run again.
 */
#include "tape/cas_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <thread>

#include "support/read_results.h"
#include "support/test_tapes.h"
#include "tape/image_file.h"

namespace {

// One chunk: 4-byte type, 16-bit length and auxiliary value (little-endian), then data.
// A chunk as the tests here write it: type, auxiliary value, data.
Bytes chunk(const char* type, uint32_t aux, const Bytes& data) {
    return cas_chunk(type, data, aux);
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Steps of 7 run through all 256 byte values before one repeats, so a shifted or misplaced piece
// shows up, and seeds that differ modulo 256 give records that differ at every byte. filled(5, 2)
// is 2, 9, 16, 23, 30.
Bytes filled(size_t n, uint32_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}
// The reader gets a buffer of exactly the file's size, so a read past its end is seen.
ReadResult read_bytes(TapeImage& image, const Bytes& bytes) {
    // Freed when this function returns, while callers go on to compare the records: the image must
    // hold copies of its own, not pointers into this buffer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_memory(*source, exact.get(), bytes.size());
    return read_cas(image, *source);
}

// The memory is sized for the worst case: a record costs its data, 8 bytes of chunk header and
// perhaps 8 more for a baud chunk before it, hence 16 each. The 1024 cover the two head chunks, at
// most 8 + 255 + 8 bytes with the longest name.
Bytes written_bytes(const TapeImage& image) {
    std::vector<uint8_t> memory(image.data_size + 16 * image.records.size() + 1024);
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, memory.data(), memory.size());
    write_cas(image, *sink);
    // The flush has to come before written is used below, as the last bytes may still be in the
    // sink's buffer.
    EXPECT_TRUE(sink_flush(*sink));
    return Bytes(memory.begin(), memory.begin() + static_cast<long>(sink->written));
}

// One record as the reader must give it. Because 0 in baud stands for the image's rate, a row
// cannot ask for a record whose rate is 0.
struct ExpectedRecord {
    uint32_t gap;
    Bytes data;
    uint32_t baud = 0;  // 0: the image's
};
struct ExpectedImage {
    std::string name;
    uint32_t baud;
    std::vector<ExpectedRecord> records;
};

// Compares a whole image, its invariants first. The ASSERT on the count guards the indexing in the
// loop; it leaves only this helper, so the calling test goes on to its next row.
void expect_image(const TapeImage& image, const ExpectedImage& expected) {
    EXPECT_TRUE(image_invariants_hold(image));
    EXPECT_EQ(std::string(image.name), expected.name);
    EXPECT_EQ(image.baud, expected.baud);
    ASSERT_EQ(tape_count(image), expected.records.size());
    for (uint32_t i = 0; i < tape_count(image); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const ExpectedRecord& want = expected.records[i];
        EXPECT_EQ(image.records[i].status, 0);
        EXPECT_EQ(image.records[i].gap, want.gap);
        EXPECT_EQ(image.records[i].baud, want.baud ? want.baud : expected.baud);
        EXPECT_EQ(record_bytes(image.records[i]), want.data);
    }
}

struct ReaderRow {
    const char* what;
    Bytes file;
    ExpectedImage expected;
};

// The rows fix the reader's rules. The first baud chunk sets the image's rate and also that of the
// records before it; a later one counts only for the records after it. In the row with 820 and 591
// the three records get 820, and the closing 591 has no record left to change.
TEST(CasReader, Table) {
    const Bytes r1 = filled(132, 1), r2 = filled(5, 2), big = filled(5000, 3),
                longest = filled(65535, 4);
    const Bytes head = chunk("FUJI", 0, text("TAPE")) + chunk("baud", 1200, {});
    Bytes many = head;
    // The 600 records share their data, so the gap, equal to the index, is what shows a lost,
    // doubled or swapped one.
    for (int i = 0; i < 600; ++i)
        many += chunk("data", static_cast<uint32_t>(i), r2);
    ExpectedImage many_expected{"TAPE", 1200, {}};
    for (uint32_t i = 0; i < 600; ++i)
        many_expected.records.push_back({i, r2});
    // An image keeps 255 characters of a name, so the row expects this one to end at index 254,
    // the letter U ('A' + 254 % 26), with the chunks after the long description still read from
    // the right place.
    Bytes name300(300);
    for (size_t i = 0; i < name300.size(); ++i)
        name300[i] = static_cast<uint8_t>('A' + i % 26);

    // clang-format off
    const std::vector<ReaderRow> rows = {
        {"as the writer makes it", head + chunk("data", 250, r1) + chunk("data", 3000, r2), {"TAPE", 1200, {{250, r1}, {3000, r2}}}},
        {"empty file", {}, {"", 600, {}}},
        {"first byte not F", chunk("GUJI", 0, text("TAPE")) + chunk("baud", 1200, {}), {"", 600, {}}},
        {"valid chunks but no FUJI first", chunk("baud", 1200, {}) + chunk("data", 250, r1), {"", 600, {}}},
        {"600 data chunks", many, many_expected},
        {"FUJI of 300 bytes", chunk("FUJI", 0, name300) + chunk("baud", 600, {}) + chunk("data", 7, r2), {std::string(name300.begin(), name300.begin() + 255), 600, {{7, r2}}}},
        {"baud chunk with data", chunk("FUJI", 0, text("T")) + chunk("baud", 300, text("xyz")) + chunk("data", 9, r2), {"T", 300, {{9, r2}}}},
        {"a later baud chunk sets the rate of the records after it", head + chunk("data", 1, r1) + chunk("baud", 3995, {}) + chunk("data", 2, r2) + chunk("data", 3, r1) + chunk("baud", 600, text("x")) + chunk("data", 4, r2), {"TAPE", 1200, {{1, r1}, {2, r2, 3995}, {3, r1, 3995}, {4, r2, 600}}}},
        {"records before the first baud chunk take its rate", chunk("FUJI", 0, text("T")) + chunk("data", 1, r2) + chunk("data", 2, r1) + chunk("baud", 820, {}) + chunk("data", 3, r2) + chunk("baud", 591, {}), {"T", 820, {{1, r2}, {2, r1}, {3, r2}}}},
        {"no baud chunk", chunk("FUJI", 0, text("T")) + chunk("data", 1, r2), {"T", 600, {{1, r2}}}},
        {"chunks between data chunks", head + chunk("data", 1, r1) + chunk("fsk ", 0, filled(6, 9)) + chunk("fsk ", 5704, {}) + chunk("FUJI", 0, text("AGAIN")) + chunk("data", 2, r2), {"TAPE", 1200, {{1, r1}, {2, r2}}}},
        {"data chunk of 5000 bytes", head + chunk("data", 4, big) + chunk("data", 5, r2), {"TAPE", 1200, {{4, big}, {5, r2}}}},
        {"data chunk of 65535 bytes", head + chunk("data", 4, longest), {"TAPE", 1200, {{4, longest}}}},
        {"data chunk of length 0", head + chunk("data", 6, {}) + chunk("data", 8, r2), {"TAPE", 1200, {{6, {}}, {8, r2}}}},
        {"type letters after the first are not checked", head + chunk("dXYZ", 3, r2), {"TAPE", 1200, {{3, r2}}}},
        {"last data byte is d", head + chunk("data", 3, text("abcd")), {"TAPE", 1200, {{3, text("abcd")}}}},
        {"aux and length high bytes", head + chunk("data", 65535, r2), {"TAPE", 1200, {{65535, r2}}}},
    };
    // clang-format on
    for (const ReaderRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        read_bytes(*image, row.file);
        expect_image(*image, row.expected);
    }
}

// Where a file cut at every length must leave the image, from the cut rules: a header cut
// short stores nothing of its chunk, a name keeps what was read, a record with at least one
// data byte is kept at its declared length padded with zeros, one with none is dropped.
TEST(CasReader, EveryPrefixOfAValidFile) {
    // The chunks start at 0, 12, 20, 160 and 168, and the file is 181 bytes long; the conditions
    // in the loop are these offsets plus 8 for a header.
    const Bytes r1 = filled(132, 1), r2 = filled(5, 2);
    const Bytes fuji = chunk("FUJI", 0, text("NAME")), baud = chunk("baud", 1200, {});
    const Bytes d1 = chunk("data", 250, r1), d0 = chunk("data", 77, {}),
                d2 = chunk("data", 3000, r2);
    const Bytes file = fuji + baud + d1 + d0 + d2;
    const size_t baud_at = fuji.size(), d1_at = baud_at + baud.size(), d0_at = d1_at + d1.size(),
                 d2_at = d0_at + d0.size();

    // The record at its full declared length, with the first have bytes real and the rest zero.
    // have must not exceed data.size(), which is why the callers pass it through std::min.
    auto padded = [](const Bytes& data, size_t have) {
        Bytes bytes(data.size(), 0);
        std::copy(data.begin(), data.begin() + static_cast<long>(have), bytes.begin());
        return bytes;
    };
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE("prefix of " + std::to_string(cut) + " bytes");
        ExpectedImage expected{"", 600, {}};
        // From 8 bytes on the description's header is whole. A cut at 10 gives "NA"; past 12,
        // substr stops at the end of the name by itself.
        if (cut >= 8) expected.name = std::string("NAME").substr(0, cut - 8);
        if (cut >= d1_at) expected.baud = 1200;
        // Strictly greater, because a header without a data byte stores no record: a cut at 28
        // gives none, a cut at 29 gives one real byte and 131 zeros.
        if (cut > d1_at + 8)
            expected.records.push_back({250, padded(r1, std::min(cut - d1_at - 8, r1.size()))});
        // Here equality is enough: a record of length 0 is complete with its header, at 168 bytes.
        if (cut >= d0_at + 8) expected.records.push_back({77, {}});
        // A cut at 178, for instance, leaves two of the five bytes, so the record is 2, 9, 0, 0,
        // 0.
        if (cut > d2_at + 8)
            expected.records.push_back({3000, padded(r2, std::min(cut - d2_at - 8, r2.size()))});

        auto image = new_tape();
        read_bytes(*image, Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        expect_image(*image, expected);
    }
}

TEST(CasReader, RandomBytesKeepTheInvariants) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bytes(random() % 6000);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        // Most random files stop at the first byte; give many a plausible start.
        if (trial % 2 == 0 && !bytes.empty()) bytes[0] = 'F';
        // A 'd' that happens to fall on the start of a chunk makes it a record whatever letters
        // follow, so these trials get further into the reader. Each of them also begins with 'F',
        // as a multiple of 4 is even. The bound leaves room for a header and one data byte after
        // the 'd'.
        for (size_t i = 8; trial % 4 == 0 && i + 8 < bytes.size(); i += 1 + random() % 300)
            bytes[i] = 'd';
        auto image = new_tape();
        read_bytes(*image, bytes);
        ASSERT_TRUE(image_invariants_hold(*image)) << "trial " << trial;
    }
}

// The bytes are spelled out here and not built with chunk(), so the layout is pinned without the
// helper that the other tests lean on: the length 2 and the rate 0x1234 both go low byte first.
TEST(CasWriter, EmptyImageIsTheTwoHeadChunks) {
    auto image = new_tape("AB");
    image->baud = 0x1234;
    const Bytes expected = {'F', 'U', 'J', 'I', 2,   0, 0, 0,    'A',
                            'B', 'b', 'a', 'u', 'd', 0, 0, 0x34, 0x12};
    EXPECT_EQ(written_bytes(*image), expected);
}

// Gaps above 65535 must stop at 65535 and not wrap: the low 16 bits of 65536 would be 0, and those
// of 70000 would be 4464. The empty record still gets a chunk, since its gap is part of the tape.
TEST(CasWriter, RecordChunksAndLongGaps) {
    auto image = new_tape("");
    add_record(*image, {1, 2, 3}, 0x0102);
    add_record(*image, {}, 65536);
    add_record(*image, {9}, 70000);
    const Bytes expected = chunk("FUJI", 0, {}) + chunk("baud", 600, {}) +
                           chunk("data", 0x0102, {1, 2, 3}) + chunk("data", 65535, {}) +
                           chunk("data", 65535, {9});
    EXPECT_EQ(written_bytes(*image), expected);
}

// What the writer will do to a gap, done to the image first, so that a map can say it.
TEST(CasFile, GapsLongerThanAChunkHoldsAreCutToIt) {
    auto image = new_tape("");
    for (uint32_t gap : {0u, 65535u, 65536u, 250u, 70000u, 4294967295u})
        add_record(*image, {1}, gap);
    // Counts the gaps it changed: 65536, 70000 and 4294967295. 65535 just fits and is not counted,
    // and a second call finds nothing left to cut.
    EXPECT_EQ(fit_gaps_to_cas(*image), 3u);
    std::vector<uint32_t> gaps;
    for (const TapeRecord& record : image->records)
        gaps.push_back(record.gap);
    EXPECT_EQ(gaps, (std::vector<uint32_t>{0, 65535, 65535, 250, 65535, 65535}));
    EXPECT_EQ(fit_gaps_to_cas(*image), 0u);
}

// A baud chunk is written before a record only when its rate is known and differs from the one in
// force. Rate 0 means unknown and goes on at the rate before; for {820, 0, 820, 0} that makes a
// single baud chunk. With no known rate at the start, 600 is written.
TEST(CasWriter, ABaudChunkWhereTheRateChanges) {
    const Bytes r = {1, 2};
    const Bytes head = chunk("FUJI", 0, text("R"));
    auto d = [&r](uint32_t gap) { return chunk("data", gap, r); };
    auto baud = [](uint32_t rate) { return chunk("baud", rate, {}); };
    struct Row {
        const char* what;
        std::vector<uint32_t> rates;  // one per record
        Bytes expected;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"600 throughout", {600, 600, 600}, head + baud(600) + d(0) + d(1) + d(2)},
        {"a turbo part", {600, 600, 3995, 3995, 600}, head + baud(600) + d(0) + d(1) + baud(3995) + d(2) + d(3) + baud(600) + d(4)},
        {"first record of unknown rate", {0, 820}, head + baud(600) + d(0) + baud(820) + d(1)},
        {"unknown rates go on at the rate before", {820, 0, 820, 0}, head + baud(820) + d(0) + d(1) + d(2) + d(3)},
        {"all unknown", {0, 0}, head + baud(600) + d(0) + d(1)},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape("R");
        image->baud = 1234;  // only an image without records writes its own rate
        // The gap is the record's index, which ties d(0), d(1) and so on in the expected bytes to
        // their records.
        for (size_t i = 0; i < row.rates.size(); ++i)
            add_record(*image, r, static_cast<uint32_t>(i), row.rates[i]);
        EXPECT_EQ(written_bytes(*image), row.expected);
    }
}

TEST(CasRoundTrip, KeepsEverythingTheFormatHolds) {
    // Lengths repeat every 8 records and gaps every 6, so the pairs repeat only after 24. The rate
    // 70000 comes back as 4464, its low 16 bits, in the image and in its records alike.
    std::mt19937 random(11);
    auto image = new_tape(std::string(255, 'x').c_str());
    image->name[0] = 'D';
    image->baud = 70000;  // only the low 16 bits are stored
    const uint32_t lengths[] = {0, 1, 2, 131, 132, 133, 2048, 65535};
    const uint32_t gaps[] = {0, 1, 250, 3000, 20000, 65535};
    for (uint32_t i = 0; i < 40; ++i) {
        Bytes bytes(lengths[i % 8]);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        add_record(*image, bytes, gaps[i % 6], 70000);
    }
    const Bytes file = written_bytes(*image);
    auto back = new_tape();
    read_bytes(*back, file);
    EXPECT_STREQ(back->name, image->name);
    EXPECT_EQ(back->baud, 70000u & 0xFFFF);
    for (const TapeRecord& record : back->records)
        EXPECT_EQ(record.baud, 70000u & 0xFFFF);
    ASSERT_EQ(tape_count(*back), tape_count(*image));
    for (uint32_t i = 0; i < tape_count(*image); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->records[i].gap, image->records[i].gap);
        EXPECT_EQ(record_bytes(back->records[i]), record_bytes(image->records[i]));
    }
    EXPECT_TRUE(image_invariants_hold(*back));
}

// The same image goes through both failed reads and is then filled and written: a failed read must
// leave it empty and fit for use.
TEST(CasFile, ByNameReportsAFileThatCannotBeOpened) {
    TempDir dir;
    auto image = new_tape();
    EXPECT_NE(read_cas(*image, dir.path("missing.cas").c_str()).error, 0);
    EXPECT_EQ(tape_count(*image), 0u);
    EXPECT_NE(read_cas(*image, dir.dir().c_str()).error, 0);  // a folder opens but cannot be read
    EXPECT_TRUE(image_invariants_hold(*image));
    add_record(*image, {1, 2}, 5);
    ASSERT_EQ(write_cas(*image, dir.path("t.cas").c_str()), 0);
    auto back = new_tape();
    EXPECT_EQ(read_cas(*back, dir.path("t.cas").c_str()).error, 0);
    EXPECT_EQ(tape_count(*back), 1u);
}

}  // namespace

namespace {

struct ResultRow {
    const char* what;
    Bytes file;
    ReadResult expected;  // error is not compared
};

// Compares the reader's account field by field. Three fields have fixed values because no CAS file
// in these tests may set them: records_cut, stopped_line and cas_by_content. The ASSERT on the
// number of kinds comes before the loop that indexes them.
void expect_result(const ReadResult& got, const ReadResult& want) {
    EXPECT_EQ(got.skipped_total, want.skipped_total);
    EXPECT_EQ(got.skipped_others, want.skipped_others);
    ASSERT_EQ(got.skipped_kinds, want.skipped_kinds);
    for (uint32_t k = 0; k < want.skipped_kinds; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        // Compared as exactly four characters, so the type needs no terminating zero.
        EXPECT_EQ(std::string(got.skipped[k].type, 4), std::string(want.skipped[k].type, 4));
        EXPECT_EQ(got.skipped[k].count, want.skipped[k].count);
        EXPECT_EQ(got.skipped[k].first, want.skipped[k].first);
        EXPECT_EQ(got.skipped[k].last, want.skipped[k].last);
    }
    EXPECT_EQ(got.limit, want.limit);
    EXPECT_EQ(got.limit_place, want.limit_place);
    EXPECT_EQ(got.records_not_read, want.records_not_read);
    EXPECT_EQ(got.records_cut, 0u);
    EXPECT_EQ(got.ended_in_record, want.ended_in_record);
    EXPECT_EQ(got.ended_record_dropped, want.ended_record_dropped);
    EXPECT_EQ(got.ended_place, want.ended_place);
    EXPECT_EQ(got.ended_length, want.ended_length);
    EXPECT_EQ(got.ended_got, want.ended_got);
    EXPECT_EQ(got.name_length, want.name_length);
    EXPECT_EQ(got.stopped_line, 0u);
    EXPECT_FALSE(got.cas_by_content);
}

// What the reader says it did not keep: chunks are numbered from the description chunk as 1.
TEST(CasReader, SaysWhatItDidNotKeep) {
    // With the description as chunk 1 and the baud as 2, the first chunk after head is number 3.
    // That is where the places in the rows come from: a file that breaks off in its second data
    // chunk ended at 4.
    const Bytes r = filled(132, 1);
    const Bytes head = chunk("FUJI", 0, text("TAPE")) + chunk("baud", 600, {});
    const Bytes data = chunk("data", 250, r);
    Bytes nine_types = head;
    std::vector<SkippedChunks> eight;
    // Nine types, one chunk each, at places 3 to 11. The first eight are listed with the same
    // place as first and last; the ninth goes only into the count of others.
    for (int t = 0; t < 9; ++t) {
        const char type[5] = {'x', static_cast<char>('a' + t), 'y', 'z', 0};
        nine_types += chunk(type, 0, {});
        if (t < 8) eight.push_back({{type[0], type[1], type[2], type[3]}, 1, 3u + t, 3u + t});
    }
    // Empty records, so that the number of records is the limit met and not the amount of data.
    // The first that does not fit is chunk 3 + MAX_RECORDS, and two are left unread.
    Bytes full_of_records = head;
    for (uint32_t i = 0; i < MAX_RECORDS + 2; ++i)
        full_of_records += chunk("data", 1, {});
    Bytes full_of_data = head;
    const Bytes longest = filled(MAX_RECORD_DATA, 5);
    for (uint32_t i = 0; i < 129; ++i)  // 128 records of 65535 bytes fit 8 MiB, 129 do not
        full_of_data += chunk("data", 1, longest);
    // 128 records of 65535 bytes leave 128 bytes of the 8 MiB. The 129th, chunk 131, does not fit;
    // the empty record after it would, but is counted as not read too. The fsk chunk is number
    // 133.
    full_of_data = full_of_data + chunk("data", 1, {}) + chunk("fsk ", 0, {});

    // clang-format off
    const std::vector<ResultRow> rows = {
        {"a clean file", head + data + data, {}},
        {"turbo and sync chunks", head + data + chunk("fsk ", 0, filled(6, 9)) + chunk("pwmc", 0, {}) + data + chunk("fsk ", 1, {}) + chunk("FUJI", 0, text("AGAIN")), result_skipped({{{'f', 's', 'k', ' '}, 2, 4, 7}, {{'p', 'w', 'm', 'c'}, 1, 5, 5}, {{'F', 'U', 'J', 'I'}, 1, 8, 8}})},
        {"more types than the note tells apart", nine_types, result_skipped(eight, 1)},
        {"a description of 300 characters", chunk("FUJI", 0, filled(300, 65)) + chunk("baud", 600, {}), result_long_name(300)},
        {"the file ends inside a record's data", head + data + Bytes(data.begin(), data.begin() + 8 + 100), result_ended(4, 132, 100)},
        {"the file ends right after a data header", head + data + Bytes(data.begin(), data.begin() + 8), result_ended(4, 132, 0)},
        {"the file ends inside a data header", head + data + Bytes(data.begin(), data.begin() + 5), result_ended(4, 0, 0)},
        {"the file ends inside another header", head + data + Bytes({'f', 's', 'k'}), {}},
        {"an empty record at the end is complete", head + chunk("data", 1, {}), {}},
        {"more records than an image holds", full_of_records, result_limited(LIMIT_RECORDS, 3 + MAX_RECORDS, 2)},
        {"more record data than an image holds", full_of_data, [] {ReadResult result = result_limited(LIMIT_DATA, 3 + 128, 2); result.skipped_total = 1; result.skipped_kinds = 1; result.skipped[0] = {{'f', 's', 'k', ' '}, 1, 3 + 130, 3 + 130}; return result;}()},  // chunks are still counted past the limit
    };
    // clang-format on
    for (const ResultRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = new_tape();
        const ReadResult result = read_bytes(*image, row.file);
        // In the rows that end early, a length is reported only when the header was whole: after 5
        // bytes of a data header it is 0, after 8 it is 132. A file ending inside a header that is
        // not a data chunk's reports nothing.
        expect_result(result, row.expected);
        EXPECT_TRUE(image_invariants_hold(*image));
    }
}

TEST(CasReader, ARecordCutShortHasZerosWhereItsStorageHeldOtherBytes) {
    // The reader fills records it has not zeroed: bytes given back by a dropped record are
    // still there under the one it reads.
    auto image = new_tape();
    // 300 bytes of a value other than zero, more than the 200 the next record declares, so the old
    // bytes lie under all of it.
    add_record(*image, Bytes(300, 0xee));
    tape_drop_last(*image);
    const Bytes data = filled(200, 5);
    const Bytes file = chunk("FUJI", 0, text("T")) + chunk("data", 250, data);
    // Leaves 50 of the record's 200 data bytes; the other 150 must read as zeros and not as 0xee.
    const ReadResult result = read_bytes(*image, Bytes(file.begin(), file.end() - 150));
    EXPECT_TRUE(result.ended_in_record);
    ASSERT_EQ(tape_count(*image), 1u);
    Bytes expected(data.begin(), data.begin() + 50);
    expected.resize(200, 0);
    EXPECT_EQ(record_bytes(image->records[0]), expected);
}

TEST(CasReader, AFullImageKeepsWhatFitsAndNothingAfter) {
    const Bytes head = chunk("FUJI", 0, text("T")) + chunk("baud", 600, {});
    const Bytes longest = filled(MAX_RECORD_DATA, 5);
    // 128 records of 65535 bytes fit; the 129th does not, nor does the small one after it.
    Bytes file = head;
    for (uint32_t i = 0; i < 129; ++i)
        file += chunk("data", i, longest);
    // One byte would still fit in the 128 that remain. Storing it would leave a tape with a hole
    // in the middle, so once a record is refused the later ones must be refused as well.
    file = file + chunk("data", 999, {7});
    auto image = new_tape();
    read_bytes(*image, file);
    ASSERT_EQ(tape_count(*image), 128u);
    EXPECT_EQ(image->data_size, 128u * MAX_RECORD_DATA);
    EXPECT_EQ(image->records.back().gap, 127u);
    EXPECT_EQ(record_bytes(image->records.back()), longest);
}

// The four letters alone do not make a CAS file: the bytes after them decide, as the rows with
// text or 01 01 01 01 there show. Heads with zero bytes are built with an explicit length, since a
// plain literal would end at the first zero.
TEST(CasFile, LooksLikeCas) {
    struct Row {
        std::string head;
        bool cas;
    } rows[] = {
        {std::string("FUJI\x04\x00\x00\x00", 8), true},
        {std::string("FUJI\x04\x01\x02\x00", 8), true},
        {std::string("FUJI\x01\x01\x01\x01", 8), false},
        {"FUJI DEMO TAPE", false},
        {std::string("FUJI\x00\x00\x00", 7), false},  // too short to hold a header
        {std::string("fUJI\x00\x00\x00\x00", 8), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.head));
        const Bytes head(row.head.begin(), row.head.end());
        EXPECT_EQ(looks_like_cas(head.data(), head.size()), row.cas);
    }
}

}  // namespace

// ---- a CAS file read straight into the image's storage

namespace {

// The same file read from memory (its records copied) and from a file or a pipe (read(2) into
// storage of the image's own) must give the same image and say the same.
struct ReadBack {
    std::unique_ptr<TapeImage> image = new_tape();
    ReadResult result;
};

ReadBack read_from_file(const std::string& path) {
    ReadBack back;
    back.result = read_cas(*back.image, path.c_str());
    return back;
}

// Through a pipe, which says no size: a thread writes the bytes as the reader takes them.
ReadBack read_from_pipe(const Bytes& bytes) {
    ReadBack back;
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return back;
    }
    // A pipe holds only a limited amount, so writing a large file before reading any of it would
    // block for good. write may also take just part of what it is given, hence the loop.
    std::thread writer([&bytes, fd = ends[1]] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The reader sees the end of its input only once the write end is closed; without this it
        // would wait for more bytes.
        close(fd);
    });
    std::FILE* file = fdopen(ends[0], "rb");
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_file(*source, file);
    back.result = read_cas(*back.image, *source);
    // Joined before the read end is closed, as a write to a pipe without a reader raises SIGPIPE.
    // This relies on read_cas taking its input to the end: if it stopped with more than a pipeful
    // left, the writer would block and the join with it.
    writer.join();
    std::fclose(file);
    return back;
}

// image and result come from the read from memory and serve as the expected side. Data, gap and
// rate are compared record by record, so the three ways may differ only in where the bytes are
// stored.
void expect_same_read(const ReadBack& got, const TapeImage& image, const ReadResult& result) {
    EXPECT_TRUE(image_invariants_hold(*got.image));
    EXPECT_STREQ(got.image->name, image.name);
    EXPECT_EQ(got.image->baud, image.baud);
    ASSERT_EQ(tape_count(*got.image), tape_count(image));
    for (uint32_t i = 0; i < tape_count(image); ++i) {
        const TapeRecord& x = got.image->records[i];
        const TapeRecord& y = image.records[i];
        ASSERT_TRUE(records_equal(x, y) && x.gap == y.gap && x.baud == y.baud) << "record " << i;
    }
    EXPECT_EQ(got.result.error, 0);
    expect_result(got.result, result);
    EXPECT_EQ(got.result.records_cut, result.records_cut);
}

void expect_every_way_alike(const Bytes& file, const std::string& path) {
    auto image = new_tape();
    const ReadResult result = read_bytes(*image, file);
    write_file(path, file);
    {
        SCOPED_TRACE("from a file");
        expect_same_read(read_from_file(path), *image, result);
    }
    {
        SCOPED_TRACE("through a pipe");
        expect_same_read(read_from_pipe(file), *image, result);
    }
}

// A file of chunks drawn at random: records of every length, baud chunks, chunks that hold no
// record (some long), now and then cut short anywhere.
Bytes random_cas_file(std::mt19937& random) {
    // Names run up to 299 characters, so some pass the 255 that are kept.
    Bytes file = chunk("FUJI", 0, filled(random() % 300, 65));
    const uint32_t chunks = random() % 400;
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint32_t kind = random() % 10;
        if (kind < 6) {
            const uint32_t lengths[] = {0, 1, 132, 2048, 40000, 65535};
            // A third of the records take a length from this list, which holds 0 and the longest
            // possible; the others stay below 300 bytes, so that a file has many chunks without
            // growing huge.
            const uint32_t length =
                random() % 3 == 0 ? lengths[random() % 6] : static_cast<uint32_t>(random() % 300);
            file += chunk("data", random() % 70000, filled(length, random()));
        } else if (kind < 8) {
            file += chunk("baud", random() % 5000, filled(random() % 3, 1));
        } else {
            file += chunk(kind == 8 ? "pwmc" : "fsk ", 1, filled(random() % 30000, 2));
        }
    }
    // About one file in three is cut, to anything from nothing at all up to one byte less than the
    // whole.
    if (random() % 3 == 0 && !file.empty()) file.resize(random() % file.size());
    return file;
}

TEST(CasReader, FromAFileOrAPipeAsFromMemory) {
    TempDir dir;
    std::mt19937 random(23);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_every_way_alike(random_cas_file(random), dir.path("random.cas"));
    }
    // Past both limits, and with more between the records than is ever held.
    const Bytes head = chunk("FUJI", 0, text("T")) + chunk("baud", 600, {});
    // many passes the limit on the number of records with records of 0 to 2 bytes. big passes the
    // limit on data: its first 128 records take 8380352 bytes and the next no longer fits in 8
    // MiB. spaced has 30000 bytes of records in a file of over 600000.
    Bytes many = head;
    for (uint32_t i = 0; i < MAX_RECORDS + 40; ++i)
        many += chunk("data", i, filled(i % 3, i));
    Bytes big = head;
    for (uint32_t i = 0; i < 140; ++i)
        big += chunk("data", i, filled(MAX_RECORD_DATA - i, i)) + chunk("fsk ", 0, filled(9, 1));
    Bytes spaced = head;
    for (uint32_t i = 0; i < 300; ++i)
        spaced += chunk("data", i, filled(100, i)) + chunk("pwmc", 0, filled(2000, 2));
    for (const Bytes* file : {&many, &big, &spaced}) {
        SCOPED_TRACE(file->size());
        expect_every_way_alike(*file, dir.path("limits.cas"));
        // 9 bytes end right after the description, before the baud chunk; the other cuts fall
        // somewhere in the middle and one byte before the end.
        for (size_t cut : {size_t{9}, file->size() / 3, file->size() - 1})
            expect_every_way_alike(Bytes(file->begin(), file->begin() + static_cast<long>(cut)),
                                   dir.path("cut.cas"));
    }
}

// A file's records point into one buffer, straight after each chunk header: nothing is
// copied.
TEST(CasReader, AFileGoesIntoOneBufferItsRecordsPointInto) {
    TempDir dir;
    Bytes file = chunk("FUJI", 0, text("ONE")) + chunk("baud", 600, {});
    for (uint32_t i = 0; i < 512; ++i)
        file += chunk("data", 250, filled(2048, i));
    write_file(dir.path("one.cas"), file);
    const ReadBack back = read_from_file(dir.path("one.cas"));
    ASSERT_EQ(tape_count(*back.image), 512u);
    EXPECT_EQ(back.image->arena.blocks.size(), 1u);
    for (uint32_t i = 1; i < 512; ++i) {
        // The distance is one record plus the 8-byte header of the next chunk, just as in the
        // file, which holds only if the records were left where the read put them.
        ASSERT_EQ(back.image->records[i].data, back.image->records[i - 1].data + 2048 + 8) << i;
    }
}

// What lies between the records (headers, chunks that hold no record) is given back once it
// passes a read step: the records end up side by side, and the buffer holds little else.
TEST(CasReader, WhatLiesBetweenTheRecordsIsGivenBack) {
    TempDir dir;
    Bytes file = chunk("FUJI", 0, text("GAPS")) + chunk("baud", 600, {});
    for (uint32_t i = 0; i < 300; ++i)
        file += chunk("data", i, filled(100, i)) + chunk("pwmc", 0, filled(2000, 2));
    write_file(dir.path("gaps.cas"), file);
    const ReadBack back = read_from_file(dir.path("gaps.cas"));
    ASSERT_EQ(tape_count(*back.image), 300u);
    const uint8_t* first = back.image->records.front().data;
    // The furthest end of a record, so that end - first below is the stretch of memory the records
    // take up.
    const uint8_t* end = first;
    for (const TapeRecord& record : back.image->records) {
        EXPECT_EQ(record_bytes(record),
                  filled(100, static_cast<uint32_t>(&record - &back.image->records[0])));
        if (record.data + record.length > end) end = record.data + record.length;
    }
    // Left as they lie in the file, the records would span 299 * 2116 + 100 = 632784 bytes. Their
    // own data is 30000, and the two read steps allow for what had not yet been given back.
    EXPECT_LE(static_cast<size_t>(end - first), 300 * 100 + 2 * CAS_READ_STEP);
}

// A file far past the 8 MiB an image keeps is not read whole into memory.
TEST(CasReader, AFileFarPastTheLimitIsNotHeldWhole) {
    TempDir dir;
    Bytes file = chunk("FUJI", 0, text("LONG")) + chunk("baud", 600, {});
    const Bytes longest = filled(MAX_RECORD_DATA, 3);
    for (uint32_t i = 0; i < 500; ++i)
        file += chunk("data", i, longest);
    // Keeps the test meaningful if CAS_BUFFER_LIMIT is raised: a file that fits the buffer would
    // prove nothing.
    ASSERT_GT(file.size(), 3 * CAS_BUFFER_LIMIT);
    write_file(dir.path("long.cas"), file);
    const ReadBack back = read_from_file(dir.path("long.cas"));
    EXPECT_EQ(tape_count(*back.image), 128u);
    EXPECT_EQ(back.result.limit, LIMIT_DATA);
    EXPECT_EQ(back.result.records_not_read, 500u - 128u);
    // Reading goes on past the limit, since the 372 records not read are still counted, but that
    // must not make the image's storage grow.
    EXPECT_LE(back.image->arena.reserved, CAS_BUFFER_LIMIT);
}

// Another program cuts the file short after it was opened and its first bytes read: the read
// ends there, with the note of a file that ends inside a record.
TEST(CasReader, AFileCutShortWhileItIsReadEndsTheRead) {
    TempDir dir;
    const std::string path = dir.path("cut.cas");
    Bytes file = chunk("FUJI", 0, text("CUT")) + chunk("baud", 600, {});
    for (uint32_t i = 0; i < 100; ++i)
        file += chunk("data", i, filled(2048, i));
    write_file(path, file);
    InputFile input;
    ASSERT_EQ(open_input(input, path.c_str()), 0);
    // Done before the truncation, so that the source already holds bytes from the longer file when
    // it shrinks.
    ASSERT_EQ(source_look_ahead(*input.source, 8), 8u);
    // Inside the 61st record (chunk 63), 1000 of its bytes there.
    const size_t cut = 8 + 3 + 8 + 60 * (8 + 2048) + 8 + 1000;
    // The sum comes to 124387: 19 bytes of head chunks, 60 whole records of 2056 bytes with their
    // headers, then a header and 1000 data bytes.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    auto image = new_tape();
    const ReadResult result = read_cas(*image, *input.source);
    // The image is examined after the input is closed, so its records must not depend on the
    // source.
    close_input(input);
    ASSERT_EQ(tape_count(*image), 61u);
    expect_result(result, result_ended(63, 2048, 1000));
    // Seed 60 belongs to the 61st record, as the seeds count from 0; what the cut took from it
    // must be zeros.
    Bytes last = filled(2048, 60);
    std::fill(last.begin() + 1000, last.end(), 0);
    EXPECT_EQ(record_bytes(image->records.back()), last);
}

}  // namespace
