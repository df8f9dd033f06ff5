// Recordings through the tool: reads known by their content, outputs named .wav written as
// recordings, the warnings and notes, and the whole rescue from three impaired recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/tape_files.h"
#include "audio/audio_reader.h"
#include "audio/channel.h"
#include "audio/fsk_modulator.h"
#include "support/audio_tapes.h"
#include "tape/cas_file.h"

namespace {

TEST(AudioRun, WavNamesInAnyCase) {
    const struct {
        std::string name;
        bool wav;
    } rows[] = {
        {"tape.wav", true},      {"TAPE.WAV", true}, {"a/b.Wav", true},
        {".wav", true},          {"wav", false},     {"tape.wave", false},
        {"tape.wav.cas", false}, {"", false},        {"tapewav", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_wav_name(row.name.c_str()), row.wav);
    }
}

// A recording of the records with the simulator's options, at path.
void make_recording(const std::vector<AUDIO_RECORD_VIEW>& views, const CHANNEL_OPTIONS& options,
                    const std::string& path) {
    const SIM_RESULT made = simulate_records(views.data(), views.size(), options, path.c_str());
    ASSERT_EQ(made.error, 0);
    ASSERT_EQ(made.format_error, nullptr);
}

TEST(AudioRun, ARecordIsReadByItsContentWhateverItsName) {
    const std::vector<BYTES> records = {standard_block(1), standard_block(2), standard_block(3)};
    const std::vector<AUDIO_RECORD_VIEW> views =
        views_of(records, {9000, 250, 250}, {600, 600, 600});
    for (const char* name : {"take1.wav", "take1.cas", "take1.hex", "TAKE1"}) {
        SCOPED_TRACE(name);
        TEMP_DIR dir;
        CHANNEL_OPTIONS options;
        options.title = "THREE BLOCKS";
        make_recording(views, options, dir.path(name));
        std::unique_ptr<TAPE_IMAGE> image = new_tape();
        const TAPE_READ read = read_tape(*image, dir.path(name).c_str());
        EXPECT_EQ(read.file.error, 0);
        EXPECT_TRUE(read.audio);
        EXPECT_TRUE(image_invariants_hold(*image));
        EXPECT_STREQ(image->name, "THREE BLOCKS");
        EXPECT_EQ(image->baud, 600u);
        ASSERT_EQ(tape_count(*image), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(record_bytes(image->records[i]), records[i]);
            EXPECT_EQ(image->records[i].baud, 600u);
        }
        EXPECT_NEAR(image->records[0].gap, 9000, 20);
    }
}

TEST(AudioRun, WarningsAndNotesOfRecordings) {
    const std::vector<BYTES> records = {standard_block(1), standard_block(2)};
    const std::vector<AUDIO_RECORD_VIEW> views = views_of(records, {500, 250}, {600, 600});
    struct ROW {
        const char* what;
        void (*change)(CHANNEL_OPTIONS&);
        uint32_t records;
        std::string err;  // with F for the read's name
    };
    const std::vector<ROW> rows = {
        {"mono", [](CHANNEL_OPTIONS&) {}, 2, ""},
        {"a sample rate too low", [](CHANNEL_OPTIONS& o) { o.rate = 16000; }, 0,
         "tritape: warning: cannot read 'F': sample rate 16000 Hz is too low\n"},
        {"data on the left",
         [](CHANNEL_OPTIONS& o) {
             o.other = OTHER_VOICE;
             o.data_channel = 0;
         },
         2,
         "tritape: note: 'F': stereo recording: kept the left channel (2 good records, the right "
         "one 0)\n"},
        {"data on the right", [](CHANNEL_OPTIONS& o) { o.other = OTHER_SILENCE; }, 2,
         "tritape: note: 'F': stereo recording: kept the right channel (2 good records, the left "
         "one 0)\n"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        TEMP_DIR dir;
        CHANNEL_OPTIONS options;
        row.change(options);
        const std::string take = dir.path("take.wav");
        make_recording(views, options, take);
        const std::string cas = dir.path("read.cas");
        write_file(cas, cas_file_bytes("", 600, records, {500, 250}));
        const RUN_RESULT result = run_tool({take, cas, cas, dir.path("out.cas")});
        EXPECT_EQ(result.status, 0);
        std::string err = row.err;
        for (size_t at = err.find("'F'"); at != std::string::npos; at = err.find("'F'"))
            err.replace(at, 3, "'" + take + "'");
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.out.rfind(BANNER_TEXT, 0), 0u);
        EXPECT_NE(result.out.find(
                      take + "\nFile name: \nNum of Rec: " + std::to_string(row.records) + "\n"),
                  std::string::npos);
    }
}

TEST(AudioRun, ADamagedRecordingWarnsAndReadsAsEmpty) {
    TEMP_DIR dir;
    const std::string take = dir.path("broken.wav");
    write_file(take, BYTES({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}));
    const std::string cas = dir.path("read.cas");
    write_file(cas, cas_file_bytes("", 600, {standard_block(1)}, {250}));
    const RUN_RESULT result = run_tool({take, cas, cas, dir.path("out.cas")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err.rfind("tritape: warning: cannot read '" + take + "': ", 0), 0u);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_NE(result.out.find(take + "\nFile name: \nNum of Rec: 0\n"), std::string::npos);
}

TEST(AudioRun, AnOutputNamedWavIsARecordingOfTheMergedTape) {
    for (const char* name : {"good.wav", "GOOD.WAV"}) {
        SCOPED_TRACE(name);
        TEMP_DIR dir;
        const std::vector<BYTES> records = {standard_block(1), standard_block(2),
                                            standard_block(3)};
        const std::string cas = dir.path("read.cas");
        write_file(cas, cas_file_bytes("WRITTEN BACK", 600, records, {19000, 300, 4000}));
        const std::string out = dir.path(name);
        const RUN_RESULT result = run_program({cas, cas, cas, out});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const AUDIO_READ_RESULT read = read_recording(out.c_str());
        EXPECT_EQ(read.sample_rate, 44100u);
        EXPECT_EQ(read.channels, 1u);
        EXPECT_EQ(read.title, "WRITTEN BACK");
        ASSERT_EQ(read.records.size(), 3u);
        const uint32_t snapped[] = {20000, 250, 3000};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read.records[i].bytes, records[i]);
            EXPECT_EQ(read.records[i].baud, 600u);
            EXPECT_NEAR(read.records[i].gap_ms, snapped[i], 20);
        }
    }
}

TEST(AudioRun, RecordsTooFastForATapeDeckAreCounted) {
    std::unique_ptr<TAPE_IMAGE> image = new_tape("TURBO");
    add_record(*image, standard_block(1), 250, 600);
    for (const uint32_t baud : {1500u, 1501u, 3995u})
        add_record(*image, standard_block(2), 250, baud);
    EXPECT_EQ(records_above_tape_rates(*image), 2u);
}

// Turbo records meant for devices that play CAS files directly are written at their rate,
// and the user is told; records at tape rates, from a recording, keep their own rates.
TEST(AudioRun, RatesGoThroughRecordingsBothWays) {
    TEMP_DIR dir;
    const std::vector<BYTES> records = {standard_block(1), standard_block(2), standard_block(3)};
    BYTES turbo = cas_chunk("FUJI", {'T'}) + cas_chunk("baud", {}, 600) +
                  cas_chunk("data", records[0], 20000) + cas_chunk("baud", {}, 3995) +
                  cas_chunk("data", records[1], 250) + cas_chunk("data", records[2], 250);
    const std::string cas = dir.path("turbo.cas");
    write_file(cas, turbo);
    const std::string out = dir.path("turbo.wav");
    const RUN_RESULT result = run_program({cas, cas, cas, out});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tritape: note: '" + out +
                              "': 2 records are above 1500 baud, written at their rate all the "
                              "same: no tape deck will carry them\n");

    // A recording at 820 baud gives records at its measured rate (within 1%), and the CAS
    // output's baud chunk says so.
    CHANNEL_OPTIONS options;
    const std::string take = dir.path("slow.wav");
    make_recording(views_of(records, {9000, 250, 250}, {820, 820, 820}), options, take);
    const std::string merged = dir.path("merged.cas");
    const RUN_RESULT slow = run_program({take, take, take, merged, "-orgsp"});
    EXPECT_EQ(slow.status, 0);
    const BYTES written = read_file(merged);
    ASSERT_GE(written.size(), 16u);
    ASSERT_EQ(std::string(written.begin() + 8, written.begin() + 12), "baud");  // no title
    const uint32_t rate = written[14] | uint32_t{written[15]} << 8;
    EXPECT_NEAR(rate, 820, 8.2);
    EXPECT_NE(slow.out.find("Boud: " + std::to_string(rate) + "\n"), std::string::npos);
}

// The whole rescue: three recordings of the example tape, each with dropouts in records of
// its own, merged by the built tool into the original tape, byte for byte.
TEST(AudioRun, ThreeRecordingsWithDropoutsMergeIntoTheOriginal) {
    // A leader over 8 s is snapped back to the original's 20 s; the other gaps are 250 ms.
    const EXAMPLE_TAPE tape = example_tape(9000, 1000);
    const std::vector<std::vector<uint32_t>> dropped = {{3, 17, 30}, {8, 22, 38}, {0, 12, 25}};
    TEMP_DIR dir;
    std::vector<std::string> args;
    for (size_t take = 0; take < dropped.size(); ++take) {
        CHANNEL_OPTIONS options;
        options.seed = static_cast<uint32_t>(40 + take);
        options.noise = true;
        options.snr_db = 20;
        options.title = tape.image->name;
        for (const uint32_t record : dropped[take]) {
            const double at = record_start_seconds(tape.views.data(), record) + 1.0 + 0.1 * take;
            options.dropouts.push_back({at, 15});
        }
        args.push_back(dir.path("take" + std::to_string(take + 1) + ".wav"));
        make_recording(tape.views, options, args.back());
        // Each take on its own holds bad records where its dropouts were.
        const AUDIO_READ_RESULT read = read_recording(args.back().c_str());
        ASSERT_EQ(read.records.size(), 39u);
        EXPECT_EQ(read.good_records[0], 36u);
    }
    args.push_back(dir.path("rescued.cas"));
    const RUN_RESULT result = run_program(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir.path("rescued.cas")),
              read_file(std::string(SOURCE_DIR) + "/examples/original.cas"));
    const std::string cmp =
        "cmp -s '" + dir.path("rescued.cas") + "' '" + SOURCE_DIR + "/examples/original.cas'";
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

}  // namespace
