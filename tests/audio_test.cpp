// The recording writer, the decoder and the libsndfile reader, on recordings of the example
// tape made by the writer and put through the channel simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <tuple>

#include "audio/audio_reader.h"
#include "audio/fsk_decoder.h"
#include "audio/fsk_modulator.h"
#include "audio/wav_writer.h"
#include "channel.h"
#include "support/audio_tapes.h"

namespace {

// Copies the bytes a view points at into a vector of its own, so the tests can compare records
// with gtest's equality checks, which print both sides when they differ. A view of length 0 gives
// an empty vector.
Bytes view_bytes(const AudioRecordView& view) {
    return Bytes(view.data, view.data + view.length);
}

// Every record of the tape, byte for byte, in order.
void expect_same_records(const std::vector<AudioRecordView>& want,
                         const std::vector<DecodedRecord>& got) {
    // The count is checked first because the loop indexes both vectors by the same i. ASSERT_EQ
    // returns from this helper only: after a wrong count the calling test carries on with its next
    // statement.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(got[i].bytes, view_bytes(want[i]));
    }
}

// Makes a repeatable pseudo-random record: the same seed and length give the same bytes on each
// run and platform, as the unsigned arithmetic wraps modulo 2^32. The length must be at least 2,
// since the first two bytes are written without a check.
Bytes bytes_from(uint32_t seed, uint32_t length) {
    Bytes bytes(length);
    // The large odd multiplier puts neighbouring seeds far apart: seed 1 starts from 2654435768,
    // while seed 2 wraps round to 1013904233.
    uint32_t state = seed * 2654435761u + 7u;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of a generator modulo a power of two repeat
        // quickly; with this odd multiplier and odd increment the lowest bit merely alternates
        // between 0 and 1.
        b = static_cast<uint8_t>(state >> 16);
    }
    // The fixed opening overwrites generated bytes, so it has to come after the loop and before
    // sealed_bytes, which must see the final content. In a 3-byte record the opening takes up the
    // whole length.
    bytes[0] = 0x55;
    bytes[1] = 0x55;
    if (length > 2) bytes[2] = 0x33;  // not a standard control byte
    return sealed_bytes(bytes);
}

// Writes each row to a WAV image in memory and reads it back with no channel in between, so a
// failure here lies with the writer, the reader or the decoder and not with the simulator. Bytes
// must match exactly, while rates and gaps are measured from the signal and have tolerances.
TEST(AudioWriter, EveryRecordRateAndGapComeBack) {
    struct Row {
        const char* what;
        // The three vectors run in parallel: entry i of gaps and of bauds belongs to record i, so
        // a new row needs the same number of entries in each.
        std::vector<Bytes> records;
        std::vector<uint32_t> gaps;
        std::vector<uint32_t> bauds;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"standard blocks at 600", {standard_block(1), standard_block(2)}, {3000, 250}, {600, 600}},
        {"unknown rate written at 600", {standard_block(3)}, {400, 0}, {0}},
        {"copier lengths at their rates", {bytes_from(1, 147), bytes_from(2, 257), bytes_from(3, 1019)}, {500, 300, 260}, {800, 991, 600}},
        {"the slowest and the fastest a deck carries", {standard_block(4), bytes_from(5, 40), standard_block(6)}, {250, 250, 250}, {300, 1500, 1200}},
        {"short records, short gaps", {bytes_from(7, 3), bytes_from(8, 9)}, {30, 40}, {600, 700}},
        {"rates near 600 are 600", {standard_block(9), standard_block(10)}, {250, 250}, {590, 615}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<AudioRecordView> views = views_of(row.records, row.gaps, row.bauds);
        const Bytes wav = recording_bytes(views, "ROUND TRIP");
        const RecordingRead read = read_recording_bytes(wav.data(), wav.size());
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.sample_rate, 44100u);
        EXPECT_EQ(read.channels, 1u);
        EXPECT_EQ(read.title, "ROUND TRIP");
        expect_same_records(views, read.records);
        EXPECT_EQ(read.framing_errors, 0u);
        for (size_t i = 0; i < read.records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            // A rate of 0 stands for unknown and is expected to come back as 600, the rate it is
            // written at.
            const double baud = views[i].baud ? views[i].baud : 600;
            const uint32_t got = read.records[i].baud;
            // Rates within 18 baud of 600, which is 3%, must be reported as exactly 600: 590 is 10
            // away and 615 is 15 away, so both count. A rate of 700 is outside the band and must
            // come back within 1%, from 693 to 707.
            const bool near_600 = std::fabs(baud - 600) <= 18;
            if (near_600) {
                EXPECT_EQ(got, 600u);
            } else {
                EXPECT_LE(std::fabs(got - baud), 0.01 * baud);
            }
            const double gap = views[i].gap_ms;
            // The tolerance is 20 ms or 2% of the gap, whichever is larger, with the change at
            // 1000 ms. A gap of 250 ms may be 20 ms out, one of 3000 ms may be 60 ms out, and a
            // gap of 0 may be measured as up to 20 ms.
            EXPECT_LE(std::fabs(read.records[i].gap_ms - gap), std::max(20.0, 0.02 * gap));
        }
    }
}

// Checks the header at fixed offsets instead of through the reader, so a mistake shared by writer
// and reader would still show up here.
TEST(AudioWriter, APlainWaveFileOfTheRightLength) {
    const Bytes block = standard_block(1);
    // The view holds a pointer into block and no bytes of its own, so block has to live as long as
    // the views are used.
    const std::vector<AudioRecordView> views = {{block.data(), 132, 1000, 600}};
    const Bytes wav = recording_bytes(views);
    // The checks below index bytes up to offset 43 directly, so a shorter result has to end the
    // test here.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 4), Bytes({'R', 'I', 'F', 'F'}));
    // The format chunk must follow WAVE at once, because the offsets 22, 24, 34 and 40 used below
    // are right only for that layout.
    EXPECT_EQ(Bytes(wav.begin() + 8, wav.begin() + 16),
              Bytes({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
    // Puts a little-endian 32-bit value together from four bytes. The top byte is cast to unsigned
    // before the shift, since shifting a byte of 128 or more left by 24 as an int would run into
    // the sign bit.
    auto u32 = [&](size_t at) {
        return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 |
               static_cast<uint32_t>(wav[at + 3]) << 24;
    };
    // The RIFF size leaves out the 8 bytes of the identifier and the size field itself.
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(wav[22], 1);   // mono
    EXPECT_EQ(wav[34], 16);  // bits
    // One second of gap, 1320 bits at 600 baud, half a second of trailer.
    const double seconds = 1.0 + 1320.0 / 600 + 0.5;
    // Each of the 132 bytes takes 10 bit times on tape, hence 1320 bits. That makes 1.0 + 2.2 +
    // 0.5 = 3.7 seconds, about 163170 samples of two bytes each; a part of a sample is rounded up
    // to a whole one.
    EXPECT_EQ(u32(40), 2 * static_cast<uint32_t>(std::ceil(seconds * 44100)));
    EXPECT_TRUE(is_recording_content(wav.data(), wav.size()));
}

// A rate too fast for a deck is counted and is not an error: the records at 3995 and 1501 baud
// make the count 2, the one at 600 does not add to it, and the result's error stays 0.
TEST(AudioWriter, CountsRecordsNoDeckCarries) {
    const Bytes a = standard_block(1), b = bytes_from(2, 64);
    const std::vector<AudioRecordView> views = {
        {a.data(), 132, 250, 600}, {b.data(), 64, 250, 3995}, {a.data(), 132, 250, 1501}};
    // The buffer is sized exactly, 44 bytes of header and two per sample, so the last check of
    // this test also proves that recording_samples foretells what the writer puts out.
    std::vector<uint8_t> memory(44 + 2 * recording_samples(views.data(), views.size()));
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, memory.data(), memory.size());
    const AudioWriteResult result = write_recording(views.data(), views.size(), "", *sink);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.fast_records, 2u);
    EXPECT_TRUE(sink_flush(*sink));
    EXPECT_EQ(sink->written, memory.size());
}

// Holds finished options, not a function, so a test can copy a row and change its seed without
// touching the shared table.
struct Impairment {
    const char* what;
    ChannelOptions options;
};

// Builds a row's options from the defaults plus one change. The parameter is a plain function
// pointer, so the lambdas in the table cannot capture anything. The seed is set before the change
// is applied, which lets a row choose its own, though the table's test replaces it in any case.
ChannelOptions with(void (*change)(ChannelOptions&)) {
    ChannelOptions o;
    o.seed = 13;
    change(o);
    return o;
}

// The simulator's recording of the example tape, read back.
RecordingRead simulated_read(const ExampleTape& tape, const ChannelOptions& options,
                             const TempDir& dir) {
    // The name ends in .wav for every row, those that make FLAC or Ogg included, so the reader has
    // to recognise the container by its content and not by the extension.
    const std::string path = dir.path("tape.wav");
    const SimResult made =
        simulate_records(tape.views.data(), tape.views.size(), options, path.c_str());
    // These are EXPECT and not ASSERT because gtest's ASSERT macros return without a value and
    // compile only in functions returning void. The read is therefore tried even when the
    // simulation failed.
    EXPECT_EQ(made.error, 0);
    EXPECT_EQ(made.format_error, nullptr);
    return read_recording_file(path.c_str());
}

// The impairment table: recordings of the example tape a deck in fair shape makes.
const std::vector<Impairment>& impairments() {
    // clang-format off
    static const std::vector<Impairment> ROWS = {
        {"clean", with([](ChannelOptions&) {})},
        {"white noise 10 dB below the tones", with([](ChannelOptions& o) {o.noise = true; o.snr_db = 10;})},
        {"8% slow", with([](ChannelOptions& o) { o.speed = 0.92; })},
        {"8% fast", with([](ChannelOptions& o) { o.speed = 1.08; })},
        {"wow 1% and flutter 0.3%", with([](ChannelOptions& o) {o.wow = 0.01; o.flutter = 0.003;})},
        {"worn heads: low-pass at 2.5 kHz", with([](ChannelOptions& o) { o.lowpass_hz = 2500; })},
        {"DC offset", with([](ChannelOptions& o) { o.dc = 0.6; })},
        {"inverted", with([](ChannelOptions& o) { o.invert = true; })},
        {"mains hum as loud as the tones", with([](ChannelOptions& o) { o.hum = 1; })},
        {"hard clipping at a fifth of the tone", with([](ChannelOptions& o) { o.clip = 0.2; })},
        {"PAL tones", with([](ChannelOptions& o) { o.pal = true; })},
        {"a voice on the other channel", with([](ChannelOptions& o) {o.other = OTHER_VOICE; o.data_channel = 0;})},
        {"22,050 Hz", with([](ChannelOptions& o) { o.rate = 22050; })},
        {"96,000 Hz", with([](ChannelOptions& o) { o.rate = 96000; })},
        {"8-bit", with([](ChannelOptions& o) { o.samples = SIM_U8; })},
        {"float", with([](ChannelOptions& o) { o.samples = SIM_FLOAT; })},
        {"faint: 60 dB down", with([](ChannelOptions& o) { o.amplitude = 0.0005; })},
        {"FLAC, 24-bit", with([](ChannelOptions& o) {o.container = SIM_FLAC; o.samples = SIM_24;})},
        {"Ogg Vorbis", with([](ChannelOptions& o) { o.container = SIM_OGG; })},
        {"WAVE_FORMAT_EXTENSIBLE", with([](ChannelOptions& o) { o.container = SIM_WAVEX; })},
        {"RF64, 32-bit", with([](ChannelOptions& o) {o.container = SIM_RF64; o.samples = SIM_32;})},
    };
    // clang-format on
    return ROWS;
}

// Each row of the table with each of these seeds, a test of its own.
class AudioImpairments : public ::testing::TestWithParam<std::tuple<size_t, uint32_t>> {};

// Every record comes back byte for byte, none with a byte whose framing failed (the framing
// test is no stricter than the signal), and nothing is said to be left undecoded.
TEST_P(AudioImpairments, EveryRecordComesBackUnflagged) {
    // The first parameter is an index into the table and the second is the seed, which is why the
    // row's text goes into the trace: the test's own name shows only numbers.
    const Impairment& row = impairments()[std::get<0>(GetParam())];
    // A copy, because the table is constant and shared by all the tests made from it; only the
    // copy gets this test's seed.
    ChannelOptions options = row.options;
    options.seed = std::get<1>(GetParam());
    SCOPED_TRACE(row.what);
    const ExampleTape tape = example_tape();
    TempDir dir;
    const RecordingRead read = simulated_read(tape, options, dir);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.format_error, nullptr);
    EXPECT_EQ(read.sample_rate, options.rate);
    expect_same_records(tape.views, read.records);
    for (const DecodedRecord& record : read.records)
        EXPECT_EQ(record.framing_errors, 0u);
    EXPECT_EQ(read.framing_errors, 0u);
    EXPECT_EQ(read.fragments, 0u);
    EXPECT_EQ(read.stretch_count, 0u);
    EXPECT_TRUE(read.stretches.empty());
    // Only rows with something on the second channel have a choice of channel to check. The others
    // leave this option at OTHER_NONE.
    if (options.other != OTHER_NONE) {
        EXPECT_EQ(read.channel_kept, options.data_channel);
    }
}

// The range follows the size of the table, so a new row is tested without a change here. The table
// is a static inside its function and is built on the first call, so it exists whenever gtest
// works out this range. Its 21 rows and three seeds make 63 tests.
INSTANTIATE_TEST_SUITE_P(Table, AudioImpairments,
                         ::testing::Combine(::testing::Range<size_t>(0, impairments().size()),
                                            ::testing::Values(13u, 1u, 2u)));

// Harder rows of the breaking-point table (bench/README.md), on ten records of the example
// tape and on ten of a copier's, seed by seed: every record comes back whole.
struct HardRow {
    const char* what;
    // A function and not finished options, as in the table above: the test sets the seed first and
    // then lets the row change the same object, so a row that assigned the seed would undo the
    // parameter.
    void (*change)(ChannelOptions&);
};

// clang-format off
const HardRow HARD_ROWS[] = {
    {"flutter 3%", [](ChannelOptions& o) { o.flutter = 0.03; }},
    {"flutter 2% at 6 dB", [](ChannelOptions& o) { o.flutter = 0.02; o.noise = true; o.snr_db = 6; }},
    {"wow 6%", [](ChannelOptions& o) { o.wow = 0.06; }},
    {"wow 4% at 6 dB", [](ChannelOptions& o) { o.wow = 0.04; o.noise = true; o.snr_db = 6; }},
    {"white noise at 0 dB", [](ChannelOptions& o) { o.noise = true; o.snr_db = 0; }},
    {"low-pass at 1000 Hz over a 30 dB noise floor", [](ChannelOptions& o) { o.lowpass_hz = 1000; o.noise = true; o.snr_db = 30; }},
    {"the worn mix at 12 dB", [](ChannelOptions& o) { o.lowpass_hz = 3000; o.wow = 0.01; o.flutter = 0.003; o.hum = 0.3; o.noise = true; o.snr_db = 12; }},
    {"8% fast at 6 dB", [](ChannelOptions& o) { o.speed = 1.08; o.noise = true; o.snr_db = 6; }},
    {"8% slow at 6 dB", [](ChannelOptions& o) { o.speed = 0.92; o.noise = true; o.snr_db = 6; }},
};
// clang-format on

class AudioBreakingPoints : public ::testing::TestWithParam<std::tuple<size_t, bool, uint32_t>> {};

// Asks for less than the impairment test does: the bytes of each record must match, but framing
// errors and undecoded stretches are not looked at, because signals this bad may have some even
// when the records come back whole.
TEST_P(AudioBreakingPoints, EveryRecordComesBack) {
    const HardRow& row = HARD_ROWS[std::get<0>(GetParam())];
    SCOPED_TRACE(row.what);
    // Both tapes are built whichever one the parameter picks, and both stay alive to the end of
    // the test. Copying the views copies pointers and not the record bytes, so the tape they came
    // from must not go first.
    const ExampleTape example = example_tape(300, 300);
    const std::unique_ptr<CopierTape> copier = copier_tape(10);
    const std::vector<AudioRecordView> views =
        std::get<1>(GetParam())
            ? copier->views
            : std::vector<AudioRecordView>(example.views.begin(), example.views.begin() + 10);
    ChannelOptions options;
    options.seed = std::get<2>(GetParam());
    row.change(options);
    TempDir dir;
    const std::string path = dir.path("hard.wav");
    // If the simulation fails there is no recording worth reading, so the test stops here and does
    // not report a misleading difference in the records.
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    expect_same_records(views, read_recording_file(path.c_str()).records);
}

// Nine rows, two kinds of tape and three seeds make 54 tests. The Bool parameter selects the
// example tape when false and the copier's when true.
INSTANTIATE_TEST_SUITE_P(Rows, AudioBreakingPoints,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(HARD_ROWS)),
                                            ::testing::Bool(), ::testing::Values(1u, 2u, 3u)));

// Damage has to stay where it is: the record that was hit keeps its place and its framed length
// but fails its checksum, and all the others come back exact with no framing errors.
TEST(AudioDropouts, ADropoutInARecordLeavesItBadNotMissing) {
    struct Row {
        const char* what;
        // Counted from 0, so 38 is the 39th record of the tape.
        uint32_t record;
        // At 600 baud and 10 bits a byte, a byte lasts 16.7 ms and a record of 132 bytes 2.2 s. So
        // 0.035 falls in the third byte, which runs from 33.3 to 50 ms, and 2.19 in the last one,
        // which starts at 2.183 s.
        double into;  // seconds into the record
        double ms;
        uint32_t length;  // as framed
    };
    const std::vector<Row> rows = {
        {"15 ms in the data of record 5", 5, 0.8, 15, STD_RECORD_LENGTH},
        {"15 ms on the checksum of the last record", 38, 2.19, 15, STD_RECORD_LENGTH},
        {"60 ms in the middle of record 20", 20, 1.0, 60, STD_RECORD_LENGTH},
        // Without its control byte the record cannot be told from an ordinary one, whose
        // clock also runs through a dropout: it ends where its bytes stop, still bad.
        {"15 ms on the control byte of record 12", 12, 0.035, 15, STD_RECORD_LENGTH},
    };
    const ExampleTape tape = example_tape();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        // Made afresh for each row, so that the dropouts of earlier rows do not pile up in later
        // ones.
        ChannelOptions options;
        options.seed = 5;
        // Dropouts are placed by their time from the start of the recording, so the offset within
        // the record is added to the time at which the record starts.
        const double at = record_start_seconds(tape.views.data(), row.record) + row.into;
        options.dropouts.push_back({at, row.ms});
        const RecordingRead read = simulated_read(tape, options, dir);
        // A record lost or split by the dropout would shift all those after it, and the comparison
        // by index below would then mean nothing.
        ASSERT_EQ(read.records.size(), tape.views.size());
        for (size_t i = 0; i < read.records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const DecodedRecord& got = read.records[i];
            if (i == row.record) {
                EXPECT_EQ(got.bytes.size(), row.length);
                EXPECT_FALSE(standard_checksum_ok(got.bytes.data(), got.bytes.size()));
                // The bytes the dropout took are counted as such.
                EXPECT_GT(got.framing_errors, 0u);
            } else {
                EXPECT_EQ(got.bytes, view_bytes(tape.views[i]));
                EXPECT_EQ(got.framing_errors, 0u);
            }
        }
    }
}

// Here the channel's input is a recording and not a list of records: the writer makes a WAV file,
// the simulator plays it into a FLAC file, and that second file is decoded.
TEST(AudioChannel, ARecordingPlayedThroughTheChannelAgain) {
    struct Row {
        const char* what;
        double speed;
        // The rate expected after the speed change: 600 times 1.05 is 630, and 600 times 0.93 is
        // 558. Both are more than 18 baud from 600, so the measured rate is reported and not
        // rounded to 600.
        uint32_t baud;
    };
    const std::vector<Row> rows = {
        {"as it was", 1.0, 600}, {"5% fast", 1.05, 630}, {"7% slow", 0.93, 558}};
    const std::vector<Bytes> records = {standard_block(1), bytes_from(2, 60)};
    const std::vector<AudioRecordView> views = views_of(records, {400, 250}, {600, 600});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        write_file(dir.path("first.wav"), recording_bytes(views));
        ChannelOptions options;
        options.speed = row.speed;
        options.noise = true;
        options.snr_db = 15;
        const std::string again = dir.path("again.flac");
        options.container = SIM_FLAC;
        const SimResult made =
            simulate_recording(dir.path("first.wav").c_str(), options, again.c_str());
        ASSERT_EQ(made.error, 0);
        const RecordingRead read = read_recording_file(again.c_str());
        expect_same_records(views, read.records);
        for (const DecodedRecord& record : read.records)
            EXPECT_NEAR(record.baud, row.baud, 0.01 * row.baud);
    }
}

TEST(AudioReader, StereoKeepsTheChannelWithMoreGoodRecords) {
    struct Row {
        const char* what;
        SimOther other;
        int data_channel;
        // Also used as an index into good_records, and 1 - kept gives the other channel, so the
        // test relies on the two channel constants being 0 and 1.
        int kept;
    };
    const std::vector<Row> rows = {
        {"data left, voice right", OTHER_VOICE, 0, CHANNEL_LEFT},
        {"data right, voice left", OTHER_VOICE, 1, CHANNEL_RIGHT},
        {"data left, silence right", OTHER_SILENCE, 0, CHANNEL_LEFT},
        {"data right, silence left", OTHER_SILENCE, 1, CHANNEL_RIGHT},
    };
    const std::vector<Bytes> records = {standard_block(1), standard_block(2)};
    const std::vector<AudioRecordView> views = views_of(records, {300, 250}, {600, 600});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ChannelOptions options;
        options.other = row.other;
        options.data_channel = row.data_channel;
        const std::string path = dir.path("stereo.wav");
        ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
        const RecordingRead read = read_recording_file(path.c_str());
        EXPECT_EQ(read.channels, 2u);
        EXPECT_EQ(read.channel_kept, row.kept);
        // Both records are good on the data channel and none on the other, so the choice is made
        // on the count of good records and does not depend on which side the data is.
        EXPECT_EQ(read.good_records[row.kept], 2u);
        EXPECT_EQ(read.good_records[1 - row.kept], 0u);
        expect_same_records(views, read.records);
    }
}

// With no records and silence on the other channel, both sides have 0 good records. This fixes
// which one is kept when the counts are equal.
TEST(AudioReader, AStereoTieKeepsTheRightChannel) {
    TempDir dir;
    ChannelOptions options;
    options.other = OTHER_SILENCE;
    const std::string path = dir.path("silent.wav");
    ASSERT_EQ(simulate_records(nullptr, 0, options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    EXPECT_EQ(read.channels, 2u);
    EXPECT_EQ(read.channel_kept, CHANNEL_RIGHT);
    EXPECT_TRUE(read.records.empty());
}

// The rate 22049 is the last one refused; the impairment table has a row at 22050 that must decode
// in full, so the two tests hold the limit from both sides. A rate too low sets its own flag,
// leaves error at 0 and is still reported in sample_rate.
TEST(AudioReader, ASampleRateBelow22050ReadsAsEmpty) {
    for (const uint32_t rate : {8000u, 16000u, 22049u}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        ChannelOptions options;
        options.rate = rate;
        const std::vector<Bytes> records = {standard_block(1)};
        const std::vector<AudioRecordView> views = views_of(records, {100}, {600});
        const std::string path = dir.path("low.wav");
        ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
        const RecordingRead read = read_recording_file(path.c_str());
        EXPECT_EQ(read.error, 0);
        EXPECT_TRUE(read.rate_too_low);
        EXPECT_EQ(read.sample_rate, rate);
        EXPECT_TRUE(read.records.empty());
    }
}

TEST(AudioReader, KnowsRecordingsByTheirFirstBytes) {
    struct Row {
        // Heads with zero bytes that matter are built with an explicit length, since a string made
        // from a bare literal ends at its first zero. The FLAC and Ogg rows are bare literals, so
        // their heads are just the four letters, which must be enough. RIFF alone is not: WAVE has
        // to follow at offset 8.
        std::string head;
        bool recording;
    };
    const std::vector<Row> rows = {
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), true},
        {std::string("RF64\xff\xff\xff\xffWAVEds64", 16), true},
        {"fLaC\0\0\0\x22", true},
        {"OggS\0\x02", true},
        {std::string("RIFF\x24\0\0\0AVI ", 12), false},
        {"RIFF", false},
        {"FUJI", false},
        {"TRITAPE DEMO\r\n", false},
        {"", false},
        {"fLa", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.head);
        const Bytes head(row.head.begin(), row.head.end());
        EXPECT_EQ(is_recording_content(head.data(), head.size()), row.recording);
    }
}

// Content that cannot be parsed is reported through format_error, while error stays 0; error is
// for failures to get at the file, such as the missing one in a later test.
TEST(AudioReader, ContentLibsndfileRejectsSaysWhy) {
    const std::vector<Bytes> records = {standard_block(1)};
    const Bytes good = recording_bytes(views_of(records, {100}, {600}));
    // The format chunk's header takes bytes 12 to 19 and its 16-byte body bytes 20 to 35, so the
    // first cut leaves no chunk at all and the second leaves 10 bytes of the body.
    std::vector<Bytes> rows = {
        Bytes(good.begin(), good.begin() + 12),  // the magic and nothing more
        Bytes(good.begin(), good.begin() + 30),  // cut in the format chunk
    };
    Bytes no_format = good;
    no_format[12] = 'x';  // "fmt " unknown
    rows.push_back(no_format);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordingRead read = read_recording_bytes(rows[i].data(), rows[i].size());
        EXPECT_EQ(read.error, 0);
        EXPECT_NE(read.format_error, nullptr);
        EXPECT_TRUE(read.records.empty());
    }
}

// Reads two digits at a time, so "5249" gives 0x52 and 0x49. An odd digit at the end is ignored,
// and a pair that does not start with a hex digit makes std::stoi throw.
Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Found by fuzz_audio_reader: libsndfile's own parser spins for minutes on this INFO chunk,
// so the reader shows libsndfile only the format chunk and the samples.
TEST(AudioReader, DamagedChunksNeverReachLibsndfile) {
    const Bytes spins = from_hex(
        "524946465e2e000057415645494e464f66ffffffffffffffffffffffffffffffffffffffffffffffefff"
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
        "ffffffffffffffffffff6f7422e97d5600005d43207f");
    // The lengths are asserted so that a digit lost while editing the long literals is noticed,
    // since the damaged content would otherwise become a different case without a word.
    ASSERT_EQ(spins.size(), 106u);
    // And a big-endian RIFX file with a damaged LIST chunk: no container but the three named
    // gets as far as libsndfile.
    const Bytes rifx = from_hex(
        "524946585e920800574156454c4953541031fffffffffffffffffffffffffffffffffff7ffffffffffff"
        "ffffffffffffffffffffff00ffffff0d");
    ASSERT_EQ(rifx.size(), 58u);
    for (const Bytes* bytes : {&spins, &rifx}) {
        const RecordingRead read = read_recording_bytes(bytes->data(), bytes->size());
        EXPECT_EQ(read.error, 0);
        EXPECT_NE(read.format_error, nullptr);
        EXPECT_TRUE(read.records.empty());
    }

    // The same chunk before a good recording's chunks: passed over, and the recording reads.
    const std::vector<Bytes> records = {standard_block(1)};
    const std::vector<AudioRecordView> views = views_of(records, {100}, {600});
    const Bytes good = recording_bytes(views, "AFTER A BAD CHUNK");
    // The new file is the 12-byte RIFF header, then the 20-byte chunk, then the rest of the good
    // recording. The chunk's stated length of 12 matches its body, so a reader that steps over it
    // lands exactly on the format chunk.
    Bytes odd(good.begin(), good.begin() + 12);
    const Bytes info = {'I',  'N',  'F',  'O',  12,   0,    0,    0,    0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF};
    odd.insert(odd.end(), info.begin(), info.end());
    odd.insert(odd.end(), good.begin() + 12, good.end());
    // The RIFF size has to grow by the 20 bytes put in. It is written back low byte first, as the
    // format requires.
    const uint32_t riff = static_cast<uint32_t>(odd.size() - 8);
    for (int i = 0; i < 4; ++i)
        odd[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    const RecordingRead again = read_recording_bytes(odd.data(), odd.size());
    EXPECT_EQ(again.format_error, nullptr);
    EXPECT_EQ(again.title, "AFTER A BAD CHUNK");
    expect_same_records(views, again.records);
}

TEST(AudioReader, AMissingFileGivesItsErrno) {
    const RecordingRead read = read_recording_file("/nonexistent/tape.wav");
    EXPECT_EQ(read.error, ENOENT);
    EXPECT_TRUE(read.records.empty());
}

TEST(AudioDecoder, ARecordingCutShortInAStandardRecordKeepsItsLength) {
    const std::vector<Bytes> records = {standard_block(1), standard_block(2)};
    const std::vector<AudioRecordView> views = views_of(records, {200, 250}, {600, 600});
    Bytes wav = recording_bytes(views);
    // Cut in the middle of the second record; the header still claims the whole length.
    const double cut = record_start_seconds(views.data(), 1) + 1.0;
    // The count of samples is made whole before it is doubled, so the cut falls between two
    // samples and never inside one.
    wav.resize(44 + 2 * static_cast<size_t>(cut * 44100));
    const RecordingRead read = read_recording_bytes(wav.data(), wav.size());
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].bytes, view_bytes(views[0]));
    EXPECT_EQ(read.records[1].bytes.size(), STD_RECORD_LENGTH);
    EXPECT_FALSE(standard_checksum_ok(read.records[1].bytes.data(), STD_RECORD_LENGTH));
    // One second at 600 baud carries 600 bits, or 60 bytes. Checking the first 50 leaves a margin
    // of 10 bytes before the cut, where the decoder may already be affected.
    EXPECT_EQ(Bytes(read.records[1].bytes.begin(), read.records[1].bytes.begin() + 50),
              Bytes(views[1].data, views[1].data + 50));
}

// Reads one recording under different limits. Each record kept must be a prefix of the original,
// whether it is whole or cut, and the flags and the count must tell which limit took effect.
TEST(AudioDecoder, KeepsWithinItsLimitsAndSaysSo) {
    struct Row {
        const char* what;
        // In order, the limits in the rows are the number of records, the bytes in a record and
        // the bytes of data in all.
        DecodeLimits limits;
        std::vector<size_t> kept_lengths;
        // Set when records were left out because of their number. In the second row three of the
        // five are kept.
        bool record_limit;
        // Set when the total stops the decoding. With 400 bytes, 132 + 147 = 279 fit and a third
        // record would make 411, so it is dropped whole and not cut. The 40-byte record after it
        // would still fit, but it is not kept either.
        bool data_limit;
        // Counts records shortened by the length limit. At 100 bytes, four of the five are cut and
        // the 40-byte one is not.
        uint32_t cut;
    };
    // Five records: 132, 147, 132, 40 and 132 bytes.
    const std::vector<Bytes> records = {standard_block(1), bytes_from(2, 147), standard_block(3),
                                        bytes_from(4, 40), standard_block(5)};
    // clang-format off
    const std::vector<Row> rows = {
        {"no limit reached", DEFAULT_DECODE_LIMITS, {132, 147, 132, 40, 132}, false, false, 0},
        {"three records", {3, 65535, 1 << 20}, {132, 147, 132}, true, false, 0},
        {"records of at most 100 bytes", {100, 100, 1 << 20}, {100, 100, 100, 40, 100}, false, false, 4},
        {"400 bytes of data", {100, 65535, 400}, {132, 147}, false, true, 0},
    };
    // clang-format on
    const std::vector<AudioRecordView> views =
        views_of(records, {100, 250, 250, 250, 250}, {600, 600, 600, 600, 600});
    const Bytes wav = recording_bytes(views);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RecordingRead read = read_recording_bytes(wav.data(), wav.size(), row.limits);
        std::vector<size_t> lengths;
        for (size_t i = 0; i < read.records.size(); ++i) {
            lengths.push_back(read.records[i].bytes.size());
            const Bytes& want = records[i];
            EXPECT_EQ(read.records[i].bytes,
                      Bytes(want.begin(), want.begin() + read.records[i].bytes.size()));
        }
        EXPECT_EQ(lengths, row.kept_lengths);
        EXPECT_EQ(read.record_limit, row.record_limit);
        EXPECT_EQ(read.data_limit, row.data_limit);
        EXPECT_EQ(read.records_cut, row.cut);
    }
}

// The decoder must not make records out of hiss. At -10 dB the noise is 10 dB above the level of
// the tones, against 0 dB in the noisiest of the hard rows.
TEST(AudioDecoder, NoiseAloneGivesNoRecords) {
    TempDir dir;
    ChannelOptions options;
    options.noise = true;
    options.snr_db = -10;
    options.seed = 3;
    const Bytes a = standard_block(1);
    // A gap of a minute and no record worth the name: the noise is all there is.
    const std::vector<AudioRecordView> views = {{a.data(), 0, 60000, 600}};
    const std::string path = dir.path("hiss.wav");
    ASSERT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
    const RecordingRead read = read_recording_file(path.c_str());
    EXPECT_EQ(read.error, 0);
    EXPECT_TRUE(read.records.empty());
}

}  // namespace
