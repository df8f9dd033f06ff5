// The cursors every reader and writer goes through: they must give every byte once, never
// one past the end, and say exactly when a sink is full.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "support/test_tapes.h"
#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/hex_file.h"

namespace {

// Verdicts are read after sink_flush, because bytes put earlier may still wait in the sink's own
// buffer. The sizes sit on both sides of a full buffer: 3 * BYTE_BUFFER_SIZE bytes fit a memory of
// that size and must fail with ENOSPC when it is one byte smaller.
TEST(ByteSink, AMemorySinkIsFullOnlyWhenTheBytesDoNotFit) {
    struct Row {
        size_t bytes, capacity;
        bool fits;
    } rows[] = {
        {0, 0, true},
        {10, 10, true},
        {10, 9, false},
        {BYTE_BUFFER_SIZE, BYTE_BUFFER_SIZE, true},  // one whole buffer, flushed once
        {BYTE_BUFFER_SIZE + 1, BYTE_BUFFER_SIZE + 1, true},
        {3 * BYTE_BUFFER_SIZE, 3 * BYTE_BUFFER_SIZE, true},
        {3 * BYTE_BUFFER_SIZE, 3 * BYTE_BUFFER_SIZE - 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes) + " bytes into " + std::to_string(row.capacity));
        // Sized to the capacity exactly, so that a sink writing one byte too many leaves the
        // allocation and the sanitizers see it.
        std::vector<uint8_t> memory(row.capacity);
        std::unique_ptr<ByteSink> sink(new ByteSink);
        sink_to_memory(*sink, memory.data(), memory.size());
        for (size_t i = 0; i < row.bytes; ++i)
            sink_put(*sink, static_cast<uint8_t>(i));
        EXPECT_EQ(sink_flush(*sink), row.fits);
        EXPECT_EQ(sink->error, row.fits ? 0 : ENOSPC);
        // After a failure only the error is fixed; how many bytes arrived before it is left open.
        if (!row.fits) continue;
        EXPECT_EQ(sink->written, row.bytes);
        for (size_t i = 0; i < row.bytes; ++i)
            ASSERT_EQ(memory[i], static_cast<uint8_t>(i)) << i;
    }
}

TEST(ByteSource, LookAheadKeepsTheBytesForTheReader) {
    TempDir dir;
    Bytes bytes(3 * BYTE_BUFFER_SIZE + 5);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    const std::string path = dir.path("bytes");
    write_file(path, bytes);
    // BYTE_BUFFER_SIZE - 3 puts 3 of the 8 bytes before a buffer's edge and 5 after it, yet they
    // must lie in one piece at pos. bytes.size() - 2 leaves only 2 bytes, so the look ahead must
    // answer 2.
    for (size_t skipped : {size_t{0}, size_t{1}, BYTE_BUFFER_SIZE - 3, bytes.size() - 2}) {
        SCOPED_TRACE(skipped);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::unique_ptr<ByteSource> source(new ByteSource);
        source_from_file(*source, file);
        ASSERT_EQ(source_skip(*source, skipped), skipped);
        const size_t wanted = bytes.size() - skipped < 8 ? bytes.size() - skipped : 8;
        ASSERT_EQ(source_look_ahead(*source, 8), wanted);
        EXPECT_EQ(Bytes(source->pos, source->pos + wanted),
                  Bytes(bytes.begin() + static_cast<long>(skipped),
                        bytes.begin() + static_cast<long>(skipped + wanted)));
        // Read from the same place as the look ahead: had that moved pos, the first bytes would be
        // lacking here.
        Bytes rest(bytes.size() - skipped);
        EXPECT_EQ(source_read(*source, rest.data(), rest.size()), rest.size());
        EXPECT_EQ(rest, Bytes(bytes.begin() + static_cast<long>(skipped), bytes.end()));
        std::fclose(file);
    }
}

// A look ahead reads what it needs, a read step at least, not a whole buffer.
TEST(ByteSource, ALookAheadReadsLittleMoreThanItNeeds) {
    TempDir dir;
    const std::string path = dir.path("bytes");
    write_file(path, Bytes(BYTE_BUFFER_SIZE, 7));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_file(*source, file);
    // The rows share one source and take nothing from it, so what is held adds up and their order
    // matters. The second row finds one step held, lacks 1 byte and reads a whole step more. The
    // third finds two, lacks 3 * LOOK_AHEAD_READ + 3 and reads just that.
    struct Row {
        size_t wanted, held;
    };
    // clang-format off
    const Row rows[] = {
        {8,                       LOOK_AHEAD_READ},
        {LOOK_AHEAD_READ + 1,     2 * LOOK_AHEAD_READ},
        {5 * LOOK_AHEAD_READ + 3, 5 * LOOK_AHEAD_READ + 3},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        EXPECT_EQ(source_look_ahead(*source, row.wanted), row.wanted);
        EXPECT_EQ(static_cast<size_t>(source->end - source->pos), row.held);
    }
    std::fclose(file);
}

// The hex reader's fast path takes tokens three bytes at a time; wherever the input ends
// among them it must not look past the end (the sanitizers see it: the buffer is exact).
TEST(ByteSource, TheHexReaderStopsAtTheEndOfItsInputWhereverItFalls) {
    for (uint32_t tokens = 0; tokens < 8; ++tokens) {
        for (const char* tail : {"", " ", "  ", " 0", " 00", " 00 ", " 00 o", " 00 ok", "\r\n"}) {
            // The number after 00250 is one more than the tokens the loop adds, so the tail starts
            // while a byte is still due; " 00" supplies it, " 0" breaks off inside it.
            std::string text = "T\n00250 " + std::to_string(tokens + 1);
            for (uint32_t i = 0; i < tokens; ++i)
                text += " a" + std::to_string(i % 10);
            text += tail;
            SCOPED_TRACE(::testing::PrintToString(text));
            // Reading from the string itself would hide an overrun by one, since a std::string
            // keeps a zero byte after its last character.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[text.size()]);
            std::copy(text.begin(), text.end(), exact.get());
            std::unique_ptr<ByteSource> source(new ByteSource);
            source_from_memory(*source, exact.get(), text.size());
            auto image = new_tape();
            read_hex(*image, *source);
            EXPECT_TRUE(image_invariants_hold(*image));
        }
    }
}

}  // namespace
