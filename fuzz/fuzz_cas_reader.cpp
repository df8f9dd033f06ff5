// The CAS reader on arbitrary bytes: it must stay inside its buffers, keep the image's
// invariants, and whatever it read must survive a trip through the writer unchanged.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tape/cas_file.h"

namespace {

// Room for the largest image the writer can produce.
constexpr size_t MAX_CAS_BYTES = 8 + MAX_NAME + 8 + MAX_RECORDS * (8 + MAX_RECORD_DATA);

struct STATE {
    CAS_FILE image;
    CAS_FILE again;
    BYTE_SOURCE source;
    BYTE_SINK sink;
    uint8_t written[MAX_CAS_BYTES];
};

void compare(const CAS_FILE& a, const CAS_FILE& b) {
    if (std::strcmp(a.name, b.name) != 0) fuzz_fail("name changed by a round trip", 0);
    if (a.baud != b.baud) fuzz_fail("baud changed by a round trip", a.baud);
    compare_records(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static STATE* state = new STATE;
    tape_init(state->image);
    source_from_memory(state->source, data, size);
    read_cas(state->image, state->source);
    check_image(state->image);

    // Overloads: the reader and writer that work on memory.
    const IMAGE_WRITER writer = write_cas;
    const IMAGE_READER reader = read_cas;
    write_and_read_back(state->image, writer, reader, state->written, sizeof state->written,
                        state->sink, state->source, state->again);
    compare(state->image, state->again);
    return 0;
}
