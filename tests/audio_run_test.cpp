// Recordings through the tool: reads known by their content, outputs named .wav written as
// recordings, the warnings and notes, and the whole rescue from three impaired recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/tape_files.h"
#include "audio/audio_reader.h"
#include "audio/fsk_modulator.h"
#include "channel.h"
#include "support/audio_tapes.h"
#include "tape/cas_file.h"

namespace {

TEST(AudioRun, WavNamesInAnyCase) {
    // The dot is needed, a name that is nothing but the extension counts, and only the end of the
    // name matters: "tape.wav.cas" is no recording.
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
void make_recording(const std::vector<AudioRecordView>& views, const ChannelOptions& options,
                    const std::string& path) {
    // The views point into the caller's records, which must live until this call is over. A failed
    // ASSERT below leaves only this helper, and the calling test goes on.
    const SimResult made = simulate_records(views.data(), views.size(), options, path.c_str());
    ASSERT_EQ(made.error, 0);
    ASSERT_EQ(made.format_error, nullptr);
}

TEST(AudioRun, ARecordIsReadByItsContentWhateverItsName) {
    const std::vector<Bytes> records = {standard_block(1), standard_block(2), standard_block(3)};
    const std::vector<AudioRecordView> views = views_of(records, {9000, 250, 250}, {600, 600, 600});
    // The same recording is made under four names, two of them with the extensions of the tool's
    // other formats and one with none, so the name alone cannot lead to the right reader.
    for (const char* name : {"take1.wav", "take1.cas", "take1.hex", "TAKE1"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        ChannelOptions options;
        // The recording's title is how the tape's name travels: it comes back as the image's name
        // below.
        options.title = "THREE BLOCKS";
        make_recording(views, options, dir.path(name));
        std::unique_ptr<TapeImage> image = new_tape();
        const ReadResult read = read_tape(*image, dir.path(name).c_str());
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.format, FORMAT_RECORDING);
        EXPECT_TRUE(image_invariants_hold(*image));
        EXPECT_STREQ(image->name, "THREE BLOCKS");
        EXPECT_EQ(image->baud, 600u);
        ASSERT_EQ(tape_count(*image), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(record_bytes(image->records[i]), records[i]);
            EXPECT_EQ(image->records[i].baud, 600u);
        }
        // The gap is measured from the signal, so it is held to 20 ms and not to the exact number.
        EXPECT_NEAR(image->records[0].gap, 9000, 20);
    }
}

// The result says which reader read the file, so that its notes are the reader's.
TEST(AudioRun, TheResultSaysWhichReaderRead) {
    TempDir dir;
    const std::vector<Bytes> records = {standard_block(1)};
    make_recording(views_of(records, {500}, {600}), ChannelOptions(), dir.path("take.wav"));
    write_file(dir.path("read.cas"), cas_file_bytes("", 600, records, {500}));
    // Hex text under a .cas name: the expected format is the one of the content.
    write_file(dir.path("dump.cas"), "T\n" + hex_line("00500", records[0]));
    write_file(dir.path("read.hex"), "T\n" + hex_line("00500", records[0]));
    // The missing file shows that the name does not fill in the format: though it ends in .wav, it
    // must come back as not read, with no records.
    struct Row {
        const char* name;
        ReadFormat format;
        uint32_t records;
    } rows[] = {
        // clang-format off
        {"take.wav", FORMAT_RECORDING, 1},
        {"read.cas", FORMAT_CAS, 1},
        {"read.hex", FORMAT_HEX, 1},
        {"dump.cas", FORMAT_HEX, 1},  // by its content
        {"missing.wav", FORMAT_NOT_READ, 0},
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<TapeImage> image = new_tape();
        const ReadResult read = read_tape(*image, dir.path(row.name).c_str());
        EXPECT_EQ(read.format, row.format);
        EXPECT_EQ(tape_count(*image), row.records);
    }
}

// The tool opens a recording once: the decoder reads the opened file from its start, wherever
// looking at its first bytes left it.
TEST(AudioRun, ARecordingOpenedOnceIsReadFromItsStart) {
    TempDir dir;
    const std::vector<Bytes> records = {standard_block(1), standard_block(2)};
    const std::string take = dir.path("take.wav");
    make_recording(views_of(records, {500, 250}, {600, 600}), ChannelOptions(), take);
    std::FILE* file = std::fopen(take.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Reading 100 bytes moves the file's position past the 44 bytes of header and into the
    // samples. A decoder that went on from there would find no RIFF header, so read_recording has
    // to go back to the start itself.
    char head[100];
    ASSERT_EQ(std::fread(head, 1, sizeof head, file), sizeof head);
    std::unique_ptr<TapeImage> image = new_tape();
    const ReadResult read = read_recording(*image, file);
    // The file still belongs to the caller after read_recording, which must leave it open.
    std::fclose(file);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.recording.format_error, nullptr);
    ASSERT_EQ(tape_count(*image), 2u);
    EXPECT_EQ(record_bytes(image->records[0]), records[0]);
    EXPECT_EQ(record_bytes(image->records[1]), records[1]);
}

TEST(AudioRun, WarningsAndNotesOfRecordings) {
    const std::vector<Bytes> records = {standard_block(1), standard_block(2)};
    const std::vector<AudioRecordView> views = views_of(records, {500, 250}, {600, 600});
    struct Row {
        const char* what;
        // A plain function pointer is enough, since none of the rows' lambdas captures anything.
        // Each one changes options that start from their defaults.
        void (*change)(ChannelOptions&);
        uint32_t records;
        std::string err;  // with F for the read's name
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"mono", [](ChannelOptions&) {}, 2, ""},
        {"a sample rate too low", [](ChannelOptions& o) { o.rate = 16000; }, 0, "tritape: warning: cannot read 'F': sample rate 16000 Hz is too low\n"},
        {"data on the left", [](ChannelOptions& o) {o.other = OTHER_VOICE; o.data_channel = 0;}, 2, "tritape: note: 'F': stereo recording: kept the left channel (2 good records, the right one 0)\n"},
        {"data on the right", [](ChannelOptions& o) { o.other = OTHER_SILENCE; }, 2, "tritape: note: 'F': stereo recording: kept the right channel (2 good records, the left one 0)\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ChannelOptions options;
        row.change(options);
        const std::string take = dir.path("take.wav");
        make_recording(views, options, take);
        const std::string cas = dir.path("read.cas");
        // The other two reads are good copies of the same tape, so the one recording is the only
        // source of warnings and the run has something to merge even when the recording gives
        // nothing.
        write_file(cas, cas_file_bytes("", 600, records, {500, 250}));
        const RunResult result = run_tool({take, cas, cas, dir.path("out.cas")});
        // A recording that cannot be read is a warning, not a failure: the status is 0 in each
        // row, also in the one with 0 records.
        EXPECT_EQ(result.status, 0);
        std::string err = row.err;
        // Each search starts again at the front, and the loop ends because the path put in does
        // not itself contain 'F' in quotes.
        for (size_t at = err.find("'F'"); at != std::string::npos; at = err.find("'F'"))
            err.replace(at, 3, "'" + take + "'");
        EXPECT_EQ(result.err, err);
        // rfind with position 0 can match only at the front, so this asks that the output begins
        // with the banner.
        EXPECT_EQ(result.out.rfind(BANNER_TEXT, 0), 0u);
        EXPECT_NE(result.out.find(
                      take + "\nFile name: \nNum of Rec: " + std::to_string(row.records) + "\n"),
                  std::string::npos);
    }
}

TEST(AudioRun, ADamagedRecordingWarnsAndReadsAsEmpty) {
    TempDir dir;
    const std::string take = dir.path("broken.wav");
    // A true RIFF header whose size of 4 covers WAVE and nothing else: the file is known as a
    // recording by its content but has neither a format nor a data chunk.
    write_file(take, Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}));
    const std::string cas = dir.path("read.cas");
    write_file(cas, cas_file_bytes("", 600, {standard_block(1)}, {250}));
    const RunResult result = run_tool({take, cas, cas, dir.path("out.cas")});
    EXPECT_EQ(result.status, 0);
    // Only the start of the line is pinned, up to the reason, so the wording of the reason may
    // change.
    EXPECT_EQ(result.err.rfind("tritape: warning: cannot read '" + take + "': ", 0), 0u);
    // One line in all: after the warning there must be no further note, such as the one that says
    // no record was found.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_NE(result.out.find(take + "\nFile name: \nNum of Rec: 0\n"), std::string::npos);
}

TEST(AudioRun, AnOutputNamedWavIsARecordingOfTheMergedTape) {
    for (const char* name : {"good.wav", "GOOD.WAV"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::vector<Bytes> records = {standard_block(1), standard_block(2),
                                            standard_block(3)};
        const std::string cas = dir.path("read.cas");
        // The gaps are a little off on purpose, to show that the output holds the merged tape's
        // gaps and not a copy of those read.
        write_file(cas, cas_file_bytes("WRITTEN BACK", 600, records, {19000, 300, 4000}));
        const std::string out = dir.path(name);
        const RunResult result = run_program({cas, cas, cas, out});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const RecordingRead read = read_recording_file(out.c_str());
        EXPECT_EQ(read.sample_rate, 44100u);
        EXPECT_EQ(read.channels, 1u);
        EXPECT_EQ(read.title, "WRITTEN BACK");
        ASSERT_EQ(read.records.size(), 3u);
        // What the merge makes of 19000, 300 and 4000. The check allows 20 ms, far less than the
        // 50 ms between 300 and 250, so a gap that was not snapped would fail.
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
    std::unique_ptr<TapeImage> image = new_tape("TURBO");
    add_record(*image, standard_block(1), 250, 600);
    // The limit itself is allowed: 1500 is not counted and 1501 is. With 3995 that makes two, and
    // the record at 600 does not count either.
    for (const uint32_t baud : {1500u, 1501u, 3995u})
        add_record(*image, standard_block(2), 250, baud);
    EXPECT_EQ(records_above_tape_rates(*image), 2u);
}

// Turbo records meant for devices that play CAS files directly are written at their rate,
// and the user is told; records at tape rates, from a recording, keep their own rates.
TEST(AudioRun, RatesGoThroughRecordingsBothWays) {
    TempDir dir;
    const std::vector<Bytes> records = {standard_block(1), standard_block(2), standard_block(3)};
    // A baud chunk sets the rate for the data chunks after it until the next one. The first record
    // is therefore at 600 and the other two at 3995, which gives the 2 records of the note.
    Bytes turbo = cas_chunk("FUJI", {'T'}) + cas_chunk("baud", {}, 600) +
                  cas_chunk("data", records[0], 20000) + cas_chunk("baud", {}, 3995) +
                  cas_chunk("data", records[1], 250) + cas_chunk("data", records[2], 250);
    const std::string cas = dir.path("turbo.cas");
    write_file(cas, turbo);
    const std::string out = dir.path("turbo.wav");
    // The same file serves as all three reads, yet the note comes once, as it speaks of the output
    // and not of a read.
    const RunResult result = run_program({cas, cas, cas, out});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tritape: note: '" + out +
                              "': 2 records are above 1500 baud, written at their rate all the "
                              "same: no tape deck will carry them\n");

    // A recording at 820 baud gives records at its measured rate (within 1%), and the CAS
    // output's baud chunk says so.
    ChannelOptions options;
    const std::string take = dir.path("slow.wav");
    make_recording(views_of(records, {9000, 250, 250}, {820, 820, 820}), options, take);
    const std::string merged = dir.path("merged.cas");
    const RunResult slow = run_program({take, take, take, merged, "-orgsp"});
    EXPECT_EQ(slow.status, 0);
    const Bytes written = read_file(merged);
    // The bytes up to 15 are used below, so a short file must stop the test at this point.
    ASSERT_GE(written.size(), 16u);
    // With an empty title the first chunk is a bare 8-byte header, so the second chunk's type
    // stands at 8.
    ASSERT_EQ(std::string(written.begin() + 8, written.begin() + 12), "baud");  // no title
    // A CAS chunk header is four bytes of type, two of length and two of auxiliary value, low byte
    // first. In a baud chunk that last value is the rate: at 8 + 6 = 14.
    const uint32_t rate = written[14] | uint32_t{written[15]} << 8;
    // 8.2 is 1% of 820. The report must then show exactly the rate found in the file, whatever it
    // was measured to be.
    EXPECT_NEAR(rate, 820, 8.2);
    EXPECT_NE(slow.out.find("Boud: " + std::to_string(rate) + "\n"), std::string::npos);
}

// The whole rescue: three recordings of the example tape, each with dropouts in records of
// its own, merged by the built tool into the original tape, byte for byte.
TEST(AudioRun, ThreeRecordingsWithDropoutsMergeIntoTheOriginal) {
    // A leader over 8 s is snapped back to the original's 20 s; the other gaps are 250 ms.
    const ExampleTape tape = example_tape(9000, 1000);
    // No record number appears twice, so each damaged record is whole in the two other takes and
    // the merge has good copies to choose from. One record dropped in two takes would weaken that.
    const std::vector<std::vector<uint32_t>> dropped = {{3, 17, 30}, {8, 22, 38}, {0, 12, 25}};
    TempDir dir;
    std::vector<std::string> args;
    for (size_t take = 0; take < dropped.size(); ++take) {
        ChannelOptions options;
        // A seed for each take, 40, 41 and 42, so that the three do not share one noise.
        options.seed = static_cast<uint32_t>(40 + take);
        options.noise = true;
        options.snr_db = 20;
        // The rescued file is compared whole, its name included, so each take carries the tape's
        // name as its title.
        options.title = tape.image->name;
        for (const uint32_t record : dropped[take]) {
            // About a second into the record and not at its start, so the record is still found
            // but damaged: the count below stays at 39. The 0.1 s steps put the damage at another
            // place in each take.
            const double at = record_start_seconds(tape.views.data(), record) + 1.0 + 0.1 * take;
            options.dropouts.push_back({at, 15});
        }
        args.push_back(dir.path("take" + std::to_string(take + 1) + ".wav"));
        // The path was just added to args, so it is both the file made and the argument given to
        // the tool later.
        make_recording(tape.views, options, args.back());
        // Each take on its own holds bad records where its dropouts were.
        const RecordingRead read = read_recording_file(args.back().c_str());
        ASSERT_EQ(read.records.size(), 39u);
        // 39 records less the three with dropouts. This proves that the takes are really impaired;
        // without it the test would pass with dropouts that did no harm.
        EXPECT_EQ(read.good_records[0], 36u);
    }
    args.push_back(dir.path("rescued.cas"));
    const RunResult result = run_program(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir.path("rescued.cas")),
              read_file(std::string(SOURCE_DIR) + "/examples/original.cas"));
    const std::string cmp =
        "cmp -s '" + dir.path("rescued.cas") + "' '" + SOURCE_DIR + "/examples/original.cas'";
    // The comparison is made a second time by a program of its own, so it does not rest on
    // read_file alone. The single quotes keep spaces in the paths together, and cmp gives 0 only
    // for equal files.
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

// The writer's recording of one standard block, with its data chunk's size said as said and
// after bytes after it.
Bytes with_data_size(const Bytes& wav, uint32_t said, const Bytes& after) {
    Bytes out = wav;
    // Bytes 40 to 43 are the data chunk's size only in a recording without a title, where that
    // chunk starts at 36. The loop writes the lowest byte first.
    for (int i = 0; i < 4; ++i)
        out[40 + i] = static_cast<uint8_t>(said >> (8 * i));
    out.insert(out.end(), after.begin(), after.end());
    // Set after the extra bytes are in, so that the RIFF size stays true and the data chunk's size
    // is the only wrong field.
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

// One line per kind of what a recording held that was not decoded, and nothing for what is
// not data; the recording is each of the three reads.
TEST(AudioRun, NotesOfWhatWasNotDecoded) {
    const Bytes block = standard_block(3);
    const Bytes one_block = recording_bytes(views_of({block}, {300}, {600}));
    // A count of bytes, despite its name, because the notes speak of bytes: the file less its 44
    // bytes of headers.
    const uint32_t samples = static_cast<uint32_t>(one_block.size() - 44);
    const TurboMiddleTape turbo = turbo_middle_tape();
    const std::vector<Bytes> three = {standard_block(40), standard_block(41), standard_block(42)};
    struct Row {
        const char* what;
        // A std::function, since most of these makers capture the blocks and tapes built above,
        // which a plain function pointer could not carry.
        std::function<void(const std::string&)> make;
        uint32_t records;
        std::string err;  // F for the recording's name
    };
    const std::vector<Row> rows = {
        {"the example tape with its leader and a trailing minute of hiss",
         [](const std::string& path) {
             const ExampleTape tape = example_tape(9000, 1000);
             ChannelOptions o;
             // The tail makes the file 60 s longer and the hiss, which starts where the tape's
             // signal ends, fills just that part. No note is expected for it or for the leader.
             o.tail = 60;
             o.inserts.push_back(
                 {SOUND_HISS, modulated_length(tape.views.data(), tape.views.size()), 60});
             make_recording(tape.views, o, path);
         },
         39, ""},
        {"nothing but hiss",
         [&](const std::string& path) {
             ChannelOptions o;
             o.inserts.push_back({SOUND_HISS, 0, 20});
             // A record of length 0 has no bytes to find. The hiss starts at 0 and its 20 s are
             // longer than the 10 s gap, so no clean leader is left either.
             make_recording({{block.data(), 0, 10000, 600}}, o, path);
         },
         0, "tritape: note: 'F': no record was found in the recording\n"},
        {"a 3995-baud middle",
         [&](const std::string& path) {
             make_recording(views_of(turbo.records, turbo.gaps, turbo.bauds), ChannelOptions(),
                            path);
         },
         4, "tritape: note: 'F': 1 stretch of signal was not decoded: 0:07.4-0:14.1\n"},
        {"square pulses in a gap",
         [&](const std::string& path) {
             ChannelOptions o;
             // The first gap is 1 s and a block of 132 bytes at 10 bits each takes 2.2 s at 600
             // baud, so record 0 ends at 3.2 s. The pulses start 1 s later and stop at 9.2 s, 2 s
             // before the next record: these are the times in the note.
             o.inserts.push_back({SOUND_PULSES, 4.2, 5});
             make_recording(views_of(three, {1000, 8000, 1000}, {600, 600, 600}), o, path);
         },
         3, "tritape: note: 'F': 1 stretch of signal was not decoded: 0:04.2-0:09.2\n"},
        {"a sync with no byte after it",
         [&](const std::string& path) {
             TonePieces pieces;
             add_mark(pieces, 0.5);
             // Two sync bytes and then a full second of mark: a record that begins and never goes
             // on. The real block after it must still be read, with the lone sync counted apart
             // from it.
             add_bytes(pieces, {0x55, 0x55}, 600);
             add_mark(pieces, 1.0);
             add_bytes(pieces, block, 600);
             add_mark(pieces, 0.5);
             write_file(path, tone_recording(pieces));
         },
         1, "tritape: note: 'F': 1 sync with no byte after it was not taken for a record\n"},
        {"a data chunk's size never set",
         [&](const std::string& path) {
             write_file(path, with_data_size(one_block, 0xFFFFFFFF, {}));
         },
         1,
         "tritape: note: 'F': its data chunk's size is unset (0xFFFFFFFF: the recording was never "
         "closed): read to the end of the file, " +
             std::to_string(samples) + " bytes\n"},
        {"a data chunk's size past the end",
         [&](const std::string& path) {
             // The file gets no longer, only the size it claims does: 4410 bytes more than it
             // holds, which the note must show beside the real count.
             write_file(path, with_data_size(one_block, samples + 4410, {}));
         },
         1,
         "tritape: note: 'F': its data chunk says " + std::to_string(samples + 4410) +
             " bytes, the file holds " + std::to_string(samples) +
             ": read to the end of the file\n"},
        {"bytes after the data chunk that are no chunk",
         [&](const std::string& path) {
             // The size is right this time, so the 100 zero bytes lie beyond the data and must not
             // be read as samples.
             write_file(path, with_data_size(one_block, samples, Bytes(100, 0)));
         },
         1, "tritape: note: 'F': 100 bytes after its data chunk are no chunk and were not read\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string take = dir.path("take.wav");
        row.make(take);
        const RunResult result = run_program({take, take, take, dir.path("out.cas")});
        EXPECT_EQ(result.status, 0);
        // The recording is all three reads, and each read reports for itself, so each expected
        // line comes three times. Rows with no note stay empty.
        std::string err = row.err + row.err + row.err;
        for (size_t at = err.find("'F'"); at != std::string::npos; at = err.find("'F'"))
            err.replace(at, 3, "'" + take + "'");
        EXPECT_EQ(result.err, err);
        EXPECT_NE(result.out.find(take + "\nFile name: "), std::string::npos);
        EXPECT_NE(result.out.find("Num of Rec: " + std::to_string(row.records) + "\n"),
                  std::string::npos);
    }
}

// A byte whose framing failed makes its record damaged in the report, though its checksum
// holds: here a byte with no stop bit.
TEST(AudioRun, ARecordWithAFramingErrorIsDamaged) {
    const Bytes first = standard_block(7), second = standard_block(8);
    TonePieces pieces;
    add_mark(pieces, 0.5);
    add_bytes(pieces, first, 600);
    add_mark(pieces, 0.25);
    // The second record is built on its own so that its pieces count from 0 and one bit of it can
    // be found by its number.
    TonePieces bytes;
    add_bytes(bytes, second, 600);
    // Each byte is ten pieces: a start bit, eight data bits and a stop bit. Byte 40 starts at
    // piece 400 and its stop bit is 409. That piece becomes a 0 of the same length, one bit at 600
    // baud, so all data bits and the timing after it stay as they were.
    bytes[40 * 10 + 9] = {1.0 / 600, 0, 1};  // byte 40's stop bit
    pieces.insert(pieces.end(), bytes.begin(), bytes.end());
    add_mark(pieces, 0.5);
    TempDir dir;
    const std::string take = dir.path("take.wav");
    write_file(take, tone_recording(pieces));
    std::unique_ptr<TapeImage> image = new_tape();
    const ReadResult read = read_tape(*image, take.c_str());
    ASSERT_EQ(tape_count(*image), 2u);
    // The bytes are the right ones, checksum included, so the damage can be known only from the
    // count of framing errors.
    EXPECT_EQ(record_bytes(image->records[1]), second);
    EXPECT_EQ(image->records[0].framing_errors, 0u);
    EXPECT_EQ(image->records[1].framing_errors, 1u);
    const std::string cas = dir.path("read.cas");
    // The two other reads hold both records whole, which lets the merge give a good record in
    // spite of the damaged one.
    write_file(cas, cas_file_bytes("", 600, {first, second}, {500, 250}));
    const RunResult result = run_program({take, cas, cas, dir.path("out.cas")});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(take + "\n" +
                              "File name: \nNum of Rec: 2\nBoud: 600\n"
                              "(1) Standart Record Sum OK: 1\n(2) Standart Record Sum BAD: 1\n"),
              std::string::npos);
    // The records are numbered from 0, so this is the second. The three digits stand for the three
    // reads, by the numbers of the report's own lines: 2 is BAD, for the recording, and 1 is OK,
    // for each of the CAS files.
    EXPECT_NE(result.out.find("Record:1 Status:211 Out:good\n"), std::string::npos);
}

TEST(AudioRun, OutputsNamedFlacOrOggAreRecordingsInThatFormat) {
    struct Row {
        const char* name;
        std::string magic;
    };
    const std::vector<Row> rows = {
        {"good.flac", "fLaC"}, {"GOOD.FLAC", "fLaC"}, {"good.ogg", "OggS"}, {"Good.Ogg", "OggS"}};
    const std::vector<Bytes> records = {standard_block(1), standard_block(2),
                                        sealed_record(3, 147, 0x33)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string cas = dir.path("read.cas");
        // The name and the first gap go through the same merge as for a .wav output; only the
        // container and its encoding differ.
        write_file(cas, cas_file_bytes("ENCODED", 600, records, {19000, 300, 250}));
        const std::string out = dir.path(row.name);
        const RunResult result = run_program({cas, cas, cas, out});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const Bytes written = read_file(out);
        ASSERT_GE(written.size(), 4u);
        // The file's first bytes show which format was written. The name proves nothing, and the
        // reader below goes by content and would take a WAV file under this name.
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), row.magic);
        const RecordingRead read = read_recording_file(out.c_str());
        EXPECT_EQ(read.sample_rate, 44100u);
        EXPECT_EQ(read.channels, 1u);
        EXPECT_EQ(read.title, "ENCODED");
        ASSERT_EQ(read.records.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            // Bytes and framing are compared, not samples: an encoder may change the signal a
            // little as long as each bit still reads as it was.
            EXPECT_EQ(read.records[i].bytes, records[i]);
            EXPECT_EQ(read.records[i].framing_errors, 0u);
        }
    }
}

// A name that asks for an audio format this tool does not write stops the run before anything
// is read: the banner and the usage lines, as for any usage error, and nothing written.
TEST(AudioRun, AnAudioFormatItCannotWriteIsRefusedFirst) {
    for (const char* name : {"out.mp3", "OUT.MP3", "out.aif", "out.aiff", "out.AIFF", "out.au",
                             "out.opus", "out.Opus", "out.oga", "out.m4a", "out.M4A"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string out = dir.path(name);
        // None of the three reads exists. If the tool opened them before it looked at the output's
        // name, the error would be about them and not about the format.
        const RunResult result = run_program(
            {dir.path("missing1.cas"), dir.path("missing2.cas"), dir.path("missing3.hex"), out});
        // Status 2 marks a usage error; the recordings above that merely could not be read end
        // with 0.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tritape: cannot write this audio format; use .wav, .flac or .ogg\n");
        EXPECT_EQ(result.out, std::string(BANNER_TEXT) + USAGE_TEXT);
        EXPECT_FALSE(file_exists(out));
    }
    // Names that must get through: the three formats that can be written, other outputs with an
    // audio extension in the middle, and an extension that only begins like a refused one.
    for (const char* name :
         {"out.wav", "out.flac", "out.ogg", "out.mp3.cas", "out.au.hex", "out.opusx"})
        EXPECT_FALSE(is_unwritable_audio_name(name)) << name;
}

TEST(AudioRun, RecordingNamesInAnyCase) {
    // clang-format off
    const struct {
        std::string name;
        bool recording;
    } rows[] = {
        {"a.wav", true}, {"a.WAV", true}, {"a.flac", true}, {"A.FLAC", true}, {"a.ogg", true}, {"a.OgG", true},
        {"a.fla", false}, {"a.og", false}, {"aflac", false}, {"a.flac.hex", false}, {"", false},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_recording_name(row.name.c_str()), row.recording);
    }
}

}  // namespace
