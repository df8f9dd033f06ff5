#include "audio/audio_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/fsk_decoder.h"
#include "audio/sndfile_library.h"

namespace {

constexpr size_t FRAME_BUFFER_FLOATS = 8192;

constexpr sf_count_t MAX_FORMAT_CHUNK = 1024;
constexpr size_t DS64_BYTES = 36;
constexpr size_t VIEW_HEADER = 20 + DS64_BYTES + MAX_FORMAT_CHUNK + 8;

// What libsndfile reads through. A WAV file is shown to it as a header of our own (its format
// chunk) and then its sample data: libsndfile's parsers of the other chunks can spin for
// minutes on a few damaged bytes, so they never see them.
struct Input {
    std::FILE* file;  // or data
    const uint8_t* data;
    sf_count_t size;
    sf_count_t file_pos;  // where the file is now, to spare seeks
    int error;            // first read error
    bool rewritten;
    uint8_t header[VIEW_HEADER];
    sf_count_t header_size;
    sf_count_t region_start;  // the sample data in the input
    sf_count_t region_size;
    sf_count_t pos;  // in what libsndfile sees
};

// Up to n bytes of the input from offset.
sf_count_t raw_read(Input& in, sf_count_t offset, void* out, sf_count_t n) {
    if (n <= 0 || offset >= in.size) return 0;
    if (n > in.size - offset) n = in.size - offset;
    if (!in.file) {
        std::memcpy(out, in.data + offset, static_cast<size_t>(n));
        return n;
    }
    if (offset != in.file_pos && fseeko(in.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        if (!in.error) in.error = errno ? errno : EIO;
        in.file_pos = -1;
        return 0;
    }
    errno = 0;
    const size_t got = std::fread(out, 1, static_cast<size_t>(n), in.file);
    if (got < static_cast<size_t>(n) && std::ferror(in.file) && !in.error) {
        in.error = errno ? errno : EIO;
    }
    in.file_pos = offset + static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
}

sf_count_t view_size(const Input& in) {
    return in.rewritten ? in.header_size + in.region_size : in.size;
}

sf_count_t input_length(void* user) {
    return view_size(*static_cast<Input*>(user));
}

sf_count_t input_seek(sf_count_t offset, int whence, void* user) {
    Input& in = *static_cast<Input*>(user);
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? in.pos + offset
                                         : view_size(in) + offset;
    if (to < 0) to = 0;
    in.pos = to;
    return to;
}

sf_count_t input_read(void* out, sf_count_t count, void* user) {
    Input& in = *static_cast<Input*>(user);
    if (count <= 0) return 0;
    if (!in.rewritten) {
        const sf_count_t got = raw_read(in, in.pos, out, count);
        in.pos += got;
        return got;
    }
    uint8_t* to = static_cast<uint8_t*>(out);
    sf_count_t done = 0;
    if (in.pos < in.header_size) {
        const sf_count_t left = in.header_size - in.pos;
        done = count < left ? count : left;
        std::memcpy(to, in.header + in.pos, static_cast<size_t>(done));
        in.pos += done;
    }
    if (done < count && in.pos < view_size(in)) {
        sf_count_t want = count - done;
        const sf_count_t left = view_size(in) - in.pos;
        if (want > left) want = left;
        const sf_count_t got =
            raw_read(in, in.region_start + in.pos - in.header_size, to + done, want);
        in.pos += got;
        done += got;
    }
    return done;
}

sf_count_t input_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t input_tell(void* user) {
    return static_cast<Input*>(user)->pos;
}

uint64_t little_endian(const uint8_t* bytes, int n) {
    uint64_t value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void put_le32(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_le64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The INAM entry of a LIST chunk of type INFO that lies within [start, end).
void read_title(Input& in, sf_count_t start, sf_count_t end, std::string& title) {
    uint8_t type[4];
    if (raw_read(in, start, type, 4) != 4 || std::memcmp(type, "INFO", 4) != 0) return;
    for (sf_count_t at = start + 4; at + 8 <= end;) {
        uint8_t head[8];
        if (raw_read(in, at, head, 8) != 8) return;
        const sf_count_t length = static_cast<sf_count_t>(little_endian(head + 4, 4));
        if (length > end - at - 8) return;
        if (std::memcmp(head, "INAM", 4) == 0) {
            char text[256] = {};
            const sf_count_t take = length < 255 ? length : 255;
            raw_read(in, at + 8, text, take);
            title = text;
            return;
        }
        at += 8 + length + (length & 1);
    }
}

// A chunk type is four printable characters; anything else after the data is not a chunk.
bool chunk_type(const uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        if (type[i] < 0x20 || type[i] > 0x7e) return false;
    }
    return true;
}

// Finds a WAV file's format chunk and sample data (and title) by walking its chunks, each
// bounded by the file, and makes the header libsndfile is shown. Null, or why it cannot. A
// data chunk that says more than the file holds, or 0xFFFFFFFF, is read to the end of the file;
// bytes after the data chunk that are no chunk are counted and not read.
const char* rewrite_wave(Input& in, RecordingResult& result, std::string& title) {
    uint8_t head[12];
    if (raw_read(in, 0, head, 12) != 12) return "the file ends in its RIFF header";
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    uint8_t format[MAX_FORMAT_CHUNK];
    sf_count_t format_size = -1;
    uint64_t rf64_data = 0;
    bool data = false;
    for (sf_count_t at = 12; at < in.size;) {
        uint8_t chunk[8];
        const sf_count_t got = raw_read(in, at, chunk, 8);
        if (in.error) return nullptr;
        if (data && (got < 8 || !chunk_type(chunk))) {
            result.trailing = static_cast<uint64_t>(in.size - at);
            break;
        }
        if (got < 8) break;
        const sf_count_t payload = at + 8, room = in.size - payload;
        uint64_t length = little_endian(chunk + 4, 4);
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && length >= 24 && room >= 24) {
            uint8_t sizes[24];
            raw_read(in, payload, sizes, 24);
            rf64_data = little_endian(sizes + 8, 8);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && format_size < 0) {
            if (length < 14 || static_cast<sf_count_t>(length) > MAX_FORMAT_CHUNK ||
                static_cast<sf_count_t>(length) > room) {
                return "its format chunk is damaged";
            }
            format_size = static_cast<sf_count_t>(length);
            raw_read(in, payload, format, format_size);
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && static_cast<sf_count_t>(length) <= room) {
            read_title(in, payload, payload + static_cast<sf_count_t>(length), title);
        } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
            // The first data chunk holds the samples; a later one is walked over as any chunk.
            if (rf64 && length == 0xFFFFFFFF && rf64_data > 0) length = rf64_data;
            data = true;
            in.region_start = payload;
            in.region_size =
                static_cast<uint64_t>(room) < length ? room : static_cast<sf_count_t>(length);
            result.data_said = length;
            result.data_read = static_cast<uint64_t>(in.region_size);
            if (length == 0xFFFFFFFF) {
                result.data_size = DATA_SIZE_UNSET;
            } else if (static_cast<uint64_t>(room) < length) {
                result.data_size = DATA_SIZE_PAST_END;
            }
        }
        if (in.error) return nullptr;
        if (static_cast<uint64_t>(room) < length) break;  // the last chunk, cut short
        at = payload + static_cast<sf_count_t>(length) + static_cast<sf_count_t>(length & 1);
    }
    if (format_size < 0) return "it has no format chunk";
    if (!data) return "it has no data chunk";
    const sf_count_t padded = format_size + (format_size & 1);
    // An RF64 file is shown as RF64, its sizes in a ds64 chunk, so data past 4 GiB is read too.
    const sf_count_t ds64 = rf64 ? static_cast<sf_count_t>(DS64_BYTES) : 0;
    in.header_size = 12 + ds64 + 8 + padded + 8;
    if (!rf64) {
        // A plain RIFF header holds no more than 4 GiB.
        const sf_count_t most = 0xFFFFFFFFll - in.header_size;
        if (in.region_size > most) in.region_size = most;
    }
    const uint64_t riff = static_cast<uint64_t>(in.header_size - 8 + in.region_size);
    uint8_t* h = in.header;
    std::memcpy(h, rf64 ? "RF64" : "RIFF", 4);
    put_le32(h + 4, rf64 ? 0xFFFFFFFF : riff);
    std::memcpy(h + 8, "WAVE", 4);
    uint8_t* at = h + 12;
    if (rf64) {
        std::memcpy(at, "ds64", 4);
        put_le32(at + 4, DS64_BYTES - 8);
        put_le64(at + 8, riff);
        put_le64(at + 16, static_cast<uint64_t>(in.region_size));
        put_le64(at + 24, 0);
        put_le32(at + 32, 0);
        at += DS64_BYTES;
    }
    std::memcpy(at, "fmt ", 4);
    put_le32(at + 4, static_cast<uint64_t>(format_size));
    std::memcpy(at + 8, format, static_cast<size_t>(format_size));
    if (format_size & 1) at[8 + format_size] = 0;
    std::memcpy(at + 8 + padded, "data", 4);
    put_le32(at + 12 + padded, rf64 ? 0xFFFFFFFF : static_cast<uint64_t>(in.region_size));
    in.rewritten = true;
    return nullptr;
}

struct Decoders {
    FskDecoder channel[2];
    float frames[FRAME_BUFFER_FLOATS];
};

// The records of the channel kept go into the image as they are, their bytes given back as
// they go; the decoder keeps to the image's limits, so each fits. What was heard of the damaged
// records' bits goes with them, with the recording's measure of it, in storage of its size.
void keep_records(TapeImage& image, DecodeResult& decoded) {
    std::vector<DecodedRecord>& records = decoded.records;
    size_t soft = 0, with_soft = 0;
    for (const DecodedRecord& record : records) {
        soft += record.soft.size();
        with_soft += !record.soft.empty();
    }
    image.soft.values.reserve(soft);
    image.soft.entries.reserve(with_soft);
    image.soft.level = decoded.soft_level;
    image.soft.noise = decoded.soft_noise;
    for (DecodedRecord& from : records) {
        const uint32_t length = static_cast<uint32_t>(from.bytes.size());
        TapeRecord* record = tape_add_unfilled_record(image, length, from.gap_ms, from.baud);
        if (!record) break;  // cannot happen while the limits agree
        if (length > 0) std::memcpy(record->data, from.bytes.data(), length);
        record->framing_errors = static_cast<uint16_t>(from.framing_errors);
        if (!from.soft.empty()) {
            soft_add(image.soft, tape_count(image) - 1, from.soft.data(), from.soft.size());
        }
        std::vector<uint8_t>().swap(from.bytes);
        std::vector<int8_t>().swap(from.soft);
    }
    if (!image.records.empty()) image.baud = image.records.front().baud;
    std::vector<DecodedRecord>().swap(records);
}

void decode(const SndfileLibrary& sndfile, SNDFILE* sound, const SF_INFO& info,
            const DecodeLimits& limits, const AudioProgress* progress, RecordingResult& result,
            TapeImage& image) {
    const uint32_t channels = result.channels;
    std::unique_ptr<Decoders> work(new Decoders);
    for (uint32_t c = 0; c < channels; ++c)
        decoder_start(work->channel[c], static_cast<uint32_t>(info.samplerate), limits);
    const sf_count_t frames = static_cast<sf_count_t>(FRAME_BUFFER_FLOATS / channels);
    const uint64_t total = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    uint64_t done = 0;
    for (;;) {
        const sf_count_t got = sndfile.readf_float(sound, work->frames, frames);
        if (got <= 0) break;
        for (uint32_t c = 0; c < channels; ++c)
            decoder_feed(work->channel[c], work->frames + c, static_cast<size_t>(got), channels);
        done += static_cast<uint64_t>(got);
        if (progress) progress->report(progress->context, done, total, result.sample_rate);
    }
    for (uint32_t c = 0; c < channels; ++c)
        decoder_finish(work->channel[c]);
    int kept = 0;
    if (channels == 2) {
        result.good_records[0] = work->channel[0].result.good_records;
        result.good_records[1] = work->channel[1].result.good_records;
        // Ties go to the right channel, where tape decks put the data track.
        kept = result.good_records[0] > result.good_records[1] ? CHANNEL_LEFT : CHANNEL_RIGHT;
        result.channel_kept = static_cast<AudioChannel>(kept);
    } else {
        result.good_records[0] = work->channel[0].result.good_records;
        result.channel_kept = CHANNEL_MONO;
    }
    DecodeResult& decoded = work->channel[kept].result;
    result.record_limit = decoded.record_limit;
    result.data_limit = decoded.data_limit;
    result.records_cut = decoded.records_cut;
    result.framing_errors = decoded.framing_errors;
    result.fragments = decoded.fragments;
    result.record_count = static_cast<uint32_t>(decoded.records.size());
    result.stretches.swap(decoded.stretches);
    result.stretch_count = decoded.stretch_count;
    result.soft_limit = decoded.soft_limit;
    keep_records(image, decoded);
}

// The error that cut the reading short, and the title, are set by the caller.
void decode_input(Input& input, TapeImage& image, const DecodeLimits& limits,
                  const AudioProgress* progress, RecordingResult& result, std::string& title) {
    uint8_t head[AUDIO_MAGIC_BYTES];
    const sf_count_t got = raw_read(input, 0, head, sizeof head);
    // libsndfile knows many more containers; only these three are read, so its parsers of
    // the others (which can spin on damaged headers) are never reached.
    if (!is_recording_content(head, static_cast<size_t>(got))) {
        if (!input.error) result.format_error = "not a WAV, FLAC or Ogg recording";
        return;
    }
    const SndfileLibrary* sndfile = sndfile_library();
    if (!sndfile) {
        result.format_error = SNDFILE_MISSING;
        return;
    }
    if (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) {
        result.format_error = rewrite_wave(input, result, title);
        if (result.format_error || input.error) {
            if (input.error) result.format_error = nullptr;
            return;
        }
    }
    SF_VIRTUAL_IO io{input_length, input_seek, input_read, input_write, input_tell};
    SF_INFO info{};
    SNDFILE* sound = sndfile->open_virtual(&io, SFM_READ, &info, &input);
    if (!sound) {
        if (!input.error) result.format_error = sndfile->error_number(sndfile->error(nullptr));
        return;
    }
    const char* sound_title = sndfile->get_string(sound, SF_STR_TITLE);
    if (sound_title && !input.rewritten) title = sound_title;
    result.sample_rate = info.samplerate > 0 ? static_cast<uint32_t>(info.samplerate) : 0;
    result.channels = info.channels > 0 ? static_cast<uint32_t>(info.channels) : 0;
    if (result.sample_rate < MIN_SAMPLE_RATE) {
        result.rate_too_low = true;
    } else if (result.sample_rate > MAX_DECODER_RATE) {
        result.rate_too_high = true;
    } else if (result.channels < 1 || result.channels > 2) {
        result.too_many_channels = true;
    } else {
        decode(*sndfile, sound, info, limits, progress, result, image);
    }
    sndfile->close(sound);
}

ReadResult read_input(Input& input, TapeImage& image, const DecodeLimits& limits,
                      const AudioProgress* progress) {
    ReadResult result;
    result.format = FORMAT_RECORDING;
    std::string title;
    decode_input(input, image, limits, progress, result.recording, title);
    result.error = input.error;
    std::snprintf(image.name, sizeof image.name, "%s", title.c_str());
    image.soft.rate = result.recording.sample_rate;
    return result;
}

}  // namespace

bool is_recording_content(const uint8_t* head, size_t length) {
    auto at = [&](size_t offset, const char* magic) {
        const size_t n = std::strlen(magic);
        return length >= offset + n && std::memcmp(head + offset, magic, n) == 0;
    };
    if ((at(0, "RIFF") || at(0, "RF64")) && at(8, "WAVE")) return true;
    return at(0, "fLaC") || at(0, "OggS");
}

ReadResult read_recording(TapeImage& image, std::FILE* file, const DecodeLimits& limits,
                          const AudioProgress* progress) {
    std::unique_ptr<Input> input(new Input{});
    input->file = file;
    input->file_pos = -1;  // wherever the file stands, the first read seeks
    struct stat status;
    if (fstat(fileno(file), &status) == 0) input->size = static_cast<sf_count_t>(status.st_size);
    return read_input(*input, image, limits, progress);
}

ReadResult read_recording(TapeImage& image, const char* file_name, const DecodeLimits& limits,
                          const AudioProgress* progress) {
    errno = 0;
    std::FILE* file = std::fopen(file_name, "rb");
    if (!file) {
        ReadResult result;
        result.format = FORMAT_RECORDING;
        result.error = errno ? errno : ENOENT;
        return result;
    }
    ReadResult result = read_recording(image, file, limits, progress);
    std::fclose(file);
    return result;
}

ReadResult read_recording(TapeImage& image, const uint8_t* data, size_t size,
                          const DecodeLimits& limits) {
    std::unique_ptr<Input> input(new Input{});
    input->data = data;
    input->size = static_cast<sf_count_t>(size);
    return read_input(*input, image, limits, nullptr);
}
