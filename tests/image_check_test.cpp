// The image checker the tests and the fuzz targets run: each rule it holds an image to, broken
// once in an image that keeps all the others.
#include "tape/image_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/test_tapes.h"

namespace {

// Each row builds the same small image, applies one damage and expects the checker to name that
// rule. Where a damage would upset a second rule, the row repairs it: emptying record 1 also takes
// its 4 bytes off data_size, so that only the leftover pointer is wrong.
TEST(ImageCheck, EachRuleIsFoundBroken) {
    static uint8_t bytes[4] = {1, 2, 3, 4};
    struct Row {
        const char* what;
        std::function<void(TapeImage&)> damage;
        // Decides whether a status is allowed: the same classified record is a fault in an image
        // as read and none under IMAGE_ANY.
        ImageState state;
        const char* fault;  // nullptr for none
        // What it counts depends on the rule: the record's number, the number of records found, or
        // for the data size the true sum of the lengths, 7. It is 0 when there is no fault.
        uint64_t index;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"an image as made", [](TapeImage&) {}, IMAGE_AS_READ, nullptr, 0},
        {"more records than an image holds", [](TapeImage& i) { i.records.assign(MAX_RECORDS + 1, TapeRecord{nullptr, 0, 250, 600, REC_NONE}); i.data_size = 0; }, IMAGE_ANY, "count", MAX_RECORDS + 1},
        {"a name without its NUL", [](TapeImage& i) { std::memset(i.name, 'x', sizeof i.name); }, IMAGE_ANY, "name without NUL", 0},
        {"a record longer than a record holds", [](TapeImage& i) { i.records[1].length = MAX_RECORD_DATA + 1; }, IMAGE_ANY, "record length", 1},
        {"an empty record with bytes", [](TapeImage& i) { i.records[1].length = 0; i.data_size -= 4; }, IMAGE_ANY, "record data", 1},
        {"a record with a length and no bytes", [](TapeImage& i) { i.records[1].data = nullptr; }, IMAGE_ANY, "record data", 1},
        {"a data size that is not the sum of the lengths", [](TapeImage& i) { i.data_size += 1; }, IMAGE_ANY, "data size", 7},
        {"a classified record in an image as read", [](TapeImage& i) { i.records[0].status = REC_UNK_OK; }, IMAGE_AS_READ, "record status", 0},
        {"a classified record in any image", [](TapeImage& i) { i.records[0].status = REC_UNK_OK; }, IMAGE_ANY, nullptr, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TapeImage image;
        image.records.push_back(TapeRecord{bytes, 3, 250, 600, REC_NONE});
        image.records.push_back(TapeRecord{bytes, 4, 250, 600, REC_NONE});
        image.data_size = 7;
        row.damage(image);
        const ImageFault fault = image_fault(image, row.state);
        // A std::string must not be made from a null pointer, so no fault becomes "none" on both
        // sides.
        EXPECT_EQ(fault.what ? std::string(fault.what) : "none", row.fault ? row.fault : "none");
        EXPECT_EQ(fault.index, row.index);
    }
}

}  // namespace
