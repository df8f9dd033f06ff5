#include "tape/tape.h"

#include <cstring>

const TapeRecord PAST_END_RECORD{nullptr, 0, 0, UNKNOWN_BAUD, REC_NONE, false, 0};

namespace {

// Blocks start small, so a small tape costs little, and grow to this; a longer record gets a
// block of its own size.
constexpr size_t FIRST_BLOCK = 4 * 1024;
constexpr size_t LARGEST_BLOCK = 1024 * 1024;

uint8_t* arena_take(ByteArena& arena, size_t n) {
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

ImageLimit tape_limit(const TapeImage& image, uint32_t length) {
    if (image.records.size() >= MAX_RECORDS) return LIMIT_RECORDS;
    if (length > MAX_RECORD_DATA || image.data_size + length > MAX_IMAGE_DATA) return LIMIT_DATA;
    return LIMIT_NONE;
}

TapeRecord* tape_add_unfilled_record(TapeImage& image, uint32_t length, uint32_t gap,
                                     uint32_t baud) {
    if (!tape_fits(image, length)) return nullptr;
    uint8_t* data = length > 0 ? arena_take(image.arena, length) : nullptr;
    image.data_size += length;
    image.records.push_back(TapeRecord{data, length, gap, baud, REC_NONE, false, 0});
    return &image.records.back();
}

TapeRecord* tape_add_record(TapeImage& image, uint32_t length, uint32_t gap, uint32_t baud) {
    TapeRecord* record = tape_add_unfilled_record(image, length, gap, baud);
    if (record && length > 0) std::memset(record->data, 0, length);
    return record;
}

uint8_t* tape_reserve_block(TapeImage& image, size_t size) {
    ByteArena& arena = image.arena;
    arena.blocks.emplace_back(new uint8_t[size]);
    arena.next = arena.blocks.back().get();
    arena.left = size;
    arena.reserved += size;
    return arena.next;
}

TapeRecord* tape_add_record_at(TapeImage& image, uint8_t* data, uint32_t length, uint32_t gap,
                               uint32_t baud) {
    if (!tape_fits(image, length)) return nullptr;
    if (length > 0) tape_storage_used_to(image, data + length);
    image.data_size += length;
    image.records.push_back(
        TapeRecord{length > 0 ? data : nullptr, length, gap, baud, REC_NONE, false, 0});
    return &image.records.back();
}

void tape_storage_used_to(TapeImage& image, uint8_t* end) {
    ByteArena& arena = image.arena;
    uint8_t* const block_end = arena.next + arena.left;
    arena.next = end;
    arena.left = static_cast<size_t>(block_end - end);
}

TapeRecord* tape_copy_record(TapeImage& image, const TapeRecord& record) {
    TapeRecord* copy = tape_add_unfilled_record(image, record.length, record.gap, record.baud);
    if (!copy) return nullptr;
    if (record.length > 0) std::memcpy(copy->data, record.data, record.length);
    copy->status = record.status;
    copy->framing_errors = record.framing_errors;
    return copy;
}

TapeRecord* tape_share_record(TapeImage& image, const TapeRecord& record) {
    if (!tape_fits(image, record.length)) return nullptr;
    // A copy first: the record may be one of this image's, moved as its table grows.
    TapeRecord shared = record;
    shared.shared = shared.length > 0;
    if (shared.length == 0) shared.data = nullptr;
    image.data_size += shared.length;
    image.records.push_back(shared);
    return &image.records.back();
}

uint8_t* tape_bytes_to_change(TapeImage& image, TapeRecord& record) {
    if (!record.shared) return record.data;
    uint8_t* own = arena_take(image.arena, record.length);
    std::memcpy(own, record.data, record.length);
    record.data = own;
    record.shared = false;
    return own;
}

void tape_drop_last(TapeImage& image) {
    if (image.records.empty()) return;
    const TapeRecord& last = image.records.back();
    // The last record's bytes are the last taken from the arena, unless they are another's.
    if (last.length > 0 && !last.shared && last.data + last.length == image.arena.next) {
        image.arena.next = last.data;
        image.arena.left += last.length;
    }
    image.data_size -= last.length;
    image.records.pop_back();
    soft_drop_from(image.soft, tape_count(image));
}

ReadEnd end_read_record(TapeImage& image, uint32_t got) {
    const TapeRecord& record = image.records.back();
    if (got >= record.length) return RECORD_COMPLETE;
    if (got == 0) {
        tape_drop_last(image);
        return RECORD_CUT_DROPPED;
    }
    // Readers add their records unfilled: only what the input did not fill is zeroed.
    std::memset(record.data + got, 0, record.length - got);
    return RECORD_CUT_KEPT;
}

uint8_t record_checksum(const TapeRecord& record) {
    if (record.length < 2) return 0;
    return end_around_sum(record.data, record.length - 1);
}

ChecksumRule record_rule(uint32_t length, ChecksumRule tape_rule) {
    if (length == STD_RECORD_LENGTH || length < MIN_RULE_LENGTH) return CHECKSUM_STANDARD;
    return tape_rule;
}

uint8_t rule_checksum(const TapeRecord& record, ChecksumRule rule) {
    const uint32_t first = CHECKSUM_RULES[rule].first_byte;
    if (record.length < first + 2) return 0;
    return end_around_sum(record.data + first, record.length - 1 - first);
}

uint8_t rule_checksum_from_standard(const TapeRecord& record, ChecksumRule rule, uint8_t standard) {
    const uint32_t first = CHECKSUM_RULES[rule].first_byte;
    if (record.length < first + 2) return 0;
    // A carried sum is its plain sum modulo 255, so the rule's is the standard one less the
    // bytes it leaves out, modulo 255; only a remainder of 0 leaves open whether it is 0 (no
    // byte summed is set) or 255.
    uint32_t left_out = 0;
    for (uint32_t i = 0; i < first; ++i)
        left_out += record.data[i];
    const uint32_t rest = (standard % 255 + 255 - left_out % 255) % 255;
    if (rest != 0) return static_cast<uint8_t>(rest);
    for (uint32_t i = first; i + 1 < record.length; ++i) {
        if (record.data[i] != 0) return 255;
    }
    return 0;
}

bool checksum_holds(const TapeRecord& record, ChecksumRule tape_rule) {
    if (record.length == 0) return true;
    const ChecksumRule rule = record_rule(record.length, tape_rule);
    // The standard sum, which nearly every record takes, from a fixed start sums faster.
    const uint8_t sum =
        rule == CHECKSUM_STANDARD ? record_checksum(record) : rule_checksum(record, rule);
    return sum == record.data[record.length - 1];
}

bool records_equal(const TapeRecord& a, const TapeRecord& b) {
    if (a.length != b.length) return false;
    return a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0;
}
