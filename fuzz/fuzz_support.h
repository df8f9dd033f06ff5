// What every image must look like after any reader has run on any bytes. A fuzz target
// aborts when one of these breaks, so libFuzzer keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tape/image_check.h"
#include "tape/image_file.h"
#include "tape/tape.h"

inline void fuzz_fail(const char* what, uint64_t index) {
    std::fprintf(stderr, "broken image: %s (%llu)\n", what, static_cast<unsigned long long>(index));
    std::abort();
}

// Readers never classify: every record of an image as read is unclassified too.
inline void check_image(const TapeImage& image) {
    const ImageFault fault = image_fault(image, IMAGE_AS_READ);
    if (fault.what) fuzz_fail(fault.what, fault.index);
}

// Records that a reader got back from what the writer made of an image must be the same, and
// so must every rate the writer could say.
inline void compare_records(const TapeImage& a, const TapeImage& b) {
    if (a.records.size() != b.records.size())
        fuzz_fail("count changed by a round trip", a.records.size());
    for (size_t i = 0; i < a.records.size(); ++i) {
        const TapeRecord& x = a.records[i];
        const TapeRecord& y = b.records[i];
        if (x.gap != y.gap || !records_equal(x, y)) fuzz_fail("record changed by a round trip", i);
        if (x.baud != UNKNOWN_BAUD && x.baud != y.baud)
            fuzz_fail("rate changed by a round trip", i);
    }
}

// What the writer makes of the image, in memory of just the size it needs, read back into
// again; both checked.
inline void write_and_read_back(const TapeImage& image, ImageWriter writer, ImageReader reader,
                                size_t capacity, TapeImage& again) {
    std::vector<uint8_t> memory(capacity);
    std::unique_ptr<ByteSink> sink(new ByteSink);
    sink_to_memory(*sink, memory.data(), memory.size());
    writer(image, *sink);
    if (!sink_flush(*sink)) fuzz_fail("writer overflow", 0);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[sink->written]);
    std::memcpy(exact.get(), memory.data(), sink->written);
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_memory(*source, exact.get(), sink->written);
    reader(again, *source);
    check_image(again);
}
