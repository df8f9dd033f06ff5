/*
 * Encodes the tones of a run of records as FLAC or Ogg Vorbis into a byte sink. Samples go from
 * the modulator in blocks to libsndfile, which passes the encoded bytes back through the output
 * callbacks. Those share an Output that keeps position and size, so that new bytes are appended
 * while earlier ones can be rewritten in place. A sink error makes the writes fail, and is checked
 * again after the close.
 */
#include "audio/sndfile_writer.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/fsk_modulator.h"
#include "audio/sndfile_library.h"

namespace {

constexpr size_t BLOCK_FRAMES = 4096;

// The sink as libsndfile sees it: bytes are appended through the sink's buffer; a write
// before the end (a header finished last) goes to the file or memory behind it directly.
struct Output {
    ByteSink* sink;
    off_t start;      // where the file stood when writing began
    sf_count_t pos;   // in what libsndfile sees
    sf_count_t size;  // bytes written so far
};

sf_count_t output_length(void* user) {
    return static_cast<Output*>(user)->size;
}

// The position is held between 0 and the size, so a write starts inside the written bytes or right
// at their end and can leave no hole.
sf_count_t output_seek(sf_count_t offset, int whence, void* user) {
    Output& out = *static_cast<Output*>(user);
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? out.pos + offset
                                         : out.size + offset;
    if (to < 0) to = 0;
    if (to > out.size) to = out.size;
    out.pos = to;
    return to;
}

sf_count_t output_read(void*, sf_count_t, void*) {
    return 0;
}

// Rewrites n bytes at out.pos, before the end of what was written.
bool overwrite(Output& out, const uint8_t* bytes, sf_count_t n) {
    ByteSink& sink = *out.sink;
    // Bytes still in the sink's buffer must reach their place first, or the range to rewrite may
    // not be there yet.
    if (!sink_flush(sink)) return false;
    if (!sink.file) {
        std::memcpy(sink.memory + out.pos, bytes, static_cast<size_t>(n));
        return true;
    }
    // Cleared so that a failure that sets no errno is reported as EIO and not as some older error.
    errno = 0;
    // The last seek returns to the end, where the sink's next flush has to append.
    if (fseeko(sink.file, out.start + static_cast<off_t>(out.pos), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, static_cast<size_t>(n), sink.file) != static_cast<size_t>(n) ||
        fseeko(sink.file, 0, SEEK_END) != 0) {
        sink.error = errno ? errno : EIO;
        return false;
    }
    return true;
}

sf_count_t output_write(const void* data, sf_count_t count, void* user) {
    Output& out = *static_cast<Output*>(user);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (count <= 0 || out.sink->error) return 0;
    // A write may straddle the end. With size 100, position 90 and count 30, 10 bytes are
    // rewritten and 20 appended, which leaves size and position at 120.
    const sf_count_t before_end = out.size - out.pos < count ? out.size - out.pos : count;
    if (before_end > 0) {
        if (!overwrite(out, bytes, before_end)) return 0;
        out.pos += before_end;
    }
    if (count > before_end) {
        sink_write(*out.sink, bytes + before_end, static_cast<size_t>(count - before_end));
        out.pos += count - before_end;
        out.size = out.pos;
    }
    // sink_write's result shows only in the sink's error, and 0 tells libsndfile that the write
    // failed.
    return out.sink->error ? 0 : count;
}

sf_count_t output_tell(void* user) {
    return static_cast<Output*>(user)->pos;
}

}  // namespace

AudioWriteResult write_encoded_recording(const AudioRecordView* records, size_t count,
                                         const char* title, EncodedFormat format, ByteSink& sink) {
    AudioWriteResult result{0, 0};
    for (size_t i = 0; i < count; ++i)
        result.fast_records += records[i].baud > MAX_AUDIO_BAUD;
    const SndfileLibrary* sndfile = sndfile_library();
    if (!sndfile) {
        // The caller says why (SNDFILE_MISSING) before it comes to this.
        result.error = ELIBACC;
        return result;
    }
    Output out{&sink, 0, 0, 0};
    if (sink.file) {
        // Buffered bytes have to be in the file before ftello, or start would fall short by their
        // number and rewrites would land too early.
        sink_flush(sink);
        const off_t at = ftello(sink.file);
        // ftello gives -1 where the file has no position, and start is then 0.
        out.start = at > 0 ? at : 0;
    }
    SF_VIRTUAL_IO io{output_length, output_seek, output_read, output_write, output_tell};
    SF_INFO info{};
    info.samplerate = WAV_RATE;
    info.channels = 1;
    info.format = format == ENCODED_FLAC ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                         : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    // libsndfile keeps the address of out and calls back through it until the close, so out must
    // outlive file.
    SNDFILE* file = sndfile->open_virtual(&io, SFM_WRITE, &info, &out);
    if (!file) {
        result.error = sink.error ? sink.error : EIO;
        return result;
    }
    if (format == ENCODED_OGG) {
        double quality = 1.0;  // the highest
        // The quality has to be set before the first samples are written, as the encoder is set up
        // by then.
        sndfile->command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    if (title && *title) sndfile->set_string(file, SF_STR_TITLE, title);
    FskModulator modulator;
    modulator_start(modulator, records, count);
    const uint64_t samples = recording_samples(records, count);
    std::unique_ptr<float[]> block(new float[BLOCK_FRAMES]);
    bool ok = true;
    for (uint64_t n = 0; n < samples && ok;) {
        size_t k = 0;
        // The last block may be short: 10000 samples go as 4096, 4096 and 1808.
        for (; k < BLOCK_FRAMES && n < samples; ++k, ++n) {
            // Time from the sample number, not summed, so a long recording keeps its length.
            const double tone = modulator_next(modulator, static_cast<double>(n) / WAV_RATE);
            block[k] = static_cast<float>(tone * WAV_AMPLITUDE);
        }
        ok = sndfile->write_float(file, block.get(), static_cast<sf_count_t>(k)) ==
             static_cast<sf_count_t>(k);
    }
    // Closing also writes what the encoder still holds, so it is done even after a failed block,
    // and the sink's error is read only afterwards.
    const bool closed = sndfile->close(file) == 0;
    if (!ok || !closed || sink.error) result.error = sink.error ? sink.error : EIO;
    return result;
}
