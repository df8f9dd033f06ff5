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
    if (read.records.size() > MAX_DECODED_RECORDS) fail("record count", read.records.size());
    if (read.channel_kept != CHANNEL_MONO && read.channels != 2) fail("channel kept", 0);
    uint32_t good = 0;
    for (size_t i = 0; i < read.records.size(); ++i) {
        const DECODED_RECORD& record = read.records[i];
        if (record.bytes.size() < 2 || record.bytes.size() > MAX_DECODED_RECORD_BYTES) {
            fail("record length", i);
        }
        if (record.bytes[0] != 0x55 || record.bytes[1] != 0x55) fail("record without sync", i);
        if (record.baud < MIN_AUDIO_BAUD || record.baud > MAX_AUDIO_BAUD) fail("record rate", i);
        good += audio_checksum_ok(record.bytes.data(), record.bytes.size());
    }
    const uint32_t kept = read.channel_kept == CHANNEL_RIGHT ? 1 : 0;
    if (decoded && good != read.good_records[kept]) fail("good record count", good);
    return 0;
}
