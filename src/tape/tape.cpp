#include "tape/tape.h"

#include <cstring>

const TAPE_RECORD CLEARED_RECORD{nullptr, 0, 0, UNKNOWN_BAUD, REC_NONE, 0};

namespace {

// Blocks start small, so a small tape costs little, and grow to this; a longer record gets a
// block of its own size.
constexpr size_t FIRST_BLOCK = 4 * 1024;
constexpr size_t LARGEST_BLOCK = 1024 * 1024;

uint8_t* arena_take(BYTE_ARENA& arena, size_t n) {
    if (n > arena.left) {
        size_t size = arena.reserved < FIRST_BLOCK ? FIRST_BLOCK : arena.reserved;
        if (size > LARGEST_BLOCK) size = LARGEST_BLOCK;
        if (size < n) size = n;
        arena.blocks.emplace_back(new uint8_t[size]);
        arena.next = arena.blocks.back().get();
        arena.left = size;
        arena.reserved += size;
    }
    uint8_t* taken = arena.next;
    arena.next += n;
    arena.left -= n;
    return taken;
}

}  // namespace

void tape_init(TAPE_IMAGE& image) {
    std::memset(image.name, 0, sizeof image.name);
    image.baud = DEFAULT_BAUD;
    std::vector<TAPE_RECORD>().swap(image.records);
    image.data_size = 0;
    image.arena = BYTE_ARENA{};
}

IMAGE_LIMIT tape_limit(const TAPE_IMAGE& image, uint32_t length) {
    if (image.records.size() >= MAX_RECORDS) return LIMIT_RECORDS;
    if (length > MAX_RECORD_DATA || image.data_size + length > MAX_IMAGE_DATA) return LIMIT_DATA;
    return LIMIT_NONE;
}

TAPE_RECORD* tape_add_record(TAPE_IMAGE& image, uint32_t length, uint32_t gap, uint32_t baud) {
    if (!tape_fits(image, length)) return nullptr;
    uint8_t* data = nullptr;
    if (length > 0) {
        data = arena_take(image.arena, length);
        std::memset(data, 0, length);
    }
    image.data_size += length;
    image.records.push_back(TAPE_RECORD{data, length, gap, baud, REC_NONE, 0});
    return &image.records.back();
}

TAPE_RECORD* tape_copy_record(TAPE_IMAGE& image, const TAPE_RECORD& record) {
    TAPE_RECORD* copy = tape_add_record(image, record.length, record.gap, record.baud);
    if (!copy) return nullptr;
    if (record.length > 0) std::memcpy(copy->data, record.data, record.length);
    copy->status = record.status;
    copy->framing_errors = record.framing_errors;
    return copy;
}

void tape_drop_last(TAPE_IMAGE& image) {
    if (image.records.empty()) return;
    const TAPE_RECORD& last = image.records.back();
    // The last record's bytes are the last taken from the arena.
    if (last.length > 0 && last.data + last.length == image.arena.next) {
        image.arena.next = last.data;
        image.arena.left += last.length;
    }
    image.data_size -= last.length;
    image.records.pop_back();
}

READ_END end_read_record(TAPE_IMAGE& image, uint32_t got) {
    const TAPE_RECORD& record = image.records.back();
    if (got >= record.length) return RECORD_COMPLETE;
    if (got == 0) {
        tape_drop_last(image);
        return RECORD_CUT_DROPPED;
    }
    return RECORD_CUT_KEPT;  // the bytes past got are still the zeros they were added as
}

uint8_t record_checksum(const TAPE_RECORD& record) {
    if (record.length < 2) return 0;
    // Adding with end-around carry step by step gives 0 for a plain sum of 0 and
    // 1 + (sum - 1) mod 255 otherwise. The plain sum is taken in runs of 256 bytes, which
    // fit a 16-bit total: the compiler then adds 16 bytes at a time in narrow lanes.
    const uint32_t n = record.length - 1;
    const uint8_t* data = record.data;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n;) {
        const uint32_t run_end = n - i > 256 ? i + 256 : n;
        uint16_t run = 0;
        for (; i < run_end; ++i)
            run = static_cast<uint16_t>(run + data[i]);
        sum += run;
    }
    if (sum == 0) return 0;
    return static_cast<uint8_t>(1 + (sum - 1) % 255);
}

bool records_equal(const TAPE_RECORD& a, const TAPE_RECORD& b) {
    if (a.length != b.length) return false;
    return a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0;
}
