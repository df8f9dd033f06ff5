// The CAS reader on arbitrary bytes: it must stay inside its buffers, keep the image's
// invariants, read the same from a file (read(2) into the image's own storage) as from memory,
// and whatever it read must survive a trip through the writer unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tape/cas_file.h"

namespace {

bool same_result(const ReadResult& a, const ReadResult& b) {
    if (a.skipped_total != b.skipped_total || a.skipped_kinds != b.skipped_kinds ||
        a.skipped_others != b.skipped_others || a.limit != b.limit ||
        a.limit_place != b.limit_place || a.records_not_read != b.records_not_read ||
        a.ended_in_record != b.ended_in_record ||
        a.ended_record_dropped != b.ended_record_dropped || a.ended_place != b.ended_place ||
        a.ended_length != b.ended_length || a.ended_got != b.ended_got ||
        a.name_length != b.name_length || a.error != b.error) {
        return false;
    }
    for (uint32_t k = 0; k < a.skipped_kinds; ++k) {
        const SkippedChunks& x = a.skipped[k];
        const SkippedChunks& y = b.skipped[k];
        if (std::memcmp(x.type, y.type, 4) != 0 || x.count != y.count || x.first != y.first ||
            x.last != y.last) {
            return false;
        }
    }
    return true;
}

// The same bytes as a file: an unnamed one in memory, read through a FILE as a run reads.
void read_as_file(const uint8_t* data, size_t size, const TapeImage& image,
                  const ReadResult& result) {
    const int fd = memfd_create("cas", 0);
    if (fd < 0) return;  // no unnamed files here: the memory read alone
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    std::FILE* file = fdopen(fd, "rb");
    if (!file) std::abort();
    std::unique_ptr<TapeImage> from_file(new TapeImage);
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_file(*source, file);
    ReadResult file_result = read_cas(*from_file, *source);
    file_result.error = source->error;
    std::fclose(file);
    check_image(*from_file);
    if (!same_result(result, file_result)) fuzz_fail("a file reads otherwise than memory", 0);
    if (std::strcmp(image.name, from_file->name) != 0 || image.baud != from_file->baud) {
        fuzz_fail("a file's name or rate reads otherwise than memory", 0);
    }
    if (image.records.size() != from_file->records.size())
        fuzz_fail("a file holds another count than memory", from_file->records.size());
    for (size_t i = 0; i < image.records.size(); ++i) {
        const TapeRecord& x = image.records[i];
        const TapeRecord& y = from_file->records[i];
        if (!records_equal(x, y) || x.gap != y.gap || x.baud != y.baud)
            fuzz_fail("a file's record reads otherwise than memory", i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TapeImage> image(new TapeImage);
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_memory(*source, data, size);
    const ReadResult result = read_cas(*image, *source);
    check_image(*image);
    read_as_file(data, size, *image, result);

    // Overloads: the reader and writer that work on memory.
    const ImageWriter writer = write_cas;
    const ImageReader reader = read_cas;
    // The description, the first baud chunk, then a header and perhaps a baud chunk a record.
    const size_t room = 8 + MAX_NAME + 8 + 16 * image->records.size() + image->data_size;
    std::unique_ptr<TapeImage> again(new TapeImage);
    write_and_read_back(*image, writer, reader, room, *again);
    if (std::strcmp(image->name, again->name) != 0) fuzz_fail("name changed by a round trip", 0);
    // A rate of 0 says nothing, and is written as 600.
    const uint32_t baud = image->records.empty() ? image->baud : image->records.front().baud;
    if (baud != UNKNOWN_BAUD && again->baud != baud)
        fuzz_fail("baud changed by a round trip", baud);
    compare_records(*image, *again);
    return 0;
}
