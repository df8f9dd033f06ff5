/*
 * Turns records into 16-bit mono PCM in one forward pass. The sample count is worked out before
 * anything is written, so the header goes out with its final sizes and the sink never has to seek
 * back. The samples then come one by one from the modulator, and the data loop runs to the same
 * count the header was given, so the two agree unless the sink fails.
 */
#include "audio/wav_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/fsk_modulator.h"

namespace {

// 12 bytes up to WAVE, 24 for the fmt chunk and 8 for the data chunk's type and size.
constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint32_t DS64_CHUNK_BYTES = 36;

void put_u16(ByteSink& sink, uint32_t value) {
    sink_put(sink, static_cast<uint8_t>(value & 255));
    sink_put(sink, static_cast<uint8_t>((value >> 8) & 255));
}

void put_u32(ByteSink& sink, uint32_t value) {
    put_u16(sink, value & 0xFFFF);
    put_u16(sink, value >> 16);
}

// The INFO list's name entry holds the text, its NUL and a pad byte to an even length.
uint32_t title_entry_bytes(size_t title_length) {
    // A 3-letter title gives 4 (its NUL makes it even), a 4-letter one 6 (NUL and pad).
    return static_cast<uint32_t>((title_length + 2) & ~static_cast<size_t>(1));
}

// The five fours are LIST, its size, INFO, INAM and the entry's size. An empty title gives 0,
// which leaves the whole chunk out.
uint32_t info_list_bytes(size_t title_length) {
    return title_length ? 4 + 4 + 4 + 4 + 4 + title_entry_bytes(title_length) : 0;
}

void put_u64(ByteSink& sink, uint64_t value) {
    put_u32(sink, static_cast<uint32_t>(value & 0xFFFFFFFF));
    put_u32(sink, static_cast<uint32_t>(value >> 32));
}

// The RIFF header, or for rf64 the RF64 one: its 32-bit sizes 0xFFFFFFFF, the real ones in a
// ds64 chunk right after WAVE (RIFF size, data size, sample count, no table).
void put_header(ByteSink& sink, uint64_t samples, const char* title, size_t title_length,
                bool rf64) {
    const uint32_t list = info_list_bytes(title_length);
    const uint64_t data_bytes = samples * 2;
    // The size leaves out the 8 bytes of the RIFF type and the size field itself: one second
    // without a title is 36 + 88,200 = 88,236.
    const uint64_t riff = (rf64 ? DS64_CHUNK_BYTES : 0) + WAV_HEADER_BYTES - 8 + list + data_bytes;
    sink_write(sink, rf64 ? "RF64" : "RIFF", 4);
    put_u32(sink, rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(riff));
    sink_write(sink, "WAVE", 4);
    if (rf64) {
        sink_write(sink, "ds64", 4);
        put_u32(sink, DS64_CHUNK_BYTES - 8);
        put_u64(sink, riff);
        put_u64(sink, data_bytes);
        put_u64(sink, samples);
        put_u32(sink, 0);
    }
    sink_write(sink, "fmt ", 4);
    put_u32(sink, 16);
    put_u16(sink, 1);  // integer PCM
    put_u16(sink, 1);  // mono
    put_u32(sink, WAV_RATE);
    put_u32(sink, WAV_RATE * 2);
    put_u16(sink, 2);
    put_u16(sink, 16);
    if (list) {
        const uint32_t entry = title_entry_bytes(title_length);
        sink_write(sink, "LIST", 4);
        put_u32(sink, list - 8);
        sink_write(sink, "INFOINAM", 8);
        put_u32(sink, entry);
        sink_write(sink, title, title_length);
        for (size_t i = title_length; i < entry; ++i)
            sink_put(sink, 0);
    }
    sink_write(sink, "data", 4);
    put_u32(sink, rf64 ? 0xFFFFFFFF : static_cast<uint32_t>(data_bytes));
}

}  // namespace

// Rounded up, so a last fraction of a sample period still gets a sample: 44,100.4 becomes 44,101.
uint64_t recording_samples(const AudioRecordView* records, size_t count) {
    return static_cast<uint64_t>(std::ceil(modulated_length(records, count) * WAV_RATE));
}

AudioWriteResult write_recording(const AudioRecordView* records, size_t count, const char* title,
                                 ByteSink& sink, uint64_t riff_limit) {
    AudioWriteResult result{0, 0};
    for (size_t i = 0; i < count; ++i)
        result.fast_records += records[i].baud > MAX_AUDIO_BAUD;
    const uint64_t samples = recording_samples(records, count);
    const size_t title_length = title ? std::strlen(title) : 0;
    // Measured as a plain RIFF file, without the ds64 chunk; a size equal to the limit stays RIFF.
    const uint64_t riff = WAV_HEADER_BYTES - 8 + info_list_bytes(title_length) + samples * 2;
    put_header(sink, samples, title, title_length, riff > riff_limit);
    FskModulator modulator;
    modulator_start(modulator, records, count);
    const double scale = WAV_AMPLITUDE * 32767.0;
    for (uint64_t n = 0; n < samples && sink.error == 0; ++n) {
        // Time from the sample number, not summed, so a long recording keeps its length.
        const double tone = modulator_next(modulator, static_cast<double>(n) / WAV_RATE);
        const long value = std::lround(tone * scale);
        // The mask keeps the two's complement low half, so -1 is written as 0xFFFF.
        put_u16(sink, static_cast<uint32_t>(value) & 0xFFFF);
    }
    return result;
}
