#include "analysis/merge_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_tapes.h"

namespace {

// Fingerprints are kept nowhere, but a change to them would change which records the
// searches find first on a collision: these are the values the merge has always computed (on
// a machine that orders a word's bytes from the lowest, as x86-64 does).
TEST(MergeIndex, FingerprintsKeepTheirValues) {
    struct Row {
        uint32_t length;
        uint64_t fingerprint;
    };
    // clang-format off
    const Row rows[] = {
        {0, 0x5869236a20fbc4fcull},
        {1, 0xad516e11bc8b5043ull},
        {7, 0x21dd148da7e26a44ull},
        {8, 0xa165d0a25f12da9aull},
        {9, 0x902d8e154a9189c0ull},
        {31, 0xc968cbc1d5f3b6a2ull},
        {32, 0xad299086f619cb59ull},
        {33, 0x2f21b03775021f7bull},
        {40, 0x2c137bda7ef07c4bull},
        {132, 0x107e9adb5b76336aull},
        {1000, 0x4f4c7df43bf1c324ull},
        {65535, 0x40963a832849bec6ull},
    };
    // clang-format on
    for (const Row& row : rows) {
        Bytes bytes(row.length);
        for (uint32_t i = 0; i < row.length; ++i)
            bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        // Wherever the record's bytes lie: words are read from them as they stand.
        for (size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(std::to_string(row.length) + " at " + std::to_string(offset));
            std::unique_ptr<uint8_t[]> storage(new uint8_t[offset + row.length]);
            std::copy(bytes.begin(), bytes.end(), storage.get() + offset);
            const TapeRecord record{row.length ? storage.get() + offset : nullptr,
                                    row.length,
                                    250,
                                    DEFAULT_BAUD,
                                    REC_NONE,
                                    false,
                                    0};
            EXPECT_EQ(record_fingerprint(record), row.fingerprint);
        }
    }
}

}  // namespace
