#include "app/tape_files.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/wav_writer.h"
#include "tape/cas_file.h"
#include "tape/hex_file.h"

namespace {

bool has_recording_content(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return false;
    uint8_t head[AUDIO_MAGIC_BYTES];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return is_recording_content(head, got);
}

void read_audio(CAS_FILE& image, const char* name, TAPE_READ& read) {
    read.audio = true;
    read.recording = read_recording(name);
    read.error = read.recording.error;
    std::snprintf(image.name, sizeof image.name, "%s", read.recording.title.c_str());
    const std::vector<DECODED_RECORD>& records = read.recording.records;
    for (const DECODED_RECORD& decoded : records) {
        if (image.count == MAX_RECORDS) {
            read.image_full = true;
            break;
        }
        CAS_RECORD& record = image.records[image.count];
        const size_t length = decoded.bytes.size();
        const uint32_t keep =
            length < MAX_RECORD_DATA ? static_cast<uint32_t>(length) : MAX_RECORD_DATA;
        read.image_full = read.image_full || keep < length;
        std::memcpy(record.data, decoded.bytes.data(), keep);
        end_read_record(image, decoded.gap_ms, keep, keep);
        read.bauds.push_back(decoded.baud);
    }
    if (!read.bauds.empty()) image.baud = read.bauds[0];
    read.recording.records.clear();
}

void write_wav(const CAS_FILE& image, BYTE_SINK& sink) {
    const uint32_t count = image.count < MAX_RECORDS ? image.count : MAX_RECORDS;
    std::vector<AUDIO_RECORD_VIEW> views;
    views.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const CAS_RECORD& record = image.records[i];
        const uint32_t length = record.length < MAX_RECORD_DATA ? record.length : MAX_RECORD_DATA;
        views.push_back(AUDIO_RECORD_VIEW{record.data, length, record.gap, image.baud});
    }
    const AUDIO_WRITE_RESULT result = write_recording(views.data(), views.size(), image.name, sink);
    // The writer's own failure (too long for a WAV file) fails the output like a write error.
    if (result.error && !sink.error) sink.error = result.error;
}

}  // namespace

bool is_cas_name(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0) return false;
    const char last = name[length - 1];
    return last == 's' || last == 'S';
}

bool is_wav_name(const char* name) {
    const size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".wav") == 0;
}

TAPE_READ read_tape(CAS_FILE& image, const char* name) {
    TAPE_READ read{};
    if (has_recording_content(name)) {
        read_audio(image, name, read);
    } else {
        read.error = is_cas_name(name) ? read_cas(image, name) : read_hex(image, name);
    }
    return read;
}

IMAGE_WRITER tape_writer(const char* name) {
    if (is_wav_name(name)) return write_wav;
    if (is_cas_name(name)) return write_cas;
    return write_hex;
}

uint32_t records_above_tape_rates(const CAS_FILE& image) {
    return image.baud > MAX_AUDIO_BAUD ? image.count : 0;
}
