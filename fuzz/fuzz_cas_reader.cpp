// The CAS reader on arbitrary bytes: it must stay inside its buffers, keep the image's
// invariants, and whatever it read must survive a trip through the writer unchanged.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tape/cas_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TAPE_IMAGE> image(new TAPE_IMAGE);
    std::unique_ptr<BYTE_SOURCE> source(new BYTE_SOURCE);
    source_from_memory(*source, data, size);
    read_cas(*image, *source);
    check_image(*image);

    // Overloads: the reader and writer that work on memory.
    const IMAGE_WRITER writer = write_cas;
    const IMAGE_READER reader = read_cas;
    // The description, the first baud chunk, then a header and perhaps a baud chunk a record.
    const size_t room = 8 + MAX_NAME + 8 + 16 * image->records.size() + image->data_size;
    std::unique_ptr<TAPE_IMAGE> again(new TAPE_IMAGE);
    write_and_read_back(*image, writer, reader, room, *again);
    if (std::strcmp(image->name, again->name) != 0) fuzz_fail("name changed by a round trip", 0);
    // A rate of 0 says nothing, and is written as 600.
    const uint32_t baud = image->records.empty() ? image->baud : image->records.front().baud;
    if (baud != UNKNOWN_BAUD && again->baud != baud)
        fuzz_fail("baud changed by a round trip", baud);
    compare_records(*image, *again);
    return 0;
}
