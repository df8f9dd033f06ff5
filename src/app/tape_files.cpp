/*
 * Picks the reader for an input and the writer for an output. On reading, the first bytes come
 * before the name: a recording is settled by content alone, then name and content together decide
 * between CAS and hex dump, and the result carries flags for where they disagree. On writing, the
 * name alone chooses. The audio writers turn the image into a list of views and leave any failure
 * in the sink's error.
 */
#include "app/tape_files.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/sndfile_library.h"
#include "audio/sndfile_writer.h"
#include "audio/wav_writer.h"
#include "tape/cas_file.h"
#include "tape/hex_file.h"

namespace {

// Enough for both tests made on the first look, the one for a recording and the one for a CAS
// file, and at least 8.
constexpr size_t HEAD_BYTES = AUDIO_MAGIC_BYTES > 8 ? AUDIO_MAGIC_BYTES : 8;

std::vector<AudioRecordView> views_of(const TapeImage& image) {
    std::vector<AudioRecordView> views;
    views.reserve(image.records.size());
    for (const TapeRecord& record : image.records)
        views.push_back(AudioRecordView{record.data, record.length, record.gap, record.baud});
    return views;
}

void write_wav(const TapeImage& image, ByteSink& sink) {
    const std::vector<AudioRecordView> views = views_of(image);
    const AudioWriteResult result = write_recording(views.data(), views.size(), image.name, sink);
    // An error already in the sink is kept; the writer's own is stored only when there is none.
    if (result.error && !sink.error) sink.error = result.error;
}

void write_encoded(const TapeImage& image, ByteSink& sink, EncodedFormat format) {
    const std::vector<AudioRecordView> views = views_of(image);
    const AudioWriteResult result =
        write_encoded_recording(views.data(), views.size(), image.name, format, sink);
    // The encoder's own failure fails the output like a write error.
    if (result.error && !sink.error) sink.error = result.error;
}

void write_flac(const TapeImage& image, ByteSink& sink) {
    write_encoded(image, sink, ENCODED_FLAC);
}

void write_ogg(const TapeImage& image, ByteSink& sink) {
    write_encoded(image, sink, ENCODED_OGG);
}

// The length test keeps name + length - n inside the name: for "a.wav" (5) and ".wav" (4) the
// comparison starts at index 1, and a name shorter than the ending does not match.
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
    static const char* const ENDINGS[] = {".mp3", ".aif", ".aiff", ".au", ".opus", ".oga", ".m4a"};
    for (const char* ending : ENDINGS) {
        if (ends_with(name, ending)) return true;
    }
    return false;
}

ReadResult read_tape(TapeImage& image, const char* name, const AudioProgress* progress) {
    InputFile input;
    const int error = open_input(input, name);
    if (error) return failed_read(error);
    ByteSource& source = *input.source;
    const size_t head = source_look_ahead(source, HEAD_BYTES);
    if (is_recording_content(source.pos, std::min(head, AUDIO_MAGIC_BYTES))) {
        // The decoder reads the file through libsndfile, from the start, on the same opening.
        ReadResult result = read_recording(image, input.file, DEFAULT_DECODE_LIMITS, progress);
        close_input(input);
        return result;
    }
    // From here the file is CAS or hex. A CAS name is doubted only when the content does not start
    // with FUJI: what looks like hex goes to the hex reader, anything else is still read as CAS
    // with not_cas set. An empty file under such a name stays CAS with no flag.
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
    ReadResult result = cas ? read_cas(image, source) : read_hex(image, source);
    result.cas_by_content = cas_by_content;
    result.hex_by_content = hex_by_content;
    result.not_cas = not_cas;
    // This replaces any error the reader left in the result. source is a reference reached through
    // input, so it is read before the closing.
    result.error = source.error;
    close_input(input);
    return result;
}

// Names that is_unwritable_audio_name matches must be turned away before this call: "a.opus" would
// get write_cas for its last letter, and "a.mp3" write_hex.
ImageWriter tape_writer(const char* name) {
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

// Each comparison adds 0 or 1; a record exactly at the limit is not counted.
uint32_t records_above_tape_rates(const TapeImage& image) {
    uint32_t fast = 0;
    for (const TapeRecord& record : image.records)
        fast += record.baud > MAX_AUDIO_BAUD;
    return fast;
}
