// The audio reader on arbitrary bytes taken as a recording, through libsndfile's virtual I/O
// over the input: it must stay inside its buffers, within its limits, and keep what it
// decoded well-formed.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/audio_reader.h"
#include "audio/fsk_decoder.h"
#include "fuzz_support.h"

namespace {

void fail(const char* what, size_t index) {
    std::fprintf(stderr, "broken recording read: %s (%zu)\n", what, index);
    std::abort();
}

}  // namespace

// Runs the reader once over the input, then holds its report against the image. The loop recounts
// good records and framing errors from the stored records alone, so a wrong tally is caught as
// well as a malformed record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TapeImage> image(new TapeImage);
    const ReadResult result = read_recording(*image, data, size);
    const RecordingResult& read = result.recording;
    if (result.error) fail("an errno from memory", static_cast<size_t>(result.error));
    if (result.format != FORMAT_RECORDING) fail("format", result.format);
    check_image(*image);
    // Any one of these four refusals means nothing was decoded, and the image must then be empty.
    const bool decoded =
        !read.format_error && !read.rate_too_low && !read.rate_too_high && !read.too_many_channels;
    if (!decoded && !image->records.empty()) fail("records from a recording not decoded", 0);
    if (image->records.size() > MAX_RECORDS) fail("record count", image->records.size());
    if (image->records.size() != read.record_count) fail("records kept", image->records.size());
    if (read.channel_kept != CHANNEL_MONO && read.channels != 2) fail("channel kept", 0);
    uint32_t good = 0, framing = 0;
    for (size_t i = 0; i < image->records.size(); ++i) {
        const TapeRecord& record = image->records[i];
        // A sync alone is no record: a record has a byte after its sync.
        if (record.length < 3 || record.length > MAX_RECORD_DATA) fail("record length", i);
        if (record.data[0] != STD_SYNC_BYTE || record.data[1] != STD_SYNC_BYTE) {
            fail("record without sync", i);
        }
        if (record.baud < MIN_AUDIO_BAUD || record.baud > MAX_AUDIO_BAUD) fail("record rate", i);
        // The length was found to be at least 3 above, so the subtraction can't wrap. The two sync
        // bytes leave no room for an error: a record of 3 bytes may report one at most.
        if (record.framing_errors > record.length - 2) fail("framing errors", i);
        framing += record.framing_errors;
        good += record.framing_errors == 0 && standard_checksum_ok(record.data, record.length);
    }
    // Every choice but the right channel, mono included, has its count in slot 0.
    const uint32_t kept = read.channel_kept == CHANNEL_RIGHT ? 1 : 0;
    if (decoded && good != read.good_records[kept]) fail("good record count", good);
    // Checked even when nothing was decoded: without records the sum is 0, and the reader must
    // report 0 as well.
    if (framing != read.framing_errors) fail("framing error count", framing);
    if (read.stretches.size() > read.stretch_count) fail("stretches listed", 0);
    for (size_t i = 0; i < read.stretches.size(); ++i) {
        const TimeSpan& span = read.stretches[i];
        // Negated as a whole so that a NaN at either end fails too. A span from 2.0 to 2.9 fails,
        // one from 2.0 to 3.0 passes.
        if (!(span.start >= 0 && span.end >= span.start + 0.99)) fail("stretch", i);
        if (i > 0 && span.start < read.stretches[i - 1].end) fail("stretches in order", i);
    }
    return 0;
}
