#include "audio/audio_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/fsk_decoder.h"

namespace {

constexpr size_t FRAME_BUFFER_FLOATS = 8192;

// What libsndfile reads through: a file or memory, and the first read error.
struct INPUT {
    std::FILE* file;
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
    int error;
};

sf_count_t input_length(void* user) {
    return static_cast<INPUT*>(user)->size;
}

sf_count_t input_seek(sf_count_t offset, int whence, void* user) {
    INPUT& in = *static_cast<INPUT*>(user);
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? in.pos + offset
                                         : in.size + offset;
    if (to < 0) to = 0;
    if (in.file && fseeko(in.file, static_cast<off_t>(to), SEEK_SET) != 0) {
        if (!in.error) in.error = errno ? errno : EIO;
        return -1;
    }
    in.pos = to;
    return to;
}

sf_count_t input_read(void* out, sf_count_t count, void* user) {
    INPUT& in = *static_cast<INPUT*>(user);
    if (count <= 0) return 0;
    if (in.file) {
        errno = 0;
        const size_t got = std::fread(out, 1, static_cast<size_t>(count), in.file);
        if (got < static_cast<size_t>(count) && std::ferror(in.file) && !in.error) {
            in.error = errno ? errno : EIO;
        }
        in.pos += static_cast<sf_count_t>(got);
        return static_cast<sf_count_t>(got);
    }
    const sf_count_t left = in.pos < in.size ? in.size - in.pos : 0;
    const sf_count_t take = count < left ? count : left;
    if (take > 0) std::memcpy(out, in.data + in.pos, static_cast<size_t>(take));
    in.pos += take;
    return take;
}

sf_count_t input_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t input_tell(void* user) {
    return static_cast<INPUT*>(user)->pos;
}

struct DECODERS {
    FSK_DECODER channel[2];
    float frames[FRAME_BUFFER_FLOATS];
};

void decode(SNDFILE* sound, const SF_INFO& info, const DECODE_LIMITS& limits,
            AUDIO_READ_RESULT& result) {
    const uint32_t channels = result.channels;
    std::unique_ptr<DECODERS> work(new DECODERS);
    for (uint32_t c = 0; c < channels; ++c)
        decoder_start(work->channel[c], static_cast<uint32_t>(info.samplerate), limits);
    const sf_count_t frames = static_cast<sf_count_t>(FRAME_BUFFER_FLOATS / channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(sound, work->frames, frames);
        if (got <= 0) break;
        for (uint32_t c = 0; c < channels; ++c)
            decoder_feed(work->channel[c], work->frames + c, static_cast<size_t>(got), channels);
    }
    for (uint32_t c = 0; c < channels; ++c)
        decoder_finish(work->channel[c]);
    int kept = 0;
    if (channels == 2) {
        result.good_records[0] = work->channel[0].result.good_records;
        result.good_records[1] = work->channel[1].result.good_records;
        // Ties go to the right channel, where tape decks put the data track.
        kept = result.good_records[0] > result.good_records[1] ? CHANNEL_LEFT : CHANNEL_RIGHT;
        result.channel_kept = kept;
    } else {
        result.good_records[0] = work->channel[0].result.good_records;
        result.channel_kept = CHANNEL_MONO;
    }
    DECODE_RESULT& decoded = work->channel[kept].result;
    result.record_limit = decoded.record_limit;
    result.data_limit = decoded.data_limit;
    result.records_cut = decoded.records_cut;
    result.framing_errors = decoded.framing_errors;
    result.records.swap(decoded.records);
}

AUDIO_READ_RESULT read_input(INPUT& input, const DECODE_LIMITS& limits) {
    AUDIO_READ_RESULT result{};
    result.channel_kept = CHANNEL_MONO;
    SF_VIRTUAL_IO io{input_length, input_seek, input_read, input_write, input_tell};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &input);
    if (!sound) {
        result.error = input.error;
        if (!result.error) result.format_error = sf_error_number(sf_error(nullptr));
        return result;
    }
    if (const char* title = sf_get_string(sound, SF_STR_TITLE)) result.title = title;
    result.sample_rate = info.samplerate > 0 ? static_cast<uint32_t>(info.samplerate) : 0;
    result.channels = info.channels > 0 ? static_cast<uint32_t>(info.channels) : 0;
    if (result.sample_rate < MIN_SAMPLE_RATE) {
        result.rate_too_low = true;
    } else if (result.sample_rate > MAX_DECODER_RATE) {
        result.rate_too_high = true;
    } else if (result.channels < 1 || result.channels > 2) {
        result.too_many_channels = true;
    } else {
        decode(sound, info, limits, result);
    }
    sf_close(sound);
    result.error = input.error;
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

AUDIO_READ_RESULT read_recording(const char* file_name, const DECODE_LIMITS& limits) {
    AUDIO_READ_RESULT result{};
    result.channel_kept = CHANNEL_MONO;
    errno = 0;
    std::FILE* file = std::fopen(file_name, "rb");
    if (!file) {
        result.error = errno ? errno : ENOENT;
        return result;
    }
    struct stat status;
    INPUT input{file, nullptr, 0, 0, 0};
    if (fstat(fileno(file), &status) == 0) input.size = static_cast<sf_count_t>(status.st_size);
    result = read_input(input, limits);
    std::fclose(file);
    return result;
}

AUDIO_READ_RESULT read_recording(const uint8_t* data, size_t size, const DECODE_LIMITS& limits) {
    INPUT input{nullptr, data, static_cast<sf_count_t>(size), 0, 0};
    return read_input(input, limits);
}
