// The audio reader on arbitrary bytes taken as a recording, through libsndfile's virtual I/O
// over the input: it must stay inside its buffers, within its limits, and keep what it
// decoded well-formed.
#include <cstdio>
#include <cstdlib>

#include "audio/audio_reader.h"
#include "audio/fsk_decoder.h"

namespace {

void fail(const char* what, size_t index) {
    std::fprintf(stderr, "broken recording read: %s (%zu)\n", what, index);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const AUDIO_READ_RESULT read = read_recording(data, size);
    if (read.error) fail("an errno from memory", static_cast<size_t>(read.error));
    const bool decoded =
        !read.format_error && !read.rate_too_low && !read.rate_too_high && !read.too_many_channels;
    if (!decoded && !read.records.empty()) fail("records from a recording not decoded", 0);
    if (read.records.size() > MAX_RECORDS) fail("record count", read.records.size());
    if (read.channel_kept != CHANNEL_MONO && read.channels != 2) fail("channel kept", 0);
    uint32_t good = 0, framing = 0;
    for (size_t i = 0; i < read.records.size(); ++i) {
        const DECODED_RECORD& record = read.records[i];
        // A sync alone is no record: a record has a byte after its sync.
        if (record.bytes.size() < 3 || record.bytes.size() > MAX_RECORD_DATA) {
            fail("record length", i);
        }
        if (record.bytes[0] != 0x55 || record.bytes[1] != 0x55) fail("record without sync", i);
        if (record.baud < MIN_AUDIO_BAUD || record.baud > MAX_AUDIO_BAUD) fail("record rate", i);
        if (record.framing_errors > record.bytes.size() - 2) fail("framing errors", i);
        framing += record.framing_errors;
        good += record.framing_errors == 0 &&
                standard_checksum_ok(record.bytes.data(), record.bytes.size());
    }
    const uint32_t kept = read.channel_kept == CHANNEL_RIGHT ? 1 : 0;
    if (decoded && good != read.good_records[kept]) fail("good record count", good);
    if (framing != read.framing_errors) fail("framing error count", framing);
    if (read.stretches.size() > read.stretch_count) fail("stretches listed", 0);
    for (size_t i = 0; i < read.stretches.size(); ++i) {
        const TIME_SPAN& span = read.stretches[i];
        if (!(span.start >= 0 && span.end >= span.start + 0.99)) fail("stretch", i);
        if (i > 0 && span.start < read.stretches[i - 1].end) fail("stretches in order", i);
    }
    return 0;
}
