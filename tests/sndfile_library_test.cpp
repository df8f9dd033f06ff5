// libsndfile loaded only when a recording is read or written, and a run where it cannot be
// loaded: the loader pointed at a name that is not there stands for a machine without it.
#include "audio/sndfile_library.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "app/tape_files.h"
#include "audio/audio_reader.h"
#include "audio/sndfile_writer.h"
#include "channel.h"
#include "support/audio_tapes.h"
#include "tape/byte_sink.h"

namespace {

const char* const MISSING_TEXT = "libsndfile is not installed (apt-get install libsndfile1)";

// For as long as it lives, libsndfile cannot be loaded.
struct WithoutSndfile {
    WithoutSndfile() { sndfile_library_use("libsndfile-not-installed.so.0"); }
    ~WithoutSndfile() { sndfile_library_use(nullptr); }
    WithoutSndfile(const WithoutSndfile&) = delete;
    WithoutSndfile& operator=(const WithoutSndfile&) = delete;
};

const std::vector<Bytes> TWO = {standard_block(1), standard_block(2)};

std::string log_line(int slot, const char* statuses, const char* word) {
    return "Record:" + std::to_string(slot) + " Status:" + statuses + " Out:" + word + "\n";
}

// A recording of TWO in the given container, made while the library is there.
void make_recording(const std::string& path, SimContainer container) {
    const std::vector<AudioRecordView> views = views_of(TWO, {1000, 250}, {600, 600});
    ChannelOptions options;
    options.container = container;
    const SimResult made = simulate_records(views.data(), views.size(), options, path.c_str());
    ASSERT_EQ(made.error, 0);
    ASSERT_EQ(made.format_error, nullptr);
}

TEST(SndfileLibrary, LoadsTheLibraryTheBuildFoundAndNotOneThatIsNotThere) {
    const SndfileLibrary* library = sndfile_library();
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->open_virtual, nullptr);
    EXPECT_NE(library->strerror, nullptr);
    {
        WithoutSndfile without;
        EXPECT_EQ(sndfile_library(), nullptr);
        EXPECT_EQ(sndfile_library(), nullptr);  // and not tried again
    }
    EXPECT_NE(sndfile_library(), nullptr);
    EXPECT_STREQ(SNDFILE_MISSING, MISSING_TEXT);
}

// Each user of the library says so, and touches nothing, when it cannot be loaded.
TEST(SndfileLibrary, ItsUsersSayItIsMissing) {
    const std::vector<AudioRecordView> views = views_of(TWO, {1000, 250}, {600, 600});
    const Bytes wav = recording_bytes(views);
    TempDir dir;
    WithoutSndfile without;

    const RecordingRead read = read_recording_bytes(wav.data(), wav.size());
    EXPECT_EQ(read.error, 0);
    EXPECT_STREQ(read.format_error, MISSING_TEXT);
    EXPECT_EQ(read.sample_rate, 0u);
    EXPECT_TRUE(read.records.empty());
    // Not a recording at all is still said as it was.
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    EXPECT_STREQ(read_recording_bytes(text.data(), text.size()).format_error,
                 "not a WAV, FLAC or Ogg recording");

    for (EncodedFormat format : {ENCODED_FLAC, ENCODED_OGG}) {
        std::unique_ptr<ByteSink> sink(new ByteSink);
        Bytes memory(64, 0xEE);
        sink_to_memory(*sink, memory.data(), memory.size());
        const AudioWriteResult written =
            write_encoded_recording(views.data(), views.size(), "T", format, *sink);
        EXPECT_EQ(written.error, ELIBACC);
        sink_flush(*sink);
        EXPECT_EQ(sink->written, 0u);
        EXPECT_EQ(memory, Bytes(64, 0xEE));
    }

    const std::string take = dir.path("take.wav");
    const SimResult made =
        simulate_records(views.data(), views.size(), ChannelOptions{}, take.c_str());
    EXPECT_STREQ(made.format_error, MISSING_TEXT);
    EXPECT_FALSE(file_exists(take));
    EXPECT_STREQ(
        simulate_recording(take.c_str(), ChannelOptions{}, dir.path("x.wav").c_str()).format_error,
        MISSING_TEXT);

    // clang-format off
    const struct {
        const char* name;
        bool unavailable;
    } rows[] = {
        {"out.flac", true}, {"OUT.FLAC", true}, {"out.ogg", true}, {"out.Ogg", true},
        {"out.wav", false}, {"out.WAV", false}, {"out.cas", false}, {"out.hex", false}, {"out.flac.cas", false},
    };
    // clang-format on
    for (const auto& row : rows) {
        EXPECT_EQ(output_unavailable(row.name) != nullptr, row.unavailable) << row.name;
    }
}

TEST(SndfileLibrary, AWritableOutputIsAvailableWithTheLibrary) {
    for (const char* name : {"out.flac", "out.ogg", "out.wav", "out.cas"})
        EXPECT_EQ(output_unavailable(name), nullptr) << name;
}

// A recording given as a read gets the warning of a read that cannot be read, and is read as
// empty, whatever its container; the other two reads merge as ever.
TEST(WithoutSndfile, ARecordingReadsAsEmptyWithAWarning) {
    const struct {
        const char* name;
        SimContainer container;
    } rows[] = {{"take.wav", SIM_WAV},
                {"take.flac", SIM_FLAC},
                {"take.ogg", SIM_OGG},
                {"take.cas", SIM_WAV}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string take = dir.path(row.name), cas = dir.path("read.cas");
        const std::string out = dir.path("good.cas");
        make_recording(take, row.container);
        write_file(cas, cas_file_bytes("TWO", 600, TWO, {20000, 250}));
        WithoutSndfile without;
        const RunResult result = run_tool({take, cas, cas, out});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err,
                  "tritape: warning: cannot read '" + take + "': " + MISSING_TEXT + "\n");
        EXPECT_EQ(result.out, BANNER_TEXT + report_text(take, "", 0, 600, {}) +
                                  report_text(cas, "TWO", 2, 600, {2}) +
                                  report_text(cas, "TWO", 2, 600, {2}) +
                                  log_line(0, "011", "good") + log_line(1, "011", "good") + "\n" +
                                  report_text(out, "", 2, 600, {2}) + "Done\n");
        EXPECT_EQ(read_file(out), cas_file_bytes("", 600, TWO, {20000, 250}));
    }
}

// An output named as a FLAC or Ogg recording is not written, and whatever is at its name stays
// as it was; the reports are printed as for any output that cannot be written.
TEST(WithoutSndfile, AFlacOrOggOutputIsNotWritten) {
    const Bytes old_file = {'o', 'l', 'd'};
    const struct {
        const char* name;
        bool there;  // a file of that name is there already
    } rows[] = {{"good.flac", false}, {"GOOD.FLAC", true}, {"good.ogg", false}, {"good.Ogg", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string cas = dir.path("read.cas"), out = dir.path(row.name);
        const std::string map = dir.path("good.map");
        write_file(cas, cas_file_bytes("TWO", 600, TWO, {20000, 250}));
        if (row.there) write_file(out, old_file);
        WithoutSndfile without;
        const RunResult result = run_tool({"--map", map, cas, cas, cas, out});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tritape: cannot write '" + out + "': " + MISSING_TEXT + "\n");
        const std::string report = report_text(cas, "TWO", 2, 600, {2});
        EXPECT_EQ(result.out, BANNER_TEXT + report + report + report +
                                  log_line(0, "111", "perfect") + log_line(1, "111", "perfect") +
                                  "\n" + report_text(out, "TWO", 2, 600, {2}));
        EXPECT_EQ(file_exists(out), row.there);
        if (row.there) {
            EXPECT_EQ(read_file(out), old_file);
        }
        EXPECT_FALSE(file_exists(map));
        EXPECT_TRUE(temporaries_in(dir.path("")).empty());
    }
}

// One read converted: the same refusal.
TEST(WithoutSndfile, AConvertedReadIsNotWrittenAsFlac) {
    TempDir dir;
    const std::string cas = dir.path("read.cas"), out = dir.path("good.flac");
    write_file(cas, cas_file_bytes("TWO", 600, TWO, {20000, 250}));
    WithoutSndfile without;
    const RunResult result = run_tool({"--convert", cas, out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tritape: cannot write '" + out + "': " + MISSING_TEXT + "\n");
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(cas, "TWO", 2, 600, {2}) +
                              report_text(out, "TWO", 2, 600, {2}));
    EXPECT_FALSE(file_exists(out));
}

// The WAV writer is the tool's own: a WAV output needs no library, and CAS files and hex dumps
// merge as they do with it, byte for byte.
TEST(WithoutSndfile, CasHexAndWavOutputsAreAsWithTheLibrary) {
    const std::string examples = std::string(SOURCE_DIR) + "/examples/";
    for (const char* name : {"merged.cas", "merged.hex", "merged.wav"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string out = dir.path(name);
        const std::vector<std::string> args = {examples + "read1.cas", examples + "read2.cas",
                                               examples + "read3.hex", out};
        const RunResult with = run_tool(args);
        const Bytes written_with = read_file(out);
        ASSERT_EQ(with.status, 0);
        WithoutSndfile without;
        const RunResult result = run_tool(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, with.out);
        EXPECT_EQ(result.err, with.err);
        EXPECT_EQ(read_file(out), written_with);
    }
}

// What the dynamic loader loads for a run of the built program (its own LD_DEBUG report).
std::string libraries_loaded(const std::vector<std::string>& args, const TempDir& dir) {
    std::string command = "LD_DEBUG=libs '" + std::string(TRITAPE_EXE) + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " >/dev/null 2>'" + dir.path("loader.txt") + "' </dev/null";
    EXPECT_NE(std::system(command.c_str()), -1);
    const Bytes text = read_file(dir.path("loader.txt"));
    return std::string(text.begin(), text.end());
}

// The program does not load libsndfile, nor need it, until a recording is read or written
// through it: not at start, not for CAS files and hex dumps, not for a WAV output.
TEST(WithoutSndfile, TheProgramLoadsLibsndfileOnlyForARecording) {
    const std::string examples = std::string(SOURCE_DIR) + "/examples/";
    TempDir dir;
    const std::string take = dir.path("take.wav");
    write_file(take, recording_bytes(views_of(TWO, {1000, 250}, {600, 600})));
    const std::string r1 = examples + "read1.cas", r2 = examples + "read2.cas";
    const std::string r3 = examples + "read3.hex";
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool loads;
    } rows[] = {
        {"--version", {"--version"}, false},
        {"CAS and hex to CAS", {r1, r2, r3, dir.path("out.cas")}, false},
        {"CAS and hex to hex", {r1, r2, r3, dir.path("out.hex")}, false},
        {"CAS and hex to WAV", {r1, r2, r3, dir.path("out.wav")}, false},
        {"a WAV read", {take, r2, r3, dir.path("out2.cas")}, true},
        {"a FLAC output", {r1, r2, r3, dir.path("out.flac")}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string loaded = libraries_loaded(row.args, dir);
        ASSERT_NE(loaded.find("libc.so"), std::string::npos) << "no report from the loader";
        EXPECT_EQ(loaded.find("libsndfile") != std::string::npos, row.loads);
    }
}

}  // namespace
