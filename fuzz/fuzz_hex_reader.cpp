// The hex dump reader on arbitrary bytes: it must stay inside its buffers, keep the image's
// invariants, and whatever it read must survive a trip through the writer unchanged.
#include <cstring>

#include "fuzz_support.h"
#include "tape/hex_file.h"

namespace {

// Room for the largest dump the writer can produce: the description line, then per record a
// gap of up to 10 digits, a length of up to 4, three characters a byte, checksum, " ok" and CR LF.
constexpr size_t MAX_HEX_BYTES =
    MAX_NAME + 2 + MAX_RECORDS * (10 + 1 + 4 + 1 + 3 * MAX_RECORD_DATA + 7);

struct STATE {
    CAS_FILE image;
    CAS_FILE again;
    BYTE_SOURCE source;
    BYTE_SINK sink;
    uint8_t written[MAX_HEX_BYTES];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static STATE* state = new STATE;
    tape_init(state->image);
    source_from_memory(state->source, data, size);
    read_hex(state->image, state->source);
    check_image(state->image);
    // A dump never stores a baud rate.
    if (state->image.baud != DEFAULT_BAUD) fuzz_fail("baud", state->image.baud);

    // Overloads: the reader and writer that work on memory.
    const IMAGE_WRITER writer = write_hex;
    const IMAGE_READER reader = read_hex;
    write_and_read_back(state->image, writer, reader, state->written, sizeof state->written,
                        state->sink, state->source, state->again);
    // The description read from a dump holds no line end, and a Ctrl-Z would have ended it.
    if (std::strcmp(state->image.name, state->again.name) != 0) fuzz_fail("name changed", 0);
    compare_records(state->image, state->again);
    return 0;
}
