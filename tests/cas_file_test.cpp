#include "tape/cas_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/test_tapes.h"

namespace {

// One chunk: 4-byte type, 16-bit length and auxiliary value (little-endian), then data.
// A chunk as the tests here write it: type, auxiliary value, data.
BYTES chunk(const char* type, uint32_t aux, const BYTES& data) {
    return cas_chunk(type, data, aux);
}
BYTES text(const std::string& s) {
    return BYTES(s.begin(), s.end());
}
BYTES filled(size_t n, uint32_t seed) {
    BYTES bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}
BYTES operator+(BYTES a, const BYTES& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void read_bytes(CAS_FILE& image, const BYTES& bytes) {
    BYTE_SOURCE source;
    source_from_memory(source, bytes.data(), bytes.size());
    read_cas(image, source);
}

BYTES written_bytes(const CAS_FILE& image) {
    static uint8_t memory[4 << 20];
    BYTE_SINK sink;
    sink_to_memory(sink, memory, sizeof memory);
    write_cas(image, sink);
    EXPECT_TRUE(sink_flush(sink));
    return BYTES(memory, memory + sink.written);
}

struct EXPECTED_RECORD {
    uint32_t gap;
    BYTES data;
};
struct EXPECTED_IMAGE {
    std::string name;
    uint32_t baud;
    std::vector<EXPECTED_RECORD> records;
};

void expect_image(const CAS_FILE& image, const EXPECTED_IMAGE& expected) {
    EXPECT_TRUE(image_invariants_hold(image));
    EXPECT_EQ(std::string(image.name), expected.name);
    EXPECT_EQ(image.baud, expected.baud);
    ASSERT_EQ(image.count, expected.records.size());
    for (uint32_t i = 0; i < image.count; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(image.records[i].status, 0);
        EXPECT_EQ(image.records[i].gap, expected.records[i].gap);
        EXPECT_EQ(record_bytes(image.records[i]), expected.records[i].data);
    }
}

struct READER_ROW {
    const char* what;
    BYTES file;
    EXPECTED_IMAGE expected;
};

TEST(CasReader, Table) {
    const BYTES r1 = filled(132, 1), r2 = filled(5, 2), big = filled(3000, 3);
    const BYTES head = chunk("FUJI", 0, text("TAPE")) + chunk("baud", 1200, {});
    BYTES many = head;
    for (int i = 0; i < 513; ++i)
        many = many + chunk("data", static_cast<uint32_t>(i), r2);
    EXPECTED_IMAGE many_expected{"TAPE", 1200, {}};
    for (uint32_t i = 0; i < 512; ++i)
        many_expected.records.push_back({i, r2});
    BYTES name300(300);
    for (size_t i = 0; i < name300.size(); ++i)
        name300[i] = static_cast<uint8_t>('A' + i % 26);

    const std::vector<READER_ROW> rows = {
        {"as the writer makes it",
         head + chunk("data", 250, r1) + chunk("data", 3000, r2),
         {"TAPE", 1200, {{250, r1}, {3000, r2}}}},
        {"empty file", {}, {"", 600, {}}},
        {"first byte not F",
         chunk("GUJI", 0, text("TAPE")) + chunk("baud", 1200, {}),
         {"", 600, {}}},
        {"valid chunks but no FUJI first",
         chunk("baud", 1200, {}) + chunk("data", 250, r1),
         {"", 600, {}}},
        {"513 data chunks", many, many_expected},
        {"FUJI of 300 bytes",
         chunk("FUJI", 0, name300) + chunk("baud", 600, {}) + chunk("data", 7, r2),
         {std::string(name300.begin(), name300.begin() + 255), 600, {{7, r2}}}},
        {"baud chunk with data",
         chunk("FUJI", 0, text("T")) + chunk("baud", 300, text("xyz")) + chunk("data", 9, r2),
         {"T", 300, {{9, r2}}}},
        {"only the first baud chunk counts",
         head + chunk("baud", 2400, {}) + chunk("data", 1, r2),
         {"TAPE", 1200, {{1, r2}}}},
        {"no baud chunk",
         chunk("FUJI", 0, text("T")) + chunk("data", 1, r2),
         {"T", 600, {{1, r2}}}},
        {"chunks between data chunks",
         head + chunk("data", 1, r1) + chunk("fsk ", 0, filled(6, 9)) + chunk("fsk ", 5704, {}) +
             chunk("FUJI", 0, text("AGAIN")) + chunk("data", 2, r2),
         {"TAPE", 1200, {{1, r1}, {2, r2}}}},
        {"data chunk of 3000 bytes",
         head + chunk("data", 4, big) + chunk("data", 5, r2),
         {"TAPE", 1200, {{4, BYTES(big.begin(), big.begin() + 2048)}, {5, r2}}}},
        {"data chunk of length 0",
         head + chunk("data", 6, {}) + chunk("data", 8, r2),
         {"TAPE", 1200, {{6, {}}, {8, r2}}}},
        {"type letters after the first are not checked",
         head + chunk("dXYZ", 3, r2),
         {"TAPE", 1200, {{3, r2}}}},
        {"last data byte is d",
         head + chunk("data", 3, text("abcd")),
         {"TAPE", 1200, {{3, text("abcd")}}}},
        {"aux and length high bytes",
         head + chunk("data", 65535, r2),
         {"TAPE", 1200, {{65535, r2}}}},
    };
    for (const READER_ROW& row : rows) {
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
    const BYTES r1 = filled(132, 1), r2 = filled(5, 2);
    const BYTES fuji = chunk("FUJI", 0, text("NAME")), baud = chunk("baud", 1200, {});
    const BYTES d1 = chunk("data", 250, r1), d0 = chunk("data", 77, {}),
                d2 = chunk("data", 3000, r2);
    const BYTES file = fuji + baud + d1 + d0 + d2;
    const size_t baud_at = fuji.size(), d1_at = baud_at + baud.size(), d0_at = d1_at + d1.size(),
                 d2_at = d0_at + d0.size();

    auto padded = [](const BYTES& data, size_t have) {
        BYTES bytes(data.size(), 0);
        std::copy(data.begin(), data.begin() + static_cast<long>(have), bytes.begin());
        return bytes;
    };
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE("prefix of " + std::to_string(cut) + " bytes");
        EXPECTED_IMAGE expected{"", 600, {}};
        if (cut >= 8) expected.name = std::string("NAME").substr(0, cut - 8);
        if (cut >= d1_at) expected.baud = 1200;
        if (cut > d1_at + 8)
            expected.records.push_back({250, padded(r1, std::min(cut - d1_at - 8, r1.size()))});
        if (cut >= d0_at + 8) expected.records.push_back({77, {}});
        if (cut > d2_at + 8)
            expected.records.push_back({3000, padded(r2, std::min(cut - d2_at - 8, r2.size()))});

        auto image = new_tape();
        read_bytes(*image, BYTES(file.begin(), file.begin() + static_cast<long>(cut)));
        expect_image(*image, expected);
    }
}

TEST(CasReader, RandomBytesKeepTheInvariants) {
    std::mt19937 random(7);
    auto image = new_tape();
    for (int trial = 0; trial < 300; ++trial) {
        BYTES bytes(random() % 6000);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        // Most random files stop at the first byte; give many a plausible start.
        if (trial % 2 == 0 && !bytes.empty()) bytes[0] = 'F';
        for (size_t i = 8; trial % 4 == 0 && i + 8 < bytes.size(); i += 1 + random() % 300)
            bytes[i] = 'd';
        tape_init(*image);
        read_bytes(*image, bytes);
        ASSERT_TRUE(image_invariants_hold(*image)) << "trial " << trial;
    }
}

TEST(CasWriter, EmptyImageIsTheTwoHeadChunks) {
    auto image = new_tape("AB");
    image->baud = 0x1234;
    const BYTES expected = {'F', 'U', 'J', 'I', 2,   0, 0, 0,    'A',
                            'B', 'b', 'a', 'u', 'd', 0, 0, 0x34, 0x12};
    EXPECT_EQ(written_bytes(*image), expected);
}

TEST(CasWriter, RecordChunksAndLongGaps) {
    auto image = new_tape("");
    add_record(*image, {1, 2, 3}, 0x0102);
    add_record(*image, {}, 65536);
    add_record(*image, {9}, 70000);
    const BYTES expected = chunk("FUJI", 0, {}) + chunk("baud", 600, {}) +
                           chunk("data", 0x0102, {1, 2, 3}) + chunk("data", 65535, {}) +
                           chunk("data", 65535, {9});
    EXPECT_EQ(written_bytes(*image), expected);
}

TEST(CasRoundTrip, KeepsEverythingTheFormatHolds) {
    std::mt19937 random(11);
    auto image = new_tape(std::string(255, 'x').c_str());
    image->name[0] = 'D';
    image->baud = 70000;  // only the low 16 bits are stored
    const uint32_t lengths[] = {0, 1, 2, 131, 132, 133, 2047, 2048};
    const uint32_t gaps[] = {0, 1, 250, 3000, 20000, 65535};
    for (uint32_t i = 0; i < 40; ++i) {
        BYTES bytes(lengths[i % 8]);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        add_record(*image, bytes, gaps[i % 6]);
    }
    const BYTES file = written_bytes(*image);
    auto back = new_tape();
    read_bytes(*back, file);
    EXPECT_STREQ(back->name, image->name);
    EXPECT_EQ(back->baud, 70000u & 0xFFFF);
    ASSERT_EQ(back->count, image->count);
    for (uint32_t i = 0; i < image->count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->records[i].gap, image->records[i].gap);
        EXPECT_EQ(record_bytes(back->records[i]), record_bytes(image->records[i]));
    }
    EXPECT_TRUE(image_invariants_hold(*back));
}

TEST(CasFile, ByNameReportsAFileThatCannotBeOpened) {
    TEMP_DIR dir;
    auto image = new_tape();
    EXPECT_NE(read_cas(*image, dir.path("missing.cas").c_str()), 0);
    EXPECT_EQ(image->count, 0u);
    EXPECT_NE(read_cas(*image, dir.dir().c_str()), 0);  // a folder opens but cannot be read
    EXPECT_TRUE(image_invariants_hold(*image));
    add_record(*image, {1, 2}, 5);
    ASSERT_EQ(write_cas(*image, dir.path("t.cas").c_str()), 0);
    auto back = new_tape();
    EXPECT_EQ(read_cas(*back, dir.path("t.cas").c_str()), 0);
    EXPECT_EQ(back->count, 1u);
}

}  // namespace
