// The decoder on recordings made for each rule: records longer than a standard block with its
// control byte, syncs with no byte after them, bytes whose framing fails, spikes and pauses
// before start bits, the slicer's hysteresis, and every rate a tape deck carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "audio/audio_reader.h"
#include "audio/fsk_decoder.h"
#include "channel.h"
#include "support/audio_tapes.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

namespace {

constexpr double BIT = 1.0 / 600;

RecordingRead read_bytes(const Bytes& wav) {
    return read_recording_bytes(wav.data(), wav.size());
}

TEST(AudioDecoder, AStandardControlByteDoesNotCutALongerRecord) {
    const Bytes s1 = standard_block(1), s2 = standard_block(2);
    const Bytes fc147 = sealed_record(5, 147, 0xFC), fa150 = sealed_record(6, 150, 0xFA);
    const Bytes fe140 = sealed_record(7, 140, 0xFE), bad147 = sealed_bytes(fc147, false);
    const Bytes other147 = sealed_record(8, 147, 0x00);
    // Damaged in a byte, not in its checksum (a checksum turned over makes the bytes and it sum
    // to nothing, and the block and the next would check out as one).
    Bytes bad_s1 = s1;
    bad_s1[50] ^= 0x10;
    // The longer records must not end a block by chance.
    for (const Bytes* r : {&fc147, &fa150, &fe140, &bad147})
        ASSERT_FALSE(standard_checksum_ok(r->data(), STD_RECORD_LENGTH));
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        std::vector<uint32_t> gaps;
        std::vector<Bytes> expected;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"147 bytes with control byte fc between standard blocks", {s1, fc147, s2}, {500, 250, 250}, {s1, fc147, s2}},
        {"150 bytes with fa and 140 with fe", {fa150, fe140}, {500, 250}, {fa150, fe140}},
        {"two blocks with no gap between them stay two", {s1, s2}, {500, 0}, {s1, s2}},
        {"a longer record whose checksum fails is kept whole", {s1, bad147, s2}, {500, 250, 250}, {s1, bad147, s2}},
        {"a damaged block with a record of another kind right after it: both", {bad_s1, other147}, {500, 0}, {bad_s1, other147}},
        {"a damaged block with another right after it: both", {bad_s1, s2}, {500, 0}, {bad_s1, s2}},
        {"a block whose bytes sum to nothing with another right after it: both", {standard_block(1, false), s2}, {500, 0}, {standard_block(1, false), s2}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<AudioRecordView> views =
            views_of(row.records, row.gaps, std::vector<uint32_t>(row.records.size(), 600));
        const RecordingRead read = read_bytes(recording_bytes(views));
        ASSERT_EQ(read.records.size(), row.expected.size());
        for (size_t i = 0; i < row.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read.records[i].bytes, row.expected[i]);
            EXPECT_EQ(read.records[i].framing_errors, 0u);
        }
    }
}

TEST(AudioDecoder, BytesAfterADamagedBlockThatFailTheirFramingAreNotAPartOfIt) {
    // A block damaged in a byte, and right after it bytes with no stop bit: read on into, and
    // cut off again, where half of them or more failed. One framed cleanly of two goes on.
    Bytes block = standard_block(1);
    block[50] ^= 0x10;
    struct Row {
        const char* what;
        uint32_t unstopped;  // of the two bytes after it
        size_t length;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"both failed", 2, STD_RECORD_LENGTH},
        {"one failed", 1, STD_RECORD_LENGTH + 2},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TonePieces pieces;
        add_mark(pieces, 0.5);
        add_bytes(pieces, block, 600);
        for (uint32_t k = 0; k < 2; ++k) {
            TonePieces byte;
            add_bytes(byte, {0x3c}, 600);
            if (k < row.unstopped) byte[9] = {BIT, 0, 1};
            pieces.insert(pieces.end(), byte.begin(), byte.end());
        }
        add_mark(pieces, 0.5);
        const RecordingRead read = read_bytes(tone_recording(pieces));
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.records[0].bytes.size(), row.length);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), read.records[0].bytes.begin()));
    }
}

TEST(AudioDecoder, ASyncWithNoByteAfterItIsNoRecord) {
    const Bytes block = standard_block(3);
    TonePieces then_a_block, at_the_end;
    add_mark(then_a_block, 0.5);
    add_bytes(then_a_block, {0x55, 0x55}, 600);
    add_mark(then_a_block, 1.0);
    add_bytes(then_a_block, block, 600);
    add_mark(then_a_block, 0.5);
    add_mark(at_the_end, 0.5);
    add_bytes(at_the_end, {0x55, 0x55}, 600);
    struct Row {
        const char* what;
        const TonePieces* pieces;
        size_t records;
    };
    const std::vector<Row> rows = {
        {"mark after the sync, then a block", &then_a_block, 1},
        {"the recording ends after the sync", &at_the_end, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RecordingRead read = read_bytes(tone_recording(*row.pieces));
        ASSERT_EQ(read.records.size(), row.records);
        if (row.records) {
            EXPECT_EQ(read.records[0].bytes, block);
        }
        EXPECT_EQ(read.fragments, 1u);
    }
}

// A standard block played tone by tone, with the byte at `at` changed by `change`.
TonePieces block_with(const Bytes& block, size_t at, void (*change)(TonePieces&)) {
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at)), 600);
    TonePieces byte;
    add_bytes(byte, {block[at]}, 600);
    change(byte);
    pieces.insert(pieces.end(), byte.begin(), byte.end());
    add_bytes(pieces, Bytes(block.begin() + static_cast<std::ptrdiff_t>(at) + 1, block.end()), 600);
    add_mark(pieces, 0.5);
    return pieces;
}

TEST(AudioDecoder, BytesWhoseFramingFailsAreCounted) {
    Bytes block = standard_block(4);
    block[40] |= 1;  // data bit 0 is mark, so a start bit cut short has no space after it
    block = sealed_bytes(block);
    struct Row {
        const char* what;
        void (*change)(TonePieces&);
        bool bytes_right;
        uint32_t least, most;  // framing errors
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"nothing changed", [](TonePieces&) {}, true, 0, 0},
        {"no stop bit", [](TonePieces& b) { b[9] = {BIT, 0, 1}; }, true, 1, 1},
        {"a start bit cut short", [](TonePieces& b) { b[0] = {0.55 * BIT, 0, 1}; b.insert(b.begin() + 1, {0.45 * BIT, 1, 0}); }, true, 1, 1},
        {"the byte lost in a dropout", [](TonePieces& b) { b.assign(1, {BITS_PER_BYTE * BIT, 0, 0}); }, false, 1, 3},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RecordingRead read = read_bytes(tone_recording(block_with(block, 40, row.change)));
        ASSERT_EQ(read.records.size(), 1u);
        const DecodedRecord& record = read.records[0];
        EXPECT_EQ(record.bytes.size(), STD_RECORD_LENGTH);
        if (row.bytes_right) {
            EXPECT_EQ(record.bytes, block);
        }
        EXPECT_GE(record.framing_errors, row.least);
        EXPECT_LE(record.framing_errors, row.most);
        EXPECT_EQ(read.framing_errors, record.framing_errors);
        EXPECT_EQ(read.good_records[0], row.least == 0 ? 1u : 0u);
    }
}

// In a dropout the clock runs on over what little signal is left; bytes read there fail their
// framing even when their start and stop bits seem right, as two whose errors cancel in the
// checksum would otherwise pass.
TEST(AudioDecoder, BytesReadThroughADropoutFailTheirFraming) {
    const Bytes block = standard_block(12);
    size_t at = 10;
    while (block[at] < 0x10 || block[at + 1] > 0xEF)
        ++at;
    Bytes faint = block;
    faint[at] -= 0x10;
    faint[at + 1] += 0x10;
    ASSERT_TRUE(standard_checksum_ok(faint.data(), faint.size()));
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at)), 600);
    TonePieces gone;
    add_bytes(gone, {faint[at], faint[at + 1]}, 600);
    for (TonePiece& piece : gone) {
        piece.mark *= 0.03;
        piece.space *= 0.03;
    }
    pieces.insert(pieces.end(), gone.begin(), gone.end());
    add_bytes(pieces, Bytes(block.begin() + static_cast<std::ptrdiff_t>(at) + 2, block.end()), 600);
    add_mark(pieces, 0.5);
    const RecordingRead read = read_bytes(tone_recording(pieces));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].bytes.size(), STD_RECORD_LENGTH);
    EXPECT_GE(read.records[0].framing_errors, 2u);
    EXPECT_EQ(read.good_records[0], 0u);
}

// A record that fades as it plays (to a fifth of its level, 14 dB) is read whole, and not taken
// for a dropout: what a bit's power should be follows the record.
TEST(AudioDecoder, ARecordThatFadesIsNoDropout) {
    const Bytes block = standard_block(13);
    TonePieces bytes;
    add_bytes(bytes, block, 600);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const double level = 1 - 0.8 * static_cast<double>(i) / bytes.size();
        bytes[i].mark *= level;
        bytes[i].space *= level;
    }
    TonePieces pieces;
    add_mark(pieces, 0.5);
    pieces.insert(pieces.end(), bytes.begin(), bytes.end());
    pieces.push_back({0.5, 0.2, 0});
    const RecordingRead read = read_bytes(tone_recording(pieces));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].bytes, block);
    EXPECT_EQ(read.records[0].framing_errors, 0u);
}

// An ordinary record's clock runs through a dropout only so far: after a record that silence
// follows, the record ends where its bytes did, and the next one is a record of its own.
TEST(AudioDecoder, AnOrdinaryRecordDoesNotRunOnThroughSilence) {
    const Bytes record = sealed_record(14, 40, 0x33), block = standard_block(15);
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, record, 600);
    pieces.push_back({0.5, 0, 0});
    add_mark(pieces, 0.3);
    add_bytes(pieces, block, 600);
    add_mark(pieces, 0.5);
    const RecordingRead read = read_bytes(tone_recording(pieces));
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].bytes, record);
    EXPECT_EQ(read.records[0].framing_errors, 0u);
    EXPECT_EQ(read.records[1].bytes, block);
}

// Between two bytes of an ordinary record the line may rest at mark a while: a start bit two and
// a half bits late is still its next byte's (a clear one after clear mark, looked for up to two
// bits on), one three bits late ends the record there.
TEST(AudioDecoder, AnOrdinaryRecordReadsThroughAShortPauseBetweenBytes) {
    const Bytes record = sealed_record(9, 20, 0x33);
    struct Row {
        double pause;  // bits of mark after the 6th byte
        size_t first_length;
    };
    const std::vector<Row> rows = {{0, 20}, {1.5, 20}, {2.1, 20}, {2.5, 20}, {3.0, 6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pause);
        TonePieces pieces;
        add_mark(pieces, 0.5);
        add_bytes(pieces, Bytes(record.begin(), record.begin() + 6), 600);
        if (row.pause > 0) pieces.push_back({row.pause * BIT, 1, 0});
        add_bytes(pieces, Bytes(record.begin() + 6, record.end()), 600);
        add_mark(pieces, 0.5);
        const RecordingRead read = read_bytes(tone_recording(pieces));
        ASSERT_GE(read.records.size(), 1u);
        EXPECT_EQ(read.records[0].bytes.size(), row.first_length);
        if (row.first_length == record.size()) {
            EXPECT_EQ(read.records[0].bytes, record);
        }
    }
}

// A byte with clear data bits whose start bit is made of the given pieces and whose stop bit is
// the given one: framing the writer does not make.
void add_byte_framed(TonePieces& pieces, const TonePieces& start, uint8_t byte,
                     const TonePiece& stop) {
    pieces.insert(pieces.end(), start.begin(), start.end());
    for (uint32_t k = 0; k < 8; ++k) {
        const bool one = (byte >> k & 1) != 0;
        pieces.push_back({BIT, one ? 1.0 : 0.0, one ? 0.0 : 1.0});
    }
    pieces.push_back(stop);
}

// A byte framed on a faint start bit: space a little stronger than mark over the start bit, as
// noise leaves it where the clock looks for the next start bit.
void add_faint_start_byte(TonePieces& pieces, uint8_t byte) {
    add_byte_framed(pieces, {{BIT, 0.85, 1}}, byte, {BIT, 1, 0});
}

// After a record's last byte the gap's mark tone follows; where noise dips it towards space as
// the clock looks for the next start bit, the decoder frames a byte on it, all mark (ff), that
// fails. That byte is no byte of the tape, and the record ends before it. A byte on a faint
// start bit that is not all mark, a clear ff, and a standard block's 132nd byte are kept.
TEST(AudioDecoder, AByteOfTheGapsToneAfterARecordIsNoByte) {
    const Bytes record = sealed_record(9, 20, 0x33);
    // A standard block whose checksum is ff.
    Bytes block = standard_block(4);
    for (int v = 0; v < 256 && sealed_bytes(block).back() != 0xFF; ++v)
        block[3] = static_cast<uint8_t>(v);
    block = sealed_bytes(block);
    ASSERT_EQ(block.back(), 0xFF);
    struct Row {
        const char* what;
        Bytes clear;  // bytes with clear start bits
        int faint;    // then a byte on a faint start bit, or -1 for none
        Bytes after;  // and clear ones after it
        Bytes kept;
        uint16_t framing_errors;
        bool damaged;  // and so keeps soft values, one for each of its bits
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a faint ff after the last byte", record, 0xFF, {}, record, 0, false},
        {"a faint byte not all mark", record, 0x0F, {}, record + Bytes{0x0F}, 1, true},
        {"a clear ff", record + Bytes{0xFF}, -1, {}, record + Bytes{0xFF}, 0, true},
        {"a clear ff after a faint byte", record, 0x0F, {0xFF}, record + Bytes{0x0F, 0xFF}, 1, true},
        {"a standard block's checksum", Bytes(block.begin(), block.end() - 1), 0xFF, {}, block, 1, true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TonePieces pieces;
        add_mark(pieces, 0.5);
        add_bytes(pieces, row.clear, 600);
        if (row.faint >= 0) add_faint_start_byte(pieces, static_cast<uint8_t>(row.faint));
        add_bytes(pieces, row.after, 600);
        add_mark(pieces, 0.5);
        const RecordingRead read = read_bytes(tone_recording(pieces));
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.records[0].bytes, row.kept);
        EXPECT_EQ(read.records[0].framing_errors, row.framing_errors);
        EXPECT_EQ(read.records[0].soft.size(),
                  row.damaged ? row.kept.size() * SOFT_BITS_PER_BYTE : 0);
    }
    // A record cut at the limit of a record's bytes ends where the limit does, not at the gap: a
    // faint ff last of what it keeps is kept.
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, record, 600);
    add_faint_start_byte(pieces, 0xFF);
    add_bytes(pieces, {0x12, 0x34}, 600);
    add_mark(pieces, 0.5);
    const Bytes wav = tone_recording(pieces);
    const DecodeLimits limits{MAX_RECORDS, 21, MAX_IMAGE_DATA};
    const RecordingRead cut = read_recording_bytes(wav.data(), wav.size(), limits);
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.records[0].bytes, record + Bytes{0xFF});
}

// Between two bytes of an ordinary record, a weak spike of space (as long as a start bit cut
// short) half a bit before the start bit: the frame stays on the start bit.
TEST(AudioDecoder, AWeakSpikeBeforeAStartBitDoesNotMoveTheFrame) {
    const Bytes record = sealed_record(7, 20, 0x33);
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, Bytes(record.begin(), record.begin() + 6), 600);
    pieces.push_back({0.55 * BIT, 0, 1});
    pieces.push_back({0.5 * BIT, 1, 0.1});
    add_bytes(pieces, Bytes(record.begin() + 6, record.end()), 600);
    add_mark(pieces, 0.5);
    const RecordingRead read = read_bytes(tone_recording(pieces));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].bytes, record);
    EXPECT_EQ(read.records[0].framing_errors, 0u);
}

// A start bit whose second half noise turned towards mark is weak, and the clear change to space
// a bit later, at its byte's first data bit (a zero), looks like a start bit come late. Framed
// from there the byte's stop bit and the next start bit would not fit the line: the weak start bit
// frames it (failed), and the record's bytes stay where they are.
TEST(AudioDecoder, AWeakStartBitIsNotPassedOverForADataBitThatLooksLikeOne) {
    const Bytes record = sealed_record(7, 20, 0x33);
    ASSERT_EQ(record[7] & 1, 0);
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, Bytes(record.begin(), record.begin() + 7), 600);
    add_byte_framed(pieces, {{0.5 * BIT, 0, 1}, {0.5 * BIT, 1, 0.1}}, record[7], {BIT, 1, 0});
    add_bytes(pieces, Bytes(record.begin() + 8, record.end()), 600);
    add_mark(pieces, 0.5);
    const RecordingRead read = read_bytes(tone_recording(pieces));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].bytes, record);
    EXPECT_EQ(read.records[0].framing_errors, 1u);
}

// Where the line rests at mark where the start bit was expected, a pause between bytes, there is
// no start bit there to frame the byte from: the late one is taken however its byte fits. Here
// the byte after a pause of two bits has its stop bit heard as space, while from where the clock
// expected it its 7th and 8th bits (a one and a zero) would fit as a stop and a start bit.
TEST(AudioDecoder, AfterAPauseTheLateStartBitIsTakenHoweverItsByteFits) {
    const Bytes record = sealed_record(7, 20, 0x33);
    ASSERT_EQ(record[6] & 0xC0, 0x40);
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, Bytes(record.begin(), record.begin() + 6), 600);
    pieces.push_back({2 * BIT, 1, 0});
    add_byte_framed(pieces, {{BIT, 0, 1}}, record[6],
                    {BIT, 0.5, 1});  // its stop bit heard as space
    add_bytes(pieces, Bytes(record.begin() + 7, record.end()), 600);
    add_mark(pieces, 0.5);
    const RecordingRead read = read_bytes(tone_recording(pieces));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].bytes, record);
    EXPECT_EQ(read.records[0].framing_errors, 1u);
}

// Off speed, each detector hears something of the other tone; in noise the sliced line then
// wavers about its crossing point, and without the slicer's hysteresis that cuts sync bytes
// into many edges: three of these ten records are lost.
TEST(AudioDecoder, TheHysteresisKeepsSyncsWholeOffSpeedInNoise) {
    const ExampleTape tape = example_tape(300, 300);
    const std::vector<AudioRecordView> views(tape.views.begin(), tape.views.begin() + 10);
    ChannelOptions options;
    options.seed = 3;
    options.speed = 1.08;
    options.noise = true;
    options.snr_db = -1;
    TempDir dir;
    const std::string path = dir.path("fast.wav");
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    ASSERT_EQ(read.records.size(), views.size());
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(read.records[i].bytes, Bytes(views[i].data, views[i].data + views[i].length));
}

// Noise spikes flip the sliced line for a moment; such a flip undone at once is dropped, or it
// cuts a sync into more edges: here one of these ten records, 8% slow at 3 dB, would be lost.
TEST(AudioDecoder, AFlipUndoneAtOnceIsNoEdge) {
    const ExampleTape tape = example_tape(300, 300);
    const std::vector<AudioRecordView> views(tape.views.begin(), tape.views.begin() + 10);
    ChannelOptions options;
    options.seed = 2;
    options.speed = 0.92;
    options.noise = true;
    options.snr_db = 3;
    TempDir dir;
    const std::string path = dir.path("slow.wav");
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    ASSERT_EQ(read.records.size(), views.size());
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(read.records[i].bytes, Bytes(views[i].data, views[i].data + views[i].length));
}

// The first ten records of the example tape at -4.5 dB SNR, under seed's noise, read back.
RecordingRead read_in_deep_noise(const std::vector<AudioRecordView>& views, uint32_t seed) {
    ChannelOptions options;
    options.seed = seed;
    options.noise = true;
    options.snr_db = -4.5;
    TempDir dir;
    const std::string path = dir.path("deep.wav");
    EXPECT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    return read_recording_file(path.c_str());
}

// Whether a read holds a record for each view, of its length (deep in noise, not its bytes).
testing::AssertionResult every_record_found(const RecordingRead& read,
                                            const std::vector<AudioRecordView>& views) {
    if (read.records.size() != views.size()) {
        return testing::AssertionFailure() << read.records.size() << " records";
    }
    for (size_t i = 0; i < views.size(); ++i) {
        if (read.records[i].bytes.size() != views[i].length) {
            return testing::AssertionFailure()
                   << "record " << i << " of " << read.records[i].bytes.size() << " bytes";
        }
    }
    return testing::AssertionSuccess();
}

// Deep in noise the sliced lines waver about their crossing points and cut a sync into more
// edges than its twenty bits, though each bit reads right over its own length: of these ten
// records, two or three would be lost with each seed. Looked for bit by bit at the last sync's
// bit length, each is read.
TEST(AudioDecoder, ASyncCutIntoMoreEdgesIsFoundBitByBit) {
    const ExampleTape tape = example_tape(300, 300);
    const std::vector<AudioRecordView> views(tape.views.begin(), tape.views.begin() + 10);
    for (const uint32_t seed : {3, 6, 25}) {
        SCOPED_TRACE(seed);
        EXPECT_TRUE(every_record_found(read_in_deep_noise(views, seed), views));
    }
}

// Deep in noise one of a sync's twenty bits is often heard the wrong way over its own length,
// though its edges came evenly spaced: such a sync is taken. With these seeds one of the ten
// records would be lost. The sync bytes are 0x55 whatever that bit says, and its soft value is
// kept as not heard, so that no vote takes it for the byte's.
TEST(AudioDecoder, ASyncWithOneBitHeardWrongIsTaken) {
    const ExampleTape tape = example_tape(300, 300);
    const std::vector<AudioRecordView> views(tape.views.begin(), tape.views.begin() + 10);
    for (const uint32_t seed : {1, 23}) {
        SCOPED_TRACE(seed);
        const RecordingRead read = read_in_deep_noise(views, seed);
        EXPECT_TRUE(every_record_found(read, views));
        for (const DecodedRecord& record : read.records) {
            if (record.soft.empty()) continue;
            for (uint32_t bit = 0; bit < 2 * SOFT_BITS_PER_BYTE; ++bit) {
                const int8_t code = record.soft[bit];
                const bool one = (STD_SYNC_BYTE >> (bit % SOFT_BITS_PER_BYTE)) & 1;
                EXPECT_TRUE(code == 0 || (code > 0) == one) << "sync bit " << bit;
            }
        }
    }
}

// The search bit by bit takes a sync with a bit heard the wrong way too, as the confirmation
// does, but not among its first two or its last two bits: tried at every start in turn, it would
// take one two bits early, its first bits on the leader or on silence, before the sync's own, or
// one two bits late, its last on the next byte (in hiss and after silence, AudioDecoder.
// HissGivesNoSync and AudioStretches.WhatIsNotDataIsNoStretch). With seeds 5 and 17 one of the
// ten records would be lost without the bit heard wrong; with 28 and 57 one would start two bits
// off with it at an end; with 148 one would be lost were the third bit from an end kept out too.
TEST(AudioDecoder, ASyncFoundBitByBitMayHaveABitHeardWrongButNotAtItsEnds) {
    const ExampleTape tape = example_tape(300, 300);
    const std::vector<AudioRecordView> views(tape.views.begin(), tape.views.begin() + 10);
    for (const uint32_t seed : {5, 17, 28, 57, 148}) {
        SCOPED_TRACE(seed);
        EXPECT_TRUE(every_record_found(read_in_deep_noise(views, seed), views));
    }
}

// Deep in noise one change of tone heard off its place can tilt the fit of the clock's bit length
// to a sync's edges, so that the sync is refused though its bits read right at the last sync's
// bit length. It is judged again there, its place fitted alone. With seed 61 one of the ten
// records would be lost. The example tape's 34th record, at -4 dB with seed 31 (gaps of at most a
// second), is refused by the fit at a bit length 6% short, and fitted again from the last sync's
// bit length with its own it is refused too.
TEST(AudioDecoder, ASyncRefusedByItsFitIsJudgedAgainAtTheLastSyncsBitLength) {
    const ExampleTape tape = example_tape(300, 300);
    const std::vector<AudioRecordView> ten(tape.views.begin(), tape.views.begin() + 10);
    EXPECT_TRUE(every_record_found(read_in_deep_noise(ten, 61), ten));

    auto original = new_tape();
    ASSERT_EQ(
        read_cas(*original, (std::string(SOURCE_DIR) + "/examples/original.cas").c_str()).error, 0);
    std::vector<AudioRecordView> views;
    for (const TapeRecord& r : original->records)
        views.push_back(AudioRecordView{r.data, r.length, r.gap > 1000 ? 1000 : r.gap, r.baud});
    ChannelOptions options;
    options.seed = 31;
    options.noise = true;
    options.snr_db = -4;
    TempDir dir;
    const std::string path = dir.path("example.wav");
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    const Bytes wanted = record_bytes(original->records[33]);
    bool found = false;
    for (const DecodedRecord& record : read.records)
        found = found || record.bytes == wanted;
    EXPECT_TRUE(found);
}

// The noise the soft vote's floor is set from, measured in the gaps: a deck off speed moves the
// mark tone off the space detector's null, and of a quiet recording's gaps most of what that
// detector holds is the tone, from either side of it (off by 85 times at 50 dB with none of
// it fitted out, by 47 times with only the side that turns the detector's way, and by 53
// times 3% slow at 20 dB).
TEST(AudioDecoder, TheGapsNoiseIsMeasuredOffSpeedAndUnderQuietNoise) {
    const Bytes block = standard_block(1);
    const std::vector<AudioRecordView> views = {AudioRecordView{block.data(), 132, 3000, 600}};
    struct Row {
        double speed;
        double snr_db;
        uint32_t rate;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {1,      20, 44100},
        {1,      50, 44100},
        {0.97,   20, 44100},
        {1.05,   20, 44100},
        {0.97,   50, 44100},
        {1.0035, 50, 44100},  // the tone's two halves turn alike over the windows
        {0.97,   50, 22050},  // windows of other lengths, further from two periods
        {1.05,   50, 96000},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.speed << " " << row.snr_db << " " << row.rate);
        ChannelOptions options;
        options.rate = row.rate;
        options.speed = row.speed;
        options.noise = true;
        options.snr_db = row.snr_db;
        TempDir dir;
        const std::string path = dir.path("gap.wav");
        ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
        auto image = new_tape();
        ASSERT_EQ(read_recording(*image, path.c_str()).error, 0);
        ASSERT_EQ(tape_count(*image), 1u);
        // The tones' power at half of full scale is 0.125; the noise's is that, snr_db under.
        const double noise = 0.125 * std::pow(10.0, -row.snr_db / 10);
        EXPECT_GT(image->soft.noise, 0.85 * noise);
        EXPECT_LT(image->soft.noise, 1.15 * noise);
    }
}

// Two minutes of hiss after a record, at three levels (the loudest buries the record): the
// search bit by bit takes no sync out of it.
TEST(AudioDecoder, HissGivesNoSync) {
    const Bytes block = standard_block(3);
    struct Row {
        double hiss;  // its spread, of a tone's amplitude
        size_t records;
    };
    const std::vector<Row> rows = {{0.3, 1}, {1.0, 1}, {2.0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hiss);
        TonePieces pieces;
        add_mark(pieces, 0.5);
        add_bytes(pieces, block, 600);
        add_mark(pieces, 0.2);
        pieces.push_back({120, 0, 0});
        const RecordingRead read = read_bytes(tone_recording(pieces, row.hiss, 1));
        EXPECT_EQ(read.records.size(), row.records);
        EXPECT_EQ(read.fragments, 0u);
    }
}

// Flutter of 3% moves the bits by a third of a bit within a few bytes: the clock follows each
// start bit part of the way, or a byte's bits drift out of their windows. The whole example
// tape, as in the breaking-point table.
TEST(AudioDecoder, TheClockFollowsFlutter) {
    const ExampleTape tape = example_tape();
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ChannelOptions options;
        options.seed = seed;
        options.flutter = 0.03;
        TempDir dir;
        const std::string path = dir.path("flutter.wav");
        ASSERT_EQ(
            simulate_records(tape.views.data(), tape.views.size(), options, path.c_str()).error, 0);
        const RecordingRead read = read_recording_file(path.c_str());
        ASSERT_EQ(read.records.size(), tape.views.size());
        for (size_t i = 0; i < tape.views.size(); ++i) {
            const AudioRecordView& v = tape.views[i];
            EXPECT_EQ(read.records[i].bytes, Bytes(v.data, v.data + v.length));
        }
    }
}

// In deep noise a byte's few changes of tone are each a little off: the clock's own bit
// length weighs in the byte's fit, or its bits stray. The whole example tape at -2 dB (three
// records would be lost without).
TEST(AudioDecoder, TheByteFitHoldsInDeepNoise) {
    const ExampleTape tape = example_tape();
    ChannelOptions options;
    options.seed = 2;
    options.noise = true;
    options.snr_db = -2;
    TempDir dir;
    const std::string path = dir.path("noise.wav");
    ASSERT_EQ(simulate_records(tape.views.data(), tape.views.size(), options, path.c_str()).error,
              0);
    const RecordingRead read = read_recording_file(path.c_str());
    ASSERT_EQ(read.records.size(), tape.views.size());
    for (size_t i = 0; i < tape.views.size(); ++i) {
        const AudioRecordView& v = tape.views[i];
        EXPECT_EQ(read.records[i].bytes, Bytes(v.data, v.data + v.length));
    }
}

// At the slowest rate a sync and the bits after it span the most samples; the decoder's ring
// of running sums holds them at any sample rate (63,900 Hz is where a smaller ring, rounded up
// to a power of two, would fall short).
TEST(AudioDecoder, TheSlowestRateAtAnySampleRate) {
    const std::vector<Bytes> records = {standard_block(16), sealed_record(17, 30, 0x33),
                                        standard_block(18)};
    const std::vector<AudioRecordView> views = views_of(records, {300, 300, 300}, {300, 300, 300});
    for (const uint32_t rate : {22050u, 32000u, 48000u, 63900u, 96000u, 192000u, 384000u}) {
        SCOPED_TRACE(rate);
        ChannelOptions options;
        options.rate = rate;
        TempDir dir;
        const std::string path = dir.path("slow.wav");
        ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
        const RecordingRead read = read_recording_file(path.c_str());
        ASSERT_EQ(read.records.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(read.records[i].bytes, records[i]);
            EXPECT_EQ(read.records[i].baud, 300u);
        }
    }
}

// A recording of the breaking-point table, white noise at -1 dB on make_tapes' copier tape,
// seed 1: as many records as minimodem finds there (76). In such noise half a bit often leans
// the wrong way; a start bit is taken late only after half a bit clearly at mark, else a byte
// here is read a bit late.
TEST(AudioDecoder, NoiseIsNoSpike) {
    TempDir dir;
    const std::string make = std::string(MAKE_TAPES_EXE) + " copier '" + dir.dir() + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::unique_ptr<TapeImage> copier = new_tape();
    ASSERT_EQ(read_cas(*copier, dir.path("copier.cas").c_str()).error, 0);
    ASSERT_EQ(tape_count(*copier), 77u);
    std::vector<AudioRecordView> views;
    for (const TapeRecord& r : copier->records)
        views.push_back({r.data, r.length, r.gap < 1000 ? r.gap : 1000, r.baud});
    ChannelOptions options;
    options.seed = 1;
    options.noise = true;
    options.snr_db = -1;
    const std::string path = dir.path("noise.wav");
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    uint32_t found = 0;
    for (const DecodedRecord& record : read.records) {
        for (const AudioRecordView& v : views)
            found += record.bytes == Bytes(v.data, v.data + v.length);
    }
    EXPECT_GE(found, 76u);
}

TEST(AudioDecoder, ARecordTakesTheRateItWasMeasuredAt) {
    struct Row {
        double measured;
        uint32_t previous;  // the previous record's, 0 for none
        uint32_t taken;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {600.0, 0, 600}, {582.0, 0, 600}, {618.0, 0, 600}, {581.9, 0, 582}, {618.1, 0, 618},
        {991.4, 0, 991}, {999.0, 991, 991}, {1001.0, 991, 1001}, {1000.9, 991, 991}, {981.2, 991, 991}, {981.0, 991, 981},
        // Within 1% of the previous rate before within 3% of 600.
        {605.0, 610, 610}, {612.0, 0, 600}, {620.0, 614, 614}, {595.0, 0, 600},
        // The rates a deck carries bound what is taken.
        {294.0, 0, 300}, {1530.0, 0, 1500}, {1503.0, 1500, 1500},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.measured) + " after " + std::to_string(row.previous));
        EXPECT_EQ(taken_rate(row.measured, row.previous), row.taken);
    }
}

// Noise moves each record's measure a little: they all keep the first one's rate.
TEST(AudioDecoder, NoisyMeasuresKeepOneRate) {
    std::vector<Bytes> records;
    for (uint32_t i = 0; i < 6; ++i)
        records.push_back(standard_block(20 + i));
    const std::vector<AudioRecordView> views =
        views_of(records, std::vector<uint32_t>(6, 250), std::vector<uint32_t>(6, 991));
    ChannelOptions options;
    options.seed = 2;
    options.noise = true;
    options.snr_db = 3;
    TempDir dir;
    const std::string path = dir.path("noisy.wav");
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    ASSERT_EQ(read.records.size(), records.size());
    for (const DecodedRecord& record : read.records) {
        EXPECT_EQ(record.baud, read.records[0].baud);
        EXPECT_NEAR(record.baud, 991, 9.91);
    }
}

// Every rate a deck carries, clean: every record whole, at its rate. The decoder hands over
// between its windows at 1000 baud and snaps to 600 within 3%; each such threshold, and the
// ends of the range, is swept 5 baud either side.
TEST(AudioDecoder, EveryRateDecodesWhole) {
    std::vector<uint32_t> rates;
    for (uint32_t baud = 300; baud <= 1500; baud += 25)
        rates.push_back(baud);
    for (const uint32_t threshold : {300u, 582u, 618u, 1000u, 1500u}) {
        for (uint32_t baud = threshold - 5; baud <= threshold + 5; ++baud)
            rates.push_back(baud);
    }
    const std::vector<Bytes> records = {standard_block(8), sealed_record(9, 40, 0x33),
                                        standard_block(10)};
    for (const uint32_t baud : rates) {
        SCOPED_TRACE(baud);
        const std::vector<AudioRecordView> views =
            views_of(records, {300, 100, 100}, std::vector<uint32_t>(3, baud));
        const RecordingRead read = read_bytes(recording_bytes(views));
        ASSERT_EQ(read.records.size(), records.size());
        // Within 3% of 600 it is 600; at 3% itself, either.
        const double off = std::fabs(baud - 600.0);
        const double measured = std::fmin(std::fmax(baud, 300), 1500);
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(read.records[i].bytes, records[i]);
            EXPECT_EQ(read.records[i].framing_errors, 0u);
            const uint32_t got = read.records[i].baud;
            if (off < 18 || (off == 18 && got == 600)) {
                EXPECT_EQ(got, 600u);
            } else {
                EXPECT_NEAR(got, measured, 0.01 * baud);
            }
        }
    }
}

}  // namespace
