// The soft vote through the built program: three recordings of one tape, faint in the same
// place in every pass, each pass with noise of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/tape_files.h"
#include "channel.h"
#include "support/audio_tapes.h"
#include "tape/soft_values.h"

namespace {

const char* const NAME = "TRITAPE DEMO PROGRAM";

// The example tape's first four blocks; the first's checksum changed on the tape itself when
// asked.
struct ShortTape {
    ExampleTape example = example_tape(1000, 1000);
    std::vector<Bytes> records;
    std::vector<AudioRecordView> views;
    explicit ShortTape(bool bad_checksum) {
        for (size_t i = 0; i < 4; ++i)
            records.emplace_back(example.views[i].data,
                                 example.views[i].data + example.views[i].length);
        if (bad_checksum) records[0].back() ^= 0x01;
        views = example.views;
        views.resize(4);
        for (size_t i = 0; i < 4; ++i)
            views[i].data = records[i].data();
    }
};

// Three passes, seeds 1 to 3, SNR 20 dB; from 2.4 s (1.4 s into the first block), 200 ms of
// tape 28 dB weaker in each (weak_db): a weak stretch 8 dB under the noise, in which each pass
// loses bits of its own. With third_lost, the third pass is silent over the whole first block:
// it holds the other three.
std::vector<std::string> three_passes(const ShortTape& tape, const TempDir& dir,
                                      double weak_db = 28, bool third_lost = false) {
    std::vector<std::string> paths;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        ChannelOptions options;
        options.seed = seed;
        options.noise = true;
        options.snr_db = 20;
        options.title = NAME;
        options.weak.push_back(SimWeak{2.4, 200, weak_db});
        if (third_lost && seed == 3) options.dropouts.push_back(SimDropout{0.8, 2500});
        paths.push_back(dir.path("pass" + std::to_string(seed) + ".wav"));
        const SimResult made =
            simulate_records(tape.views.data(), tape.views.size(), options, paths.back().c_str());
        EXPECT_EQ(made.error, 0);
    }
    return paths;
}

// The program run on the passes, with a map (map.txt) and the output (out.cas) in dir.
RunResult run_passes(const std::vector<std::string>& passes, const TempDir& dir) {
    std::vector<std::string> args = {"--map", dir.path("map.txt")};
    args.insert(args.end(), passes.begin(), passes.end());
    args.push_back(dir.path("out.cas"));
    return run_program(args);
}

// Its standard output: the passes' reports, the log with this word for the first block (the
// other three perfect), the output's report.
std::string run_output(const std::vector<std::string>& passes, const TempDir& dir,
                       const std::string& first_word) {
    std::string text = BANNER_TEXT;
    for (const std::string& pass : passes)
        text += report_text(pass, NAME, 4, 600, {3, 1});
    return text + "Record:0 Status:222 Out:" + first_word + "\n" +
           "Record:1 Status:111 Out:perfect\n"
           "Record:2 Status:111 Out:perfect\n"
           "Record:3 Status:111 Out:perfect\n\n" +
           report_text(dir.path("out.cas"), NAME, 4, 600, {4}) + "Done\n";
}

std::string map_text(const char* word, const char* check) {
    return std::string("record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n") +
           "0\t" + word + "\t222\t0\t0\t0\t132\t3000\t600\t" + check + "\n" +
           "1\tperfect\t111\t1\t1\t1\t132\t250\t600\tok\n" +
           "2\tperfect\t111\t2\t2\t2\t132\t250\t600\tok\n" +
           "3\tperfect\t111\t3\t3\t3\t132\t250\t600\tok\n";
}

TEST(SoftVoteRun, TheSoftVoteRebuildsARecordTheByteVoteLoses) {
    const ShortTape tape(false);
    TempDir dir;
    const std::vector<std::string> passes = three_passes(tape, dir);
    const RunResult result = run_passes(passes, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, run_output(passes, dir, "repair"));
    // Byte for byte the tape, its gaps snapped.
    EXPECT_EQ(read_file(dir.path("out.cas")),
              cas_file_bytes(NAME, 600, tape.records, {3000, 250, 250, 250}));
    const Bytes map = read_file(dir.path("map.txt"));
    EXPECT_EQ(std::string(map.begin(), map.end()), map_text("repair", "soft"));
}

TEST(SoftVoteRun, ARecordOnePassDidNotDecodeIsRebuiltFromTheOtherTwo) {
    // The third pass holds blocks 2 to 4, the others all four, the first damaged in the weak
    // stretch (6 dB under the noise). The lucky step writes block 2 from the third read over
    // the two damaged copies of block 1; at the end their soft vote puts block 1 back in front.
    const ShortTape tape(false);
    TempDir dir;
    const std::vector<std::string> passes = three_passes(tape, dir, 26, true);
    const RunResult result = run_passes(passes, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, BANNER_TEXT + report_text(passes[0], NAME, 4, 600, {3, 1}) +
                              report_text(passes[1], NAME, 4, 600, {3, 1}) +
                              report_text(passes[2], NAME, 3, 600, {3}) +
                              "Record:0 Status:221 Out:lucky3\n"
                              "Synchronize 3 3 2\n"
                              "Record:1 Status:111 Out:recovered\n"
                              "Record:2 Status:111 Out:perfect\n"
                              "Record:0 Status:220 Out:repair\n\n" +
                              report_text(dir.path("out.cas"), NAME, 4, 600, {4}) + "Done\n");
    // Block 2 keeps the gap the third pass heard before it, after its silence.
    EXPECT_EQ(read_file(dir.path("out.cas")),
              cas_file_bytes(NAME, 600, tape.records, {3000, 3000, 250, 250}));
    const Bytes map = read_file(dir.path("map.txt"));
    EXPECT_EQ(std::string(map.begin(), map.end()),
              "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck\n"
              "0\trepair\t220\t0\t0\t-\t132\t3000\t600\tsoft\n"
              "1\tlucky3\t221\t0\t0\t0\t132\t3000\t600\tok\n"
              "2\trecovered\t111\t2\t2\t1\t132\t250\t600\tok\n"
              "3\tperfect\t111\t3\t3\t2\t132\t250\t600\tok\n");
}

TEST(SoftVoteRun, ASoftResultFailingItsChecksumLeavesTheByteVotes) {
    // The same passes of a tape whose first block's checksum is wrong on the tape: the bits'
    // sums give the tape's bytes, whose checksum fails; the byte vote's record stands, its
    // lost bytes named.
    const ShortTape tape(true);
    TempDir dir;
    const std::vector<std::string> passes = three_passes(tape, dir);
    const RunResult result = run_passes(passes, dir);
    EXPECT_EQ(result.status, 0);
    // Where the noise fell decides which bytes the three passes read three ways.
    EXPECT_EQ(result.err, "tritape: note: '" + dir.path("out.cas") +
                              "': 1 of 4 records need checking: 0 (lost at bytes 84, 87, 90)\n");
    EXPECT_EQ(result.out, run_output(passes, dir, "lost"));
    const Bytes map = read_file(dir.path("map.txt"));
    EXPECT_EQ(std::string(map.begin(), map.end()), map_text("lost", "lost"));
    // The byte vote's bytes: the tape's but in the weak stretch (bytes 84 to 95 of the first
    // block: 1.4 s to 1.6 s into it) and the checksum it is sealed with anew.
    const Bytes out = read_file(dir.path("out.cas"));
    const Bytes whole = cas_file_bytes(NAME, 600, tape.records, {3000, 250, 250, 250});
    ASSERT_EQ(out.size(), whole.size());
    const size_t data = whole.size() - 4 * (8 + 132) + 8;  // the first block's bytes
    size_t differ = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == whole[i]) continue;
        ++differ;
        EXPECT_TRUE((i >= data + 84 && i < data + 96) || i == data + 131) << "at " << i - data;
    }
    EXPECT_GE(differ, 1u);  // the checksum at least; a lost byte's vote may fall right
}

TEST(SoftVoteRun, OnlyARecordingsDamagedRecordsCarrySoftValues) {
    const ShortTape tape(false);
    TempDir dir;
    const std::vector<std::string> passes = three_passes(tape, dir);
    auto image = new_tape();
    read_tape(*image, passes[0].c_str());
    ASSERT_EQ(tape_count(*image), 4u);
    ASSERT_EQ(image->soft.entries.size(), 1u);
    EXPECT_EQ(image->soft.entries[0].record, 0u);
    EXPECT_EQ(image->soft.values.size(), 132u * SOFT_BITS_PER_BYTE);
    EXPECT_EQ(image->soft.rate, 44100u);
    // The writer's tones at half of full scale, each heard as its power over a bit.
    EXPECT_GT(image->soft.level, 0.03);
    EXPECT_LT(image->soft.level, 0.07);
    // Noise 20 dB under the tones' power (0.125), about 0.00125 a sample over the whole band.
    EXPECT_GT(image->soft.noise, 0.0005);
    EXPECT_LT(image->soft.noise, 0.003);
    // Outside the weak stretch every bit is heard clearly the way it was read.
    const TapeRecord& record = image->records[0];
    for (uint32_t b = 0; b < 84 * SOFT_BITS_PER_BYTE; ++b) {
        const bool one = (record.data[b / 8] >> (b % 8) & 1) != 0;
        const double value = soft_value(image->soft.values[b]);
        EXPECT_GT(one ? value : -value, image->soft.level / 4) << "bit " << b;
    }
    // A CAS read carries none, nor a measure for any.
    const std::string cas = dir.path("read.cas");
    write_file(cas, cas_file_bytes(NAME, 600, {standard_block(1, false)}, {250}));
    auto read = new_tape();
    read_tape(*read, cas.c_str());
    EXPECT_TRUE(read->soft.values.empty());
    EXPECT_TRUE(read->soft.entries.empty());
    EXPECT_EQ(read->soft.level, 0);
}

// The power of a mono 16-bit WAV file's samples (header of 44 bytes) in each 10 ms.
std::vector<double> power_profile(const Bytes& wav) {
    std::vector<double> power;
    const size_t window = 441;
    for (size_t at = 44; at + 2 * window <= wav.size(); at += 2 * window) {
        double sum = 0;
        for (size_t k = 0; k < window; ++k) {
            const int16_t x = static_cast<int16_t>(wav[at + 2 * k] | wav[at + 2 * k + 1] << 8);
            sum += double(x) * x;
        }
        power.push_back(sum / window);
    }
    return power;
}

// The 10 ms windows at least 10 dB weaker than the recording's loudest.
std::vector<size_t> weak_windows(const Bytes& wav) {
    const std::vector<double> power = power_profile(wav);
    double loudest = 0;
    for (const double p : power)
        loudest = std::max(loudest, p);
    std::vector<size_t> weak;
    for (size_t w = 0; w < power.size(); ++w) {
        if (power[w] < loudest / 10) weak.push_back(w);
    }
    return weak;
}

TEST(SoftVoteRun, TheSimulatorsWeakStretchesAreTheTapesOwn) {
    // One block, no leader to speak of: tone from start to end.
    const std::vector<Bytes> records = {standard_block(1)};
    const std::vector<AudioRecordView> views = views_of(records, {100}, {600});
    TempDir dir;
    auto pass = [&](uint32_t seed, uint32_t tape_seed, bool placed) {
        ChannelOptions options;
        options.seed = seed;
        options.tape_seed = tape_seed;
        if (placed) {
            options.weak.push_back(SimWeak{1.0, 100, 20});
        } else {
            options.random_weak = 2;
            options.random_weak_ms = 50;
            options.random_weak_db = 30;
        }
        const std::string path = dir.path("pass.wav");
        EXPECT_EQ(simulate_records(views.data(), views.size(), options, path.c_str()).error, 0);
        return read_file(path);
    };
    // 100 ms at 20 dB from 1 s: the windows from 1.00 to 1.10 s, a hundredth of the power.
    const Bytes placed = pass(1, 1, true);
    const std::vector<double> power = power_profile(placed);
    ASSERT_GT(power.size(), 120u);
    EXPECT_EQ(weak_windows(placed),
              (std::vector<size_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    EXPECT_NEAR(power[105] / power[90], 0.01, 0.002);
    // Stretches drawn from the tape seed: the same places whatever the pass's seed, others on
    // another tape.
    const std::vector<size_t> first = weak_windows(pass(1, 7, false));
    EXPECT_GE(first.size(), 8u);
    EXPECT_EQ(weak_windows(pass(2, 7, false)), first);
    EXPECT_NE(weak_windows(pass(1, 8, false)), first);
}

}  // namespace
