// What a recording holds that gave no record: stretches of data-like signal (a turbo part at
// 3995 baud, square pulses) are found with their times; what is not data (a leader, a pause,
// hiss, a motor, clicks, speech or music) is not.
#include <gtest/gtest.h>

#include "audio/audio_reader.h"
#include "audio/fsk_modulator.h"
#include "channel.h"
#include "support/audio_tapes.h"

namespace {

// Stretches are found a block of samples (20 ms) at a time; the first or last block may be
// part data.
constexpr double BLOCK_SECONDS = 0.04;

RecordingRead simulated(const std::vector<AudioRecordView>& views, const ChannelOptions& options) {
    TempDir dir;
    const std::string path = dir.path("take.wav");
    const SimResult made = simulate_records(views.data(), views.size(), options, path.c_str());
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that returns
    // void. After a failure the read below still runs, so its results mean little then.
    EXPECT_EQ(made.error, 0);
    return read_recording_file(path.c_str());
}

TEST(AudioStretches, ATurboPartIsAStretchWithItsTimes) {
    const TurboMiddleTape tape = turbo_middle_tape();
    const std::vector<Bytes>& records = tape.records;
    const std::vector<AudioRecordView> views = views_of(records, tape.gaps, tape.bauds);
    const RecordingRead read = simulated(views, ChannelOptions());
    // Records 2 to 13 are the turbo part and must be missing from the result, while the two before
    // and the two after them are read as usual.
    const std::vector<Bytes> decoded = {records[0], records[1], records[14], records[15]};
    ASSERT_EQ(read.records.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(read.records[i].bytes, decoded[i]);
    // The count and the list are separate fields, so both are checked, and the list's size before
    // its first element is used.
    ASSERT_EQ(read.stretch_count, 1u);
    ASSERT_EQ(read.stretches.size(), 1u);
    const double start = record_start_seconds(views.data(), 2);
    // The stretch ends with the last turbo record's signal, not where the next record begins, so
    // that record's length is added to its start.
    const double end = record_start_seconds(views.data(), 13) + record_seconds(views[13]);
    EXPECT_NEAR(read.stretches[0].start, start, BLOCK_SECONDS);
    EXPECT_NEAR(read.stretches[0].end, end, BLOCK_SECONDS);
    EXPECT_EQ(read.fragments, 0u);
}

TEST(AudioStretches, SquarePulsesAreAStretchWithTheirTimes) {
    const std::vector<Bytes> records = {standard_block(40), standard_block(41), standard_block(42)};
    const std::vector<AudioRecordView> views =
        views_of(records, {1000, 8000, 1000}, {600, 600, 600});
    ChannelOptions options;
    // Record 1 has a gap of 8 s before it. Starting 7 s ahead of the record puts the pulses 1 s
    // into that gap, and after 5 s of them 2 s of leader remain for the record to be found by.
    const double at = record_start_seconds(views.data(), 1) - 7.0;
    options.inserts.push_back({SOUND_PULSES, at, 5.0});
    const RecordingRead read = simulated(views, options);
    ASSERT_EQ(read.records.size(), 3u);
    ASSERT_EQ(read.stretch_count, 1u);
    EXPECT_NEAR(read.stretches[0].start, at, BLOCK_SECONDS);
    EXPECT_NEAR(read.stretches[0].end, at + 5.0, BLOCK_SECONDS);
}

// Mark tone between data-like blocks joins them into one stretch, as a turbo part's gaps do,
// but a leader of seconds parts two; anything else for more than a moment parts them too.
TEST(AudioStretches, WhatComesBetweenPartsStretches) {
    const std::vector<Bytes> records = {standard_block(43), standard_block(44)};
    const std::vector<AudioRecordView> views = views_of(records, {1000, 16000}, {600, 600});
    // The moment record 0 ends and the 16 s gap begins; the inserts are placed from it. The latest
    // of them ends 10 s in, so record 1 keeps at least 6 s of clean leader.
    const double gap = record_start_seconds(views.data(), 0) + record_seconds(views[0]);
    // Inserts replace parts of the gap's mark tone, and what they leave is mark. In the first row
    // the pulses cover a to a + 2 and a + 2.5 to a + 4.5, and the half second between them belongs
    // to the one stretch expected. Hiss in that same half second gives two.
    struct Row {
        const char* what;
        std::vector<SimInsert> inserts;
        std::vector<TimeSpan> stretches;
    };
    const double a = gap + 1, c = gap + 9;
    // clang-format off
    const std::vector<Row> rows = {
        {"half a second of mark between pulses", {{SOUND_PULSES, a, 2}, {SOUND_PULSES, a + 2.5, 2}}, {{a, a + 4.5}}},
        {"five seconds of mark between pulses", {{SOUND_PULSES, a, 2}, {SOUND_PULSES, a + 7, 2}}, {{a, a + 2}, {a + 7, a + 9}}},
        {"half a second of hiss between pulses", {{SOUND_PULSES, a, 2}, {SOUND_HISS, a + 2, 0.5}, {SOUND_PULSES, a + 2.5, 2}}, {{a, a + 2}, {a + 2.5, a + 4.5}}},
        {"pulses for less than a second", {{SOUND_PULSES, c, 0.8}}, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChannelOptions options;
        options.inserts = row.inserts;
        const RecordingRead read = simulated(views, options);
        // Both records must still be read in each row, so a stretch is never a record that was
        // lost.
        ASSERT_EQ(read.records.size(), records.size());
        ASSERT_EQ(read.stretches.size(), row.stretches.size());
        EXPECT_EQ(read.stretch_count, row.stretches.size());
        for (size_t i = 0; i < row.stretches.size(); ++i) {
            EXPECT_NEAR(read.stretches[i].start, row.stretches[i].start, BLOCK_SECONDS);
            EXPECT_NEAR(read.stretches[i].end, row.stretches[i].end, BLOCK_SECONDS);
        }
    }
}

TEST(AudioStretches, WhatIsNotDataIsNoStretch) {
    // The first gap is 32 s long so that the longest insert, 30 s of speech from the start, still
    // leaves 2 s of leader before record 0.
    const std::vector<Bytes> records = {standard_block(50), standard_block(51), standard_block(52)};
    const std::vector<AudioRecordView> views =
        views_of(records, {32000, 10000, 250}, {600, 600, 600});
    // The trailing hiss starts where the modulated signal stops. The row also asks for a tail of
    // 60 s, to give the hiss room in the file.
    const double end = modulated_length(views.data(), views.size());
    // Record 1's gap is 10 s, so silence from this moment replaces all of it and the record
    // follows with no leader.
    const double pause = record_start_seconds(views.data(), 1) - 10.0;
    struct Row {
        const char* what;
        std::vector<SimInsert> inserts;
        double tail;
        bool noise;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a leader", {}, 0, false},
        {"a leader in hiss", {}, 0, true},
        {"silence before the leader", {{SOUND_SILENCE, 0, 10}}, 0, false},
        {"hiss before the leader", {{SOUND_HISS, 0, 10}}, 0, false},
        {"a motor before the leader", {{SOUND_MOTOR, 0, 10}}, 0, false},
        {"clicks before the leader", {{SOUND_CLICKS, 0, 10}}, 0, false},
        {"speech before the leader", {{SOUND_VOICE, 0, 10}}, 0, false},
        {"half a minute of speech before the leader", {{SOUND_VOICE, 0, 30}}, 0, false},
        {"music before the leader", {{SOUND_MUSIC, 0, 10}}, 0, false},
        {"a 10 s pause between records", {{SOUND_SILENCE, pause, 10}}, 0, false},
        {"a trailing minute of hiss", {{SOUND_HISS, end, 60}}, 60, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChannelOptions options;
        options.inserts = row.inserts;
        options.tail = row.tail;
        options.noise = row.noise;
        options.snr_db = 10;
        const RecordingRead read = simulated(views, options);
        // The records are checked as well, since a reader that threw the whole signal away would
        // also report no stretches.
        ASSERT_EQ(read.records.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(read.records[i].bytes, records[i]);
        EXPECT_EQ(read.stretch_count, 0u);
        EXPECT_EQ(read.fragments, 0u);
    }
}

}  // namespace
