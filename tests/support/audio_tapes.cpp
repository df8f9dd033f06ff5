/*
 * Makes the audio tests' input and turns what a reader found back into plain values. One way in is
 * record views handed to the writer; the other is a list of tone pieces, appended by add_mark and
 * add_bytes and then sampled by tone_recording. Views point into bytes owned elsewhere, so the
 * image or the list of records has to outlive them. On the way back both readers fill a fresh
 * image and pass it through seen, which copies what the checks need before the image is freed.
 */
#include "support/audio_tapes.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "audio/wav_writer.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

ExampleTape example_tape(uint32_t first_gap, uint32_t other_gaps) {
    ExampleTape tape{new_tape(), {}};
    const std::string path = std::string(SOURCE_DIR) + "/examples/original.cas";
    EXPECT_EQ(read_cas(*tape.image, path.c_str()).error, 0);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; after a
    // failed check the loop goes on with the records there are.
    EXPECT_EQ(tape_count(*tape.image), 39u);
    for (uint32_t i = 0; i < tape_count(*tape.image); ++i) {
        const TapeRecord& r = tape.image->records[i];
        // A cap, not a set value: with a cap of 1000 a gap of 3000 becomes 1000 and one of 250
        // stays 250.
        const uint32_t cap = i == 0 ? first_gap : other_gaps;
        tape.views.push_back({r.data, r.length, r.gap < cap ? r.gap : cap, r.baud});
    }
    return tape;
}

Bytes recording_bytes(const std::vector<AudioRecordView>& views, const char* title) {
    const size_t title_length = std::string(title).size();
    // The title's length plus one, rounded up to even: titles of 2 and 3 characters both take 4
    // bytes, one of 4 takes 6.
    const size_t list = title_length ? 20 + ((title_length + 2) & ~size_t{1}) : 0;
    const size_t size = 44 + list + 2 * recording_samples(views.data(), views.size());
    std::unique_ptr<ByteSink> sink(new ByteSink);
    Bytes memory(size);
    sink_to_memory(*sink, memory.data(), memory.size());
    const AudioWriteResult result = write_recording(views.data(), views.size(), title, *sink);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(sink_flush(*sink));
    // The size above is worked out beforehand; cutting to what the sink counted keeps unwritten
    // zeros out of the result.
    memory.resize(sink->written);
    return memory;
}

// gaps and bauds need an entry for each record. The views borrow the records' bytes, so the list
// must live as long as they are used.
std::vector<AudioRecordView> views_of(const std::vector<Bytes>& records,
                                      const std::vector<uint32_t>& gaps,
                                      const std::vector<uint32_t>& bauds) {
    std::vector<AudioRecordView> views;
    for (size_t i = 0; i < records.size(); ++i) {
        views.push_back(
            {records[i].data(), static_cast<uint32_t>(records[i].size()), gaps[i], bauds[i]});
    }
    return views;
}

TurboMiddleTape turbo_middle_tape() {
    TurboMiddleTape tape;
    for (uint32_t i = 0; i < 16; ++i) {
        const bool turbo = i >= 2 && i < 14;
        tape.records.push_back(standard_block(30 + i));
        tape.gaps.push_back(turbo && i > 2 ? 250 : 1000);
        tape.bauds.push_back(turbo ? 3995 : 600);
    }
    return tape;
}

void add_mark(TonePieces& pieces, double seconds) {
    pieces.push_back({seconds, 1, 0});
}

void add_bytes(TonePieces& pieces, const Bytes& bytes, double baud) {
    for (const uint8_t byte : bytes) {
        pieces.push_back({1 / baud, 0, 1});
        // The lowest bit goes first: 0x01 is a space to start, one mark, seven spaces, and a mark
        // to stop.
        for (int i = 0; i < 8; ++i) {
            const bool one = (byte >> i) & 1;
            pieces.push_back({1 / baud, one ? 1.0 : 0.0, one ? 0.0 : 1.0});
        }
        pieces.push_back({1 / baud, 1, 0});
    }
}

Bytes tone_recording(const TonePieces& pieces, double hiss, uint32_t seed) {
    const double rate = 44100, two_pi = 6.283185307179586;
    std::mt19937 random(seed);
    // The distribution requires a spread above zero, so 1.0 fills in when there is no hiss;
    // nothing is drawn from it then.
    std::normal_distribution<double> gauss(0.0, hiss > 0 ? hiss : 1.0);
    std::vector<int16_t> samples;
    double t = 0, end = 0;
    for (const TonePiece& piece : pieces) {
        end += piece.seconds;
        // t runs on from piece to piece, which keeps the tones' phase and stops rounding from
        // adding up: a 600-baud bit lasts 73.5 samples and gets 73 or 74.
        for (; t < end; t += 1 / rate) {
            const double x = piece.mark * std::sin(two_pi * MARK_HZ * t) +
                             piece.space * std::sin(two_pi * SPACE_HZ * t) +
                             (hiss > 0 ? gauss(random) : 0);
            // One tone at amplitude 1 peaks near 11468, two together near 22937. Louder pieces or
            // hiss can pass the 16-bit range, so they are clipped before the cast.
            const double scaled = std::min(std::max(x * 0.35 * 32767, -32767.0), 32767.0);
            samples.push_back(static_cast<int16_t>(std::lround(scaled)));
        }
    }
    Bytes wav;
    auto u16 = [&wav](uint32_t v) {
        wav.push_back(static_cast<uint8_t>(v & 255));
        wav.push_back(static_cast<uint8_t>(v >> 8 & 255));
    };
    auto u32 = [&u16](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    for (const char c : std::string("RIFF"))
        wav.push_back(static_cast<uint8_t>(c));
    // The size leaves out the first 8 bytes of the 44-byte header, hence 36 and the samples.
    u32(36 + data);
    for (const char c : std::string("WAVEfmt "))
        wav.push_back(static_cast<uint8_t>(c));
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    for (const char c : std::string("data"))
        wav.push_back(static_cast<uint8_t>(c));
    u32(data);
    for (const int16_t x : samples)
        u16(static_cast<uint16_t>(x));
    return wav;
}

// length must be at least 4: the first three bytes are set here and sealed_bytes overwrites the
// last one with the checksum.
Bytes sealed_record(uint32_t seed, size_t length, uint8_t control) {
    Bytes bytes(length);
    uint32_t state = seed * 2246822519u + 3266489917u;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly (the lowest just alternates), so the
        // byte is taken from bit 16 up.
        b = static_cast<uint8_t>(state >> 16);
    }
    bytes[0] = 0x55;
    bytes[1] = 0x55;
    bytes[2] = control;
    return sealed_bytes(bytes);
}

std::unique_ptr<CopierTape> copier_tape(uint32_t count) {
    static const uint8_t CONTROLS[] = {0x00, 0xA9, 0xFC, 0x3C, 0x00, 0xFF, 0x02, 0xAD};
    std::unique_ptr<CopierTape> tape(new CopierTape);
    for (uint32_t i = 0; i < count; ++i) {
        // The control byte follows the record's index, so the first one after the loader blocks,
        // at index 2, has 0xFC; 0xA9 first comes at index 9.
        tape->records.push_back(i < 2 ? standard_block(60 + i)
                                      : sealed_record(70 + i, 147, CONTROLS[i % 8]));
    }
    for (const Bytes& record : tape->records)
        tape->views.push_back({record.data(), static_cast<uint32_t>(record.size()), 250, 600});
    // Needs a count of at least 1, as there is no first view otherwise.
    tape->views[0].gap_ms = 1000;
    return tape;
}

namespace {

RecordingRead seen(const ReadResult& result, const TapeImage& image) {
    RecordingRead read;
    // Assigns just the base part, leaving the fields that RecordingRead adds to be filled below.
    static_cast<RecordingResult&>(read) = result.recording;
    read.error = result.error;
    read.format = result.format;
    read.title = image.name;
    for (uint32_t i = 0; i < tape_count(image); ++i) {
        const TapeRecord& record = image.records[i];
        const int8_t* soft = soft_find(image.soft, i, record.length);
        std::vector<int8_t> values;
        // A record without soft values gets an empty list. The length is widened first so that the
        // product is not computed in 32 bits.
        if (soft) values.assign(soft, soft + size_t{record.length} * SOFT_BITS_PER_BYTE);
        read.records.push_back(DecodedRecord{record_bytes(record), record.gap, record.baud,
                                             record.framing_errors, values});
    }
    return read;
}

}  // namespace

RecordingRead read_recording_file(const std::string& name, const DecodeLimits& limits) {
    std::unique_ptr<TapeImage> image = new_tape();
    const ReadResult result = read_recording(*image, name.c_str(), limits);
    return seen(result, *image);
}

RecordingRead read_recording_bytes(const uint8_t* data, size_t size, const DecodeLimits& limits) {
    std::unique_ptr<TapeImage> image = new_tape();
    const ReadResult result = read_recording(*image, data, size, limits);
    return seen(result, *image);
}
