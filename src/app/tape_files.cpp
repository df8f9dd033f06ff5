#include "app/tape_files.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/sndfile_library.h"
#include "audio/sndfile_writer.h"
#include "audio/wav_writer.h"
#include "tape/cas_file.h"
#include "tape/hex_file.h"

// A recording's records go into an image whole: the decoder keeps to the image's limits.
static_assert(MAX_DECODED_RECORDS == MAX_RECORDS, "decoder and image limits differ");
static_assert(MAX_DECODED_RECORD_BYTES == MAX_RECORD_DATA, "decoder and image limits differ");
static_assert(MAX_DECODED_DATA == MAX_IMAGE_DATA, "decoder and image limits differ");
// A record's framing errors are at most its length.
static_assert(MAX_DECODED_RECORD_BYTES <= 0xFFFF, "framing errors do not fit a record");
static_assert(MAX_DECODED_SOFT == MAX_SOFT_VALUES, "decoder and image limits differ");

namespace {

constexpr size_t HEAD_BYTES = AUDIO_MAGIC_BYTES > 8 ? AUDIO_MAGIC_BYTES : 8;

void read_audio(TAPE_IMAGE& image, const char* name, const AUDIO_PROGRESS* progress,
                TAPE_READ& read) {
    read.audio = true;
    read.recording = read_recording(name, DEFAULT_DECODE_LIMITS, progress);
    read.file.error = read.recording.error;
    std::snprintf(image.name, sizeof image.name, "%s", read.recording.title.c_str());
    // What was heard of the damaged records' bits goes with them, in storage of its size.
    size_t soft = 0, with_soft = 0;
    for (const DECODED_RECORD& decoded : read.recording.records) {
        soft += decoded.soft.size();
        with_soft += !decoded.soft.empty();
    }
    image.soft.values.reserve(soft);
    image.soft.entries.reserve(with_soft);
    image.soft.level = read.recording.soft_level;
    image.soft.noise = read.recording.soft_noise;
    image.soft.rate = read.recording.sample_rate;
    for (DECODED_RECORD& decoded : read.recording.records) {
        const uint32_t length = static_cast<uint32_t>(decoded.bytes.size());
        TAPE_RECORD* record = tape_add_unfilled_record(image, length, decoded.gap_ms, decoded.baud);
        if (!record) break;  // cannot happen while the limits agree
        if (length > 0) std::memcpy(record->data, decoded.bytes.data(), length);
        record->framing_errors = static_cast<uint16_t>(decoded.framing_errors);
        if (!decoded.soft.empty()) {
            soft_add(image.soft, tape_count(image) - 1, decoded.soft.data(), decoded.soft.size());
            std::vector<int8_t>().swap(decoded.soft);
        }
    }
    if (!image.records.empty()) image.baud = image.records.front().baud;
    std::vector<DECODED_RECORD>().swap(read.recording.records);
}

std::vector<AUDIO_RECORD_VIEW> views_of(const TAPE_IMAGE& image) {
    std::vector<AUDIO_RECORD_VIEW> views;
    views.reserve(image.records.size());
    for (const TAPE_RECORD& record : image.records)
        views.push_back(AUDIO_RECORD_VIEW{record.data, record.length, record.gap, record.baud});
    return views;
}

void write_wav(const TAPE_IMAGE& image, BYTE_SINK& sink) {
    const std::vector<AUDIO_RECORD_VIEW> views = views_of(image);
    const AUDIO_WRITE_RESULT result = write_recording(views.data(), views.size(), image.name, sink);
    if (result.error && !sink.error) sink.error = result.error;
}

void write_encoded(const TAPE_IMAGE& image, BYTE_SINK& sink, ENCODED_FORMAT format) {
    const std::vector<AUDIO_RECORD_VIEW> views = views_of(image);
    const AUDIO_WRITE_RESULT result =
        write_encoded_recording(views.data(), views.size(), image.name, format, sink);
    // The encoder's own failure fails the output like a write error.
    if (result.error && !sink.error) sink.error = result.error;
}

void write_flac(const TAPE_IMAGE& image, BYTE_SINK& sink) {
    write_encoded(image, sink, ENCODED_FLAC);
}

void write_ogg(const TAPE_IMAGE& image, BYTE_SINK& sink) {
    write_encoded(image, sink, ENCODED_OGG);
}

bool ends_with(const char* name, const char* ending) {
    const size_t length = std::strlen(name), n = std::strlen(ending);
    return length >= n && strcasecmp(name + length - n, ending) == 0;
}

}  // namespace

bool is_cas_name(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0) return false;
    const char last = name[length - 1];
    return last == 's' || last == 'S';
}

bool is_wav_name(const char* name) {
    return ends_with(name, ".wav");
}

bool is_recording_name(const char* name) {
    return ends_with(name, ".wav") || ends_with(name, ".flac") || ends_with(name, ".ogg");
}

bool is_unwritable_audio_name(const char* name) {
    static const char* const endings[] = {".mp3", ".aif", ".aiff", ".au", ".opus", ".oga", ".m4a"};
    for (const char* ending : endings) {
        if (ends_with(name, ending)) return true;
    }
    return false;
}

TAPE_READ read_tape(TAPE_IMAGE& image, const char* name, const AUDIO_PROGRESS* progress) {
    TAPE_READ read;
    INPUT_FILE input;
    const int error = open_input(input, name);
    if (error) {
        read.file.error = error;
        return read;
    }
    BYTE_SOURCE& source = *input.source;
    const size_t head = source_look_ahead(source, HEAD_BYTES);
    if (is_recording_content(source.pos, std::min(head, AUDIO_MAGIC_BYTES))) {
        // The decoder reads the file itself, through libsndfile.
        close_input(input);
        read_audio(image, name, progress, read);
        return read;
    }
    bool cas = is_cas_name(name);
    bool cas_by_content = false, hex_by_content = false, not_cas = false;
    if (!cas) {
        // A CAS file saved under another name (read1.cas.bak) would read as an empty dump.
        cas_by_content = cas = looks_like_cas(source.pos, head);
    } else if (head > 0 && (head < 4 || std::memcmp(source.pos, "FUJI", 4) != 0)) {
        // And a hex dump saved as tape.cas would read as an empty CAS file.
        const size_t more = source_look_ahead(source, HEX_HEAD_BYTES);
        hex_by_content = looks_like_hex(source.pos, more);
        cas = !hex_by_content;
        not_cas = cas;
    }
    read.file = cas ? read_cas(image, source) : read_hex(image, source);
    read.file.cas_by_content = cas_by_content;
    read.file.hex_by_content = hex_by_content;
    read.file.not_cas = not_cas;
    read.hex = !cas;
    read.file.error = source.error;
    close_input(input);
    return read;
}

IMAGE_WRITER tape_writer(const char* name) {
    if (is_wav_name(name)) return write_wav;
    if (ends_with(name, ".flac")) return write_flac;
    if (ends_with(name, ".ogg")) return write_ogg;
    if (is_cas_name(name)) return write_cas;
    return write_hex;
}

const char* output_unavailable(const char* name) {
    if (!ends_with(name, ".flac") && !ends_with(name, ".ogg")) return nullptr;
    return sndfile_library() ? nullptr : SNDFILE_MISSING;
}

uint32_t records_above_tape_rates(const TAPE_IMAGE& image) {
    uint32_t fast = 0;
    for (const TAPE_RECORD& record : image.records)
        fast += record.baud > MAX_AUDIO_BAUD;
    return fast;
}
