// The hex dump reader on arbitrary bytes: it must stay inside its buffers, keep the image's
// invariants, read the same records and notes sixteen tokens a step as through its table
// loops, and whatever it read must survive a trip through the writer unchanged, written the
// same both ways.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "tape/hex_blocks.h"
#include "tape/hex_file.h"

namespace {

ReadResult read_one_way(const uint8_t* data, size_t size, bool blocks, TapeImage& image) {
    hex_set_simd(blocks);
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_memory(*source, data, size);
    return read_hex(image, *source);
}

std::vector<uint8_t> write_one_way(const TapeImage& image, bool blocks, size_t room) {
    hex_set_simd(blocks);
    std::vector<uint8_t> memory(room);
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, memory.data(), memory.size());
    write_hex(image, *sink);
    if (!sink_flush(*sink)) fuzz_fail("writer overflow", 0);
    memory.resize(sink->written);
    return memory;
}

void compare_results(const ReadResult& a, const ReadResult& b) {
    const bool same =
        a.error == b.error && a.cas_by_content == b.cas_by_content &&
        a.skipped_total == b.skipped_total && a.skipped_kinds == b.skipped_kinds &&
        a.skipped_others == b.skipped_others && a.limit == b.limit &&
        a.limit_place == b.limit_place && a.records_not_read == b.records_not_read &&
        a.records_cut == b.records_cut && a.first_cut_place == b.first_cut_place &&
        a.first_cut_length == b.first_cut_length && a.ended_in_record == b.ended_in_record &&
        a.ended_record_dropped == b.ended_record_dropped && a.ended_place == b.ended_place &&
        a.ended_length == b.ended_length && a.ended_got == b.ended_got &&
        a.name_length == b.name_length && a.stopped_line == b.stopped_line;
    if (!same) fuzz_fail("the two ways read different notes", 0);
}

void compare_images(const TapeImage& a, const TapeImage& b) {
    if (std::strcmp(a.name, b.name) != 0) fuzz_fail("the two ways read names apart", 0);
    if (a.records.size() != b.records.size())
        fuzz_fail("the two ways read different counts", a.records.size());
    for (size_t i = 0; i < a.records.size(); ++i) {
        const TapeRecord& x = a.records[i];
        const TapeRecord& y = b.records[i];
        if (x.gap != y.gap || x.baud != y.baud || x.status != y.status || !records_equal(x, y))
            fuzz_fail("the two ways read a record apart", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool blocks = hex_simd_available();
    std::unique_ptr<TapeImage> plain(new TapeImage);
    const ReadResult plain_result = read_one_way(data, size, false, *plain);
    std::unique_ptr<TapeImage> image(new TapeImage);
    const ReadResult result = read_one_way(data, size, blocks, *image);
    check_image(*image);
    // A dump never stores a baud rate.
    if (image->baud != DEFAULT_BAUD) fuzz_fail("baud", image->baud);
    compare_results(plain_result, result);
    compare_images(*plain, *image);

    // The description line, then per record a gap of up to 10 digits, a length of up to 5,
    // three characters a byte, checksum, " ok" and CR LF.
    const size_t room = MAX_NAME + 2 + 32 * image->records.size() + 3 * image->data_size;
    if (write_one_way(*image, false, room) != write_one_way(*image, blocks, room))
        fuzz_fail("the two ways wrote different bytes", 0);

    // Overloads: the reader and writer that work on memory.
    const ImageWriter writer = write_hex;
    const ImageReader reader = read_hex;
    std::unique_ptr<TapeImage> again(new TapeImage);
    write_and_read_back(*image, writer, reader, room, *again);
    // The description read from a dump holds no line end, and a Ctrl-Z would have ended it.
    if (std::strcmp(image->name, again->name) != 0) fuzz_fail("name changed", 0);
    compare_records(*image, *again);
    return 0;
}
