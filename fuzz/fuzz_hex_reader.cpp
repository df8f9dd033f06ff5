// The hex dump reader on arbitrary bytes: it must stay inside its buffers, keep the image's
// invariants, and whatever it read must survive a trip through the writer unchanged.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tape/hex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TAPE_IMAGE> image(new TAPE_IMAGE);
    std::unique_ptr<BYTE_SOURCE> source(new BYTE_SOURCE);
    source_from_memory(*source, data, size);
    read_hex(*image, *source);
    check_image(*image);
    // A dump never stores a baud rate.
    if (image->baud != DEFAULT_BAUD) fuzz_fail("baud", image->baud);

    // Overloads: the reader and writer that work on memory.
    const IMAGE_WRITER writer = write_hex;
    const IMAGE_READER reader = read_hex;
    // The description line, then per record a gap of up to 10 digits, a length of up to 5,
    // three characters a byte, checksum, " ok" and CR LF.
    const size_t room = MAX_NAME + 2 + 32 * image->records.size() + 3 * image->data_size;
    std::unique_ptr<TAPE_IMAGE> again(new TAPE_IMAGE);
    write_and_read_back(*image, writer, reader, room, *again);
    // The description read from a dump holds no line end, and a Ctrl-Z would have ended it.
    if (std::strcmp(image->name, again->name) != 0) fuzz_fail("name changed", 0);
    compare_records(*image, *again);
    return 0;
}
