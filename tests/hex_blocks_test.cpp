// The hex reader and writer two ways, sixteen tokens a step and through the table loops: on
// any text they must read the same records and notes and write the same bytes.
#include "tape/hex_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_tapes.h"
#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/hex_file.h"
#include "tape/image_file.h"

namespace {

// The way a case asks for, put back as it was when the case ends.
class HexWay {
public:
    explicit HexWay(bool blocks) : was_(hex_simd()) { hex_set_simd(blocks); }
    ~HexWay() { hex_set_simd(was_); }
    HexWay(const HexWay&) = delete;
    HexWay& operator=(const HexWay&) = delete;

private:
    bool was_;
};

// Every field of a reader's result.
std::string describe(const ReadResult& r) {
    std::string s = "error " + std::to_string(r.error) + " cas " +
                    std::to_string(r.cas_by_content) + " skipped " +
                    std::to_string(r.skipped_total) + "/" + std::to_string(r.skipped_kinds) + "/" +
                    std::to_string(r.skipped_others);
    for (uint32_t k = 0; k < MAX_NOTED_CHUNK_TYPES; ++k) {
        const SkippedChunks& c = r.skipped[k];
        s += " [" + std::string(c.type, 4) + " " + std::to_string(c.count) + " " +
             std::to_string(c.first) + " " + std::to_string(c.last) + "]";
    }
    s += " limit " + std::to_string(r.limit) + " at " + std::to_string(r.limit_place) +
         " not read " + std::to_string(r.records_not_read);
    s += " cut " + std::to_string(r.records_cut) + " at " + std::to_string(r.first_cut_place) +
         " of " + std::to_string(r.first_cut_length);
    s += " ended " + std::to_string(r.ended_in_record) + " dropped " +
         std::to_string(r.ended_record_dropped) + " at " + std::to_string(r.ended_place) + " " +
         std::to_string(r.ended_got) + "/" + std::to_string(r.ended_length);
    s += " name " + std::to_string(r.name_length) + " stopped " + std::to_string(r.stopped_line);
    return s;
}

// Description, rate, and every record's gap, rate, status and bytes.
std::string describe(const TapeImage& image) {
    std::string s = std::string(image.name) + "|" + std::to_string(image.baud) + "|" +
                    std::to_string(image.data_size) + "\n";
    for (const TapeRecord& record : image.records) {
        s += std::to_string(record.gap) + " " + std::to_string(record.baud) + " " +
             std::to_string(record.status) + " " + std::to_string(record.length) + ":";
        for (uint32_t i = 0; i < record.length; ++i)
            s += hex_pair(record.data[i]);
        s += "\n";
    }
    return s;
}

struct ReadBack {
    std::string result;
    std::string image;
    std::string written;  // what the writer makes of the image read
};

std::string write_text(const TapeImage& image) {
    std::vector<uint8_t> memory(MAX_NAME + 2 + 32 * image.records.size() + 3 * image.data_size);
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, memory.data(), memory.size());
    write_hex(image, *sink);
    EXPECT_TRUE(sink_flush(*sink));
    return std::string(memory.begin(), memory.begin() + static_cast<long>(sink->written));
}

ReadBack finish(const TapeImage& image, const ReadResult& result) {
    EXPECT_TRUE(image_invariants_hold(image));
    return {describe(result), describe(image), write_text(image)};
}

// Read from a buffer of exactly the text's size, then written, all one way.
ReadBack read_and_write(const std::string& text, bool blocks) {
    HexWay way(blocks);
    auto image = new_tape();
    const ReadResult result = read_hex_exact(*image, text);
    return finish(*image, result);
}

ReadBack read_file_and_write(const std::string& path, bool blocks) {
    HexWay way(blocks);
    auto image = new_tape();
    const ReadResult result = read_hex(*image, path.c_str());
    return finish(*image, result);
}

void expect_same(const ReadBack& plain, const ReadBack& blocks) {
    EXPECT_EQ(plain.result, blocks.result);
    EXPECT_EQ(plain.image, blocks.image);
    EXPECT_EQ(plain.written, blocks.written);
}

// Both ways on one text; the plain one's reading, for a case that checks it further.
ReadBack expect_same_both_ways(const std::string& text) {
    const ReadBack plain = read_and_write(text, false);
    expect_same(plain, read_and_write(text, true));
    return plain;
}

// The characters where the reader's rules change: every kind of space, CR, 0x1A, the edges
// of the digits and letters, and bytes far from them.
const char EDGE_BYTES[] = " \t\n\v\f\r\x1a\x00\x08\x0e\x1f!+-/09:@AFG`afgzok\x7f\x80\xff";
const std::string EDGES(EDGE_BYTES, sizeof EDGE_BYTES - 1);

TEST(HexBlocks, TestsChooseTheWayAndTheTablesStayWhereTheProcessorLacksTheBlocks) {
    HexWay way(true);
    EXPECT_EQ(hex_simd(), hex_simd_available());
    EXPECT_FALSE(hex_set_simd(false));
    EXPECT_FALSE(hex_simd());
    EXPECT_EQ(hex_set_simd(true), hex_simd_available());
#if defined(__x86_64__)
    // Every x86-64 machine the tests run on has had SSSE3 since 2006; the tests must see it.
    EXPECT_TRUE(hex_simd_available());
#endif
}

TEST(HexBlocks, DecodeTakesWholePlainTokensOnly) {
    if (!hex_simd_available()) GTEST_SKIP() << "no SSSE3: the blocks are not built in";
    HexWay way(true);
    std::string sixteen;
    Bytes bytes;
    for (uint32_t k = 0; k < 16; ++k) {
        bytes.push_back(static_cast<uint8_t>(0x3c * k + 7));
        sixteen += " " + hex_pair(bytes.back());
    }
    const std::string lines = [&] {
        std::string s = sixteen;
        for (size_t j = 0; j < s.size(); j += 3)
            s[j] = '\n';
        return s;
    }();
    struct Row {
        const char* what;
        std::string text;
        uint32_t max, tokens;
        uint64_t line_feeds;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"sixteen tokens and a space", sixteen + " ", 16, 16, 0},
        {"the ending space is the next token's", sixteen + sixteen + " ", 32, 32, 0},
        {"room for fewer than a block", sixteen + " ", 15, 0, 0},
        {"room for one block of two", sixteen + sixteen + " ", 31, 16, 0},
        {"the text ends before the ending space", sixteen, 16, 0, 0},
        {"ended by CR", sixteen + "\r", 16, 15, 0},
        {"ended by a character", sixteen + "x", 16, 15, 0},
        {"ended by TAB", sixteen + "\t", 16, 16, 0},
        {"spaces that are line feeds", lines + "\n", 16, 16, 16},
        {"a line feed counts only in the tokens taken", lines.substr(0, 9) + "\r" + lines.substr(10) + " ", 16, 2, 2},
        {"a CR inside the sixth token", sixteen.substr(0, 16) + "\r" + sixteen.substr(17) + " ", 16, 5, 0},
        {"0x1A as the first character", " \x1a" + sixteen.substr(2) + " ", 16, 0, 0},
        {"two spaces", sixteen.substr(0, 7) + " " + sixteen.substr(8) + " ", 16, 2, 0},
        {"VT as a token's space", sixteen.substr(0, 45) + "\v" + sixteen.substr(46) + " ", 16, 16, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[row.text.size()]);
        std::copy(row.text.begin(), row.text.end(), exact.get());
        Bytes out(row.max, 0xee);
        uint64_t line_feeds = 0;
        const uint32_t tokens = hex_decode_tokens(exact.get(), exact.get() + row.text.size(),
                                                  out.data(), row.max, line_feeds);
        EXPECT_EQ(tokens, row.tokens);
        EXPECT_EQ(line_feeds, row.line_feeds);
        for (uint32_t k = 0; k < tokens; ++k)
            ASSERT_EQ(out[k], bytes[k % 16]) << k;
    }
}

TEST(HexBlocks, AnyCharacterAnywhereInABlockReadsAsTheTablesReadIt) {
    // Two blocks of tokens in one record, then a record after it: each byte of the first
    // block and its ending space in turn becomes each edge character.
    std::string tokens;
    for (uint32_t k = 0; k < 40; ++k)
        tokens += " " + hex_pair(static_cast<uint8_t>(k * 29 + 3));
    const std::string head = "T\r\n00250 40";
    const std::string tail = " 00 ok\r\n00300 1 cc 00 ok\r\nend\r\n";
    for (size_t at = 0; at < 3 * 16 + 1; ++at) {
        for (char c : EDGES) {
            std::string text = head + tokens + tail;
            text[head.size() + at] = c;
            SCOPED_TRACE("byte " + std::to_string(at) + " " + ::testing::PrintToString(c));
            expect_same_both_ways(text);
        }
    }
}

// Mutations that real edits and damage make: a byte changed, put in or taken out, a run
// doubled or lost, a line broken.
std::string mutate(std::string text, std::mt19937& random) {
    const uint32_t edits = 1 + random() % 6;
    for (uint32_t e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = random() % text.size();
        const char c = EDGES[random() % EDGES.size()];
        switch (random() % 6) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<long>(at), c);
                break;
            case 2:
                text.erase(at, 1);
                break;
            case 3:
                text.insert(at, text.substr(at, random() % 100));
                break;
            case 4:
                text.erase(at, random() % 100);
                break;
            default:
                text.insert(at, random() % 2 ? "\r\n" : "\n");
                break;
        }
    }
    return text;
}

std::unique_ptr<TapeImage> random_image(std::mt19937& random, uint32_t records, uint32_t longest) {
    auto image = new_tape("RANDOM TAPE");
    for (uint32_t r = 0; r < records; ++r) {
        Bytes bytes(random() % (longest + 1));
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        add_record(*image, bytes, random() % 40000);
    }
    return image;
}

TEST(HexBlocks, RandomAndMutatedDumpsReadAndWriteTheSameBothWays) {
    std::mt19937 random(20);
    for (int round = 0; round < 400; ++round) {
        auto image = random_image(random, 1 + random() % 6, round % 4 == 0 ? 700 : 90);
        std::string text;
        {
            HexWay way(false);
            text = write_text(*image);
        }
        if (round % 8 != 0) text = mutate(text, random);
        // Separators the writer never makes, everywhere in some dumps.
        if (round % 8 != 0 && round % 5 == 1) {
            const char space = " \t\n\v\f"[random() % 5];
            for (char& c : text)
                if (c == ' ' && random() % 3 == 0) c = space;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const ReadBack plain = expect_same_both_ways(text);
        if (round % 8 == 0) {
            // Unmutated, the dump reads back as the image it was written from.
            EXPECT_EQ(plain.written, text);
        }
    }
}

TEST(HexBlocks, DumpsReadFromFilesTheSameBothWays) {
    // Buffer refills fall inside blocks, tokens and CR LF pairs.
    std::mt19937 random(7);
    TempDir dir;
    for (int round = 0; round < 6; ++round) {
        auto image = random_image(random, 400, 2100);
        std::string text;
        {
            HexWay way(false);
            text = write_text(*image);
        }
        ASSERT_GT(text.size(), 10 * BYTE_BUFFER_SIZE);
        for (int m = 0; m < round * 20; ++m)
            text = mutate(text, random);
        const std::string path = dir.path("read" + std::to_string(round) + ".hex");
        write_file(path, text);
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same(read_file_and_write(path, false), read_file_and_write(path, true));
    }
}

TEST(HexBlocks, LineFeedsAmongTokensAreCountedBothWays) {
    // A record whose tokens stand one to a line, then more tokens than a record holds, the
    // rest passed over, with line feeds among them too; then a line that is no record.
    std::string text = "LINES\r\n00250 20";
    for (uint32_t k = 0; k < 20; ++k)
        text += "\n" + hex_pair(static_cast<uint8_t>(k));                // lines 3 to 22
    text += " 00 ok\r\n00250 " + std::to_string(MAX_RECORD_DATA + 100);  // line 23
    // 65 line feeds among the tokens kept, 10 among those passed over.
    for (uint32_t k = 0; k < MAX_RECORD_DATA + 100; ++k) {
        const bool feed = k % 1000 == 999 || (k >= MAX_RECORD_DATA && k % 10 == 0);
        text += (feed ? "\n" : " ") + std::string("5a");
    }
    text +=
        " 00 ok\r\n"            // line 98
        "00300 1 cc 00 ok\r\n"  // line 99
        "stop here\r\n";        // line 100
    for (bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "blocks" : "tables");
        HexWay way(blocks);
        auto image = new_tape();
        const ReadResult result = read_hex_exact(*image, text);
        ASSERT_EQ(tape_count(*image), 3u);
        EXPECT_EQ(image->records[0].length, 20u);
        EXPECT_EQ(image->records[0].data[19], 19);
        EXPECT_EQ(image->records[1].length, MAX_RECORD_DATA);
        EXPECT_EQ(result.records_cut, 1u);
        EXPECT_EQ(result.first_cut_place, 23u);
        EXPECT_EQ(result.stopped_line, 100u);
    }
}

TEST(HexBlocks, RecordsPastTheImageLimitArePassedOverAlikeBothWays) {
    // The record count fills with empty records; longer ones after them are only counted,
    // with line feeds and odd tokens among them, and then the reading stops at a bad line.
    std::string text = "FULL\n";
    for (uint32_t r = 0; r < MAX_RECORDS; ++r)
        text += "00250 0 00 ok\n";
    std::mt19937 random(3);
    for (uint32_t r = 0; r < 40; ++r) {
        const uint32_t length = random() % 300;
        text += "00250 " + std::to_string(length);
        for (uint32_t k = 0; k < length; ++k) {
            const uint32_t pick = random() % 50;
            text += pick == 0 ? "\n" : pick == 1 ? "\t" : " ";
            text += pick == 2 ? "abc" : pick == 3 ? "\r7" : hex_pair(static_cast<uint8_t>(k));
        }
        text += " 00 ok\n";
    }
    text += "end\n";
    const ReadBack plain = expect_same_both_ways(text);
    const size_t lines_before_end = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_NE(plain.result.find("not read 40 "), std::string::npos) << plain.result;
    EXPECT_EQ(plain.result.substr(plain.result.rfind(" stopped ")),
              " stopped " + std::to_string(lines_before_end));
}

TEST(HexBlocks, TheInputMayEndAnywhereInALastBlock) {
    // Exact buffers: a block must not look at the byte after the end (the sanitizers see it).
    std::string text = "T\n00250 40";
    for (uint32_t k = 0; k < 40; ++k)
        text += " " + hex_pair(static_cast<uint8_t>(k + 0x90));
    for (size_t cut = text.size() - 3 * 34; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        expect_same_both_ways(text.substr(0, cut));
    }
}

TEST(HexBlocks, WriterLaysOutLongRecordsByTheirBytesBothWays) {
    auto image = new_tape("W");
    Bytes bytes(35);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x0f * i + 0xa0);
    add_record(*image, bytes, 250);
    const std::string line =
        "00250 35 a0 af be cd dc eb fa 09 18 27 36 45 54 63 72 81 90 9f ae bd cc db ea f9 08 17 26 "
        "35 44 53 62 71 80 8f 9e 30 ok\r\n";
    for (bool blocks : {false, true}) {
        HexWay way(blocks);
        EXPECT_EQ(write_text(*image), "W\r\n" + line);
    }
    // Every byte value, at every place in a block.
    auto every = new_tape("EVERY");
    for (uint32_t shift = 0; shift < 16; ++shift) {
        Bytes all(256 + shift);
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<uint8_t>(i - shift);
        add_record(*every, all, shift);
    }
    std::string written[2];
    for (bool blocks : {false, true}) {
        HexWay way(blocks);
        written[blocks] = write_text(*every);
    }
    EXPECT_EQ(written[0], written[1]);
}

}  // namespace
