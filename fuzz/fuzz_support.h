// What every image must look like after any reader has run on any bytes. A fuzz target
// aborts when one of these breaks, so libFuzzer keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tape/image_file.h"
#include "tape/tape.h"

inline void fuzz_fail(const char* what, uint32_t index) {
    std::fprintf(stderr, "broken image: %s (%u)\n", what, index);
    std::abort();
}

inline void check_image(const CAS_FILE& image) {
    if (image.count > MAX_RECORDS) fuzz_fail("count", image.count);
    bool nul = false;
    for (char c : image.name)
        nul = nul || c == '\0';
    if (!nul) fuzz_fail("name without NUL", 0);
    for (uint32_t i = 0; i < MAX_RECORDS; ++i) {
        const CAS_RECORD& record = image.records[i];
        if (record.length > MAX_RECORD_DATA) fuzz_fail("record length", i);
        // Readers never classify.
        if (record.status != REC_NONE) fuzz_fail("record status", i);
        if (i < image.count) continue;
        if (record.gap != 0 || record.length != 0) fuzz_fail("slot past count in use", i);
        static const uint8_t zeros[MAX_RECORD_DATA] = {};
        if (std::memcmp(record.data, zeros, sizeof zeros) != 0) {
            fuzz_fail("slot past count holds data", i);
        }
    }
}

// Records that a reader got back from what the writer made of an image must be the same.
inline void compare_records(const CAS_FILE& a, const CAS_FILE& b) {
    if (a.count != b.count) fuzz_fail("count changed by a round trip", a.count);
    for (uint32_t i = 0; i < a.count; ++i) {
        const CAS_RECORD& x = a.records[i];
        const CAS_RECORD& y = b.records[i];
        if (x.gap != y.gap || !records_equal(x, y)) fuzz_fail("record changed by a round trip", i);
    }
}

// What the writer makes of the image, in memory, read back into again; both checked.
inline void write_and_read_back(const CAS_FILE& image, IMAGE_WRITER writer, IMAGE_READER reader,
                                uint8_t* memory, size_t capacity, BYTE_SINK& sink,
                                BYTE_SOURCE& source, CAS_FILE& again) {
    sink_to_memory(sink, memory, capacity);
    writer(image, sink);
    if (!sink_flush(sink)) fuzz_fail("writer overflow", 0);
    tape_init(again);
    source_from_memory(source, memory, sink.written);
    reader(again, source);
    check_image(again);
}
