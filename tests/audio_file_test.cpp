// WAV files byte by byte: the header the writer makes (its title entry, its sizes, RF64 past
// the RIFF limit), and the reader's walk over chunks of every shape, with what it says of a
// data chunk that does not fit the file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <memory>
#include <string>

#include "audio/audio_reader.h"
#include "audio/wav_writer.h"
#include "support/audio_tapes.h"

namespace {

// Little-endian: the lowest byte comes first. The top byte is made unsigned before its shift,
// since a value of 0x80 or more shifted by 24 as an int would reach the sign bit. Nothing checks
// the range, so the caller must know that four bytes are there.
uint32_t u32_at(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint64_t u64_at(const Bytes& b, size_t at) {
    // The low half comes first. The high half is widened before the shift, because shifting a
    // 32-bit value by 32 is undefined.
    return u32_at(b, at) | static_cast<uint64_t>(u32_at(b, at + 4)) << 32;
}

std::string text_at(const Bytes& b, size_t at, size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes chunk(const std::string& type, const Bytes& data) {
    Bytes out(type.begin(), type.end());
    // The size field leaves the pad byte out: three bytes of data give a size of 3 in a chunk of 4
    // + 4 + 3 + 1 = 12 bytes.
    out += le32(static_cast<uint32_t>(data.size()));
    out += data;
    if (data.size() & 1) out.push_back(0);  // the pad byte
    return out;
}

// A RIFF file of these chunks, its size field as it should be.
Bytes riff(const Bytes& chunks) {
    Bytes out = {'R', 'I', 'F', 'F'};
    // The 4 counts WAVE. RIFF and the size field itself are not counted, so the value is the
    // file's length less 8.
    out += le32(static_cast<uint32_t>(4 + chunks.size()));
    out += Bytes({'W', 'A', 'V', 'E'});
    return out + chunks;
}

// One standard block as the writer plays it: its format chunk and its samples.
struct Parts {
    Bytes format, samples;
};

Parts parts_of(const Bytes& block) {
    const std::vector<AudioRecordView> views = {
        {block.data(), static_cast<uint32_t>(block.size()), 300, 600}};
    const Bytes wav = recording_bytes(views);
    // These offsets hold only for a recording without a title: 12 bytes of RIFF header and 8 of
    // chunk header put the format at 20 to 35, the data chunk's header follows at 36, and the
    // samples run from 44 to the end. A title would put its list at 36.
    return {Bytes(wav.begin() + 20, wav.begin() + 36), Bytes(wav.begin() + 44, wav.end())};
}

TEST(AudioWriter, TheTitleEntryHoldsItsNulAndPadsToEven) {
    const Bytes block = standard_block(1);
    const std::vector<AudioRecordView> views = {{block.data(), 132, 300, 600}};
    struct Row {
        std::string title;
        Bytes entry;  // the INAM entry's bytes
    };
    // Odd and even lengths take turns: "A" and its NUL make 2 bytes and need no pad, "AB" and its
    // NUL make 3 and get a second zero.
    const std::vector<Row> rows = {
        {"A", {'A', 0}},
        {"AB", {'A', 'B', 0, 0}},
        {"ABC", {'A', 'B', 'C', 0}},
        {"TAPE", {'T', 'A', 'P', 'E', 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const Bytes wav = recording_bytes(views, row.title.c_str());
        EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);  // the RIFF size, title and all
        EXPECT_EQ(text_at(wav, 36, 4), "LIST");
        // INFO takes 4 bytes and the entry's own header 8, hence 12: for "TAPE" the list's size is
        // 12 + 6 = 18.
        EXPECT_EQ(u32_at(wav, 40), 12 + row.entry.size());
        EXPECT_EQ(text_at(wav, 44, 8), "INFOINAM");
        // The entry's size counts its pad byte too, unlike that of chunk() above: "AB" gives 4,
        // not 3.
        EXPECT_EQ(u32_at(wav, 52), row.entry.size());
        EXPECT_EQ(Bytes(wav.begin() + 56, wav.begin() + 56 + row.entry.size()), row.entry);
        // The list's 8-byte header at 36, INFO and the entry's header end at 56, so the data chunk
        // starts right after the entry: at 58 for "A", at 62 for "TAPE".
        const size_t data = 56 + row.entry.size();
        EXPECT_EQ(text_at(wav, data, 4), "data");
        EXPECT_EQ(u32_at(wav, data + 4), wav.size() - data - 8);
        EXPECT_EQ(read_recording_bytes(wav.data(), wav.size()).title, row.title);
    }
    // Without a title, no list.
    const Bytes plain = recording_bytes(views);
    EXPECT_EQ(text_at(plain, 36, 4), "data");
    EXPECT_EQ(u32_at(plain, 4), plain.size() - 8);
}

// A file whose size would pass the RIFF limit is RF64: its 32-bit sizes 0xFFFFFFFF, the real
// ones in a ds64 chunk; it reads back whole, through this reader and through libsndfile.
TEST(AudioWriter, PastTheRiffLimitTheFileIsRF64) {
    const std::vector<Bytes> records = {standard_block(2), standard_block(3)};
    const std::vector<AudioRecordView> views = views_of(records, {300, 250}, {600, 600});
    const uint64_t samples = recording_samples(views.data(), views.size());
    // The first 80 bytes are the RIFF header (12), the ds64 chunk (36), the format chunk (24) and
    // the data chunk's header (8). The title's list adds 20 bytes of headers and 6 for "TAPE" with
    // its NUL and pad.
    const size_t size = 80 + 2 * samples + 20 + 6;
    Bytes wav(size);
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, wav.data(), wav.size());
    const uint64_t limit = 1000;  // the real limit, 4 GiB, made small
    EXPECT_EQ(write_recording(views.data(), views.size(), "TAPE", *sink, limit).error, 0);
    ASSERT_TRUE(sink_flush(*sink));
    // Cut to what the sink counted, and only after the flush, so that the size checks below speak
    // of bytes written and not of the room allotted.
    wav.resize(sink->written);
    EXPECT_EQ(text_at(wav, 0, 4), "RF64");
    EXPECT_EQ(u32_at(wav, 4), 0xFFFFFFFFu);
    EXPECT_EQ(text_at(wav, 8, 8), "WAVEds64");
    EXPECT_EQ(u32_at(wav, 16), 28u);
    EXPECT_EQ(u64_at(wav, 20), wav.size() - 8);
    // The data size is in bytes and the count after it in samples; each sample takes 2 bytes.
    EXPECT_EQ(u64_at(wav, 28), 2 * samples);
    EXPECT_EQ(u64_at(wav, 36), samples);
    // The last field of the ds64 chunk is the length of its table of further chunk sizes, which is
    // empty. With it the body is 8 + 8 + 8 + 4 = 28 bytes.
    EXPECT_EQ(u32_at(wav, 44), 0u);
    EXPECT_EQ(text_at(wav, 48, 4), "fmt ");
    EXPECT_EQ(text_at(wav, 72, 4), "LIST");
    const size_t data = 72 + 8 + 4 + 8 + 6;
    EXPECT_EQ(text_at(wav, data, 4), "data");
    EXPECT_EQ(u32_at(wav, data + 4), 0xFFFFFFFFu);
    EXPECT_EQ(wav.size(), data + 8 + 2 * samples);
    const RecordingRead read = read_recording_bytes(wav.data(), wav.size());
    EXPECT_EQ(read.title, "TAPE");
    EXPECT_EQ(read.data_size, DATA_SIZE_FITS);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].bytes, records[0]);
    EXPECT_EQ(read.records[1].bytes, records[1]);
    TempDir dir;
    write_file(dir.path("rf64.wav"), wav);
    // Zeroed because libsndfile wants the format field to be 0 when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.path("rf64.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // The format field also holds the sample encoding; the mask leaves the container's type alone.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(static_cast<uint64_t>(info.frames), samples);
    sf_close(file);
}

TEST(AudioReader, WalksChunksOfEveryShape) {
    const Bytes a = standard_block(4), b = standard_block(5);
    const Parts pa = parts_of(a), pb = parts_of(b);
    const Bytes fmt = chunk("fmt ", pa.format);
    Bytes odd_info = {'I', 'N', 'F', 'O'};
    // The three bytes of ISFT need a pad byte. A walk that forgot it would look for the next entry
    // one byte too early and miss INAM, and with it the title.
    odd_info += chunk("ISFT", {'x', 'y', 'z'}) + chunk("INAM", {'T', 'I', 'T', 'L', 'E', 0});
    // Each row is built from the same parts in another order or company, so a failure points at
    // the walk and not at the signal. With two data chunks only the first one's record is
    // expected.
    struct Row {
        const char* what;
        Bytes file;
        std::vector<Bytes> records;
        std::string title;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a 3-byte junk chunk, padded, before the data", riff(fmt + chunk("junk", {1, 2, 3}) + chunk("data", pa.samples)), {a}, ""},
        {"an odd INFO entry before the title", riff(fmt + chunk("LIST", odd_info) + chunk("data", pa.samples)), {a}, "TITLE"},
        {"a second data chunk after the first", riff(fmt + chunk("data", pa.samples) + chunk("data", pb.samples)), {a}, ""},
        {"the data chunk before the format chunk", riff(chunk("data", pa.samples) + fmt), {a}, ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RecordingRead read = read_recording_bytes(row.file.data(), row.file.size());
        EXPECT_EQ(read.format_error, nullptr);
        EXPECT_EQ(read.title, row.title);
        ASSERT_EQ(read.records.size(), row.records.size());
        for (size_t i = 0; i < row.records.size(); ++i)
            EXPECT_EQ(read.records[i].bytes, row.records[i]);
        EXPECT_EQ(read.data_size, DATA_SIZE_FITS);
        // Chunks that follow the data, such as a second data chunk or a late format chunk, do not
        // count as trailing bytes.
        EXPECT_EQ(read.trailing, 0u);
    }
}

// What a data chunk says of its size, against what the file holds.
TEST(AudioReader, ADataChunkThatDoesNotFitIsReadToTheEndAndSaidSo) {
    const Bytes a = standard_block(6);
    const Parts pa = parts_of(a);
    const Bytes fmt = chunk("fmt ", pa.format);
    const uint32_t n = static_cast<uint32_t>(pa.samples.size());
    auto with_size = [&](uint32_t said, const Bytes& after) {
        // The RIFF size is worked out from the bytes really there, so the data chunk's size is the
        // one field that can be wrong. No pad byte is needed before what follows: the samples are
        // 2 bytes each, so their length is even.
        Bytes file = riff(fmt + Bytes({'d', 'a', 't', 'a'}) + le32(said) + pa.samples + after);
        return file;
    };
    struct Row {
        const char* what;
        Bytes file;
        uint8_t data_size;
        uint64_t said, read, trailing;
    };
    // A hundred bytes are enough for a chunk header, so their length alone does not tell that they
    // are no chunk; their content must.
    const Bytes junk(100, 0);
    const Bytes list = chunk("LIST", {'I', 'N', 'F', 'O'});
    // clang-format off
    const std::vector<Row> rows = {
        {"a size that fits", with_size(n, {}), DATA_SIZE_FITS, n, n, 0},
        {"0xFFFFFFFF: a recording never closed", with_size(0xFFFFFFFF, {}), DATA_SIZE_UNSET, 0xFFFFFFFF, n, 0},
        {"more than the file holds", with_size(n + 5000, {}), DATA_SIZE_PAST_END, n + 5000, n, 0},
        {"100 bytes after it that are no chunk", with_size(n, junk), DATA_SIZE_FITS, n, n, 100},
        {"3 bytes after it, too few for a chunk", with_size(n, {'a', 'b', 'c'}), DATA_SIZE_FITS, n, n, 3},
        {"a chunk after it", with_size(n, list), DATA_SIZE_FITS, n, n, 0},
        {"a chunk cut short after it", with_size(n, Bytes({'L', 'I', 'S', 'T', 200, 0, 0, 0, 'I', 'N'})), DATA_SIZE_FITS, n, n, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RecordingRead read = read_recording_bytes(row.file.data(), row.file.size());
        EXPECT_EQ(read.format_error, nullptr);
        EXPECT_EQ(read.data_size, row.data_size);
        // The size is reported as the file gives it, even when it cannot be true: for n + 5000 the
        // reader says n + 5000 but has read n.
        EXPECT_EQ(read.data_said, row.said);
        EXPECT_EQ(read.data_read, row.read);
        EXPECT_EQ(read.trailing, row.trailing);
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.records[0].bytes, a);
    }
    // An odd-length data chunk and its pad byte end the file: nothing after it.
    Bytes odd = pa.samples;
    // The data is now n + 1 bytes, and chunk() adds a pad byte that the size does not count. A
    // reader that stopped at the size would report one trailing byte.
    odd.push_back(0);
    const Bytes file = riff(fmt + chunk("data", odd));
    const RecordingRead read = read_recording_bytes(file.data(), file.size());
    EXPECT_EQ(read.trailing, 0u);
    EXPECT_EQ(read.data_size, DATA_SIZE_FITS);
}

}  // namespace
