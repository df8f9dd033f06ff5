// The hex dump reader on arbitrary bytes: it must stay inside its buffers and keep the
// image's invariants.
#include "fuzz_support.h"
#include "tape/hex_file.h"

namespace {

struct STATE {
    CAS_FILE image;
    BYTE_SOURCE source;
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
    return 0;
}
