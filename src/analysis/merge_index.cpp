#include "analysis/merge_index.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// Positions in fingerprint order, and in position order within one fingerprint.
struct Fingerprinted {
    uint64_t fingerprint;
    uint32_t position;
    bool operator<(const Fingerprinted& other) const {
        if (fingerprint != other.fingerprint) return fingerprint < other.fingerprint;
        return position < other.position;
    }
};

// The eight bytes at p as the machine orders a word, loaded where they lie.
inline uint64_t word_at(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace

uint64_t record_fingerprint(const TapeRecord& record) {
    const uint32_t n = record.length;
    // Every byte of every read passes through here once per merge: three operations a word,
    // four words a turn. The rotation carries the high bits of each product back down, so a
    // change anywhere reaches the whole state.
    constexpr uint64_t P = 0x100000001b3ull;
    auto step = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * P;
        return h << 29 | h >> 35;
    };
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    const uint8_t* data = record.data;
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const uint8_t* p = data + i;
        h = step(step(step(step(h, word_at(p)), word_at(p + 8)), word_at(p + 16)), word_at(p + 24));
    }
    for (; i + 8 <= n; i += 8)
        h = step(h, word_at(data + i));
    uint64_t tail = 0;
    for (uint32_t k = 0; i + k < n; ++k)
        tail |= uint64_t{record.data[i + k]} << (8 * k);
    return mix(step(h, tail));
}

void build_read_index(const TapeImage& image, ReadIndex& index) {
    const uint32_t count = tape_count(image);
    index.count = count;
    index.fingerprint.resize(count);
    index.sorted.resize(count);
    index.next_anchor.resize(count + 1);
    // Sorted as pairs side by side, which is quicker than through the fingerprint array.
    std::vector<Fingerprinted> pairs(count);
    for (uint32_t x = 0; x < count; ++x) {
        index.fingerprint[x] = record_fingerprint(image.records[x]);
        pairs[x] = Fingerprinted{index.fingerprint[x], x};
    }
    std::sort(pairs.begin(), pairs.end());
    for (uint32_t i = 0; i < count; ++i)
        index.sorted[i] = pairs[i].position;
    std::vector<Fingerprinted>().swap(pairs);
    const uint64_t* print = index.fingerprint.data();
    size_t slots = 16;
    while (slots < 2 * size_t{count})
        slots *= 2;
    index.run_start.assign(slots, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && print[index.sorted[i]] == print[index.sorted[i - 1]]) continue;
        size_t slot = print[index.sorted[i]] & (slots - 1);
        while (index.run_start[slot] != 0)
            slot = (slot + 1) & (slots - 1);
        index.run_start[slot] = i + 1;
    }
    index.next_anchor[count] = count;
    for (uint32_t x = count; x-- > 0;)
        index.next_anchor[x] = is_anchor(image.records[x]) ? x : index.next_anchor[x + 1];
}

bool is_anchor(const TapeRecord& record) {
    return record.status == REC_STD_OK || record.status == REC_STD_BAD ||
           (record.status == REC_UNK_OK && record.length >= 3);
}

uint32_t find_anchor(const ReadIndex& index, uint32_t from, uint32_t fallback) {
    if (from >= index.count) return fallback;
    const uint32_t x = index.next_anchor[from];
    return x < index.count ? x : fallback;
}

uint32_t find_equal(const ReadIndex& index, const TapeImage& image, uint32_t from,
                    const TapeRecord& wanted, uint64_t wanted_print, uint32_t fallback) {
    if (from >= index.count) return fallback;
    const uint64_t* print = index.fingerprint.data();
    const size_t mask = index.run_start.size() - 1;
    size_t slot = wanted_print & mask;
    uint32_t run = 0;
    for (; index.run_start[slot] != 0; slot = (slot + 1) & mask) {
        if (print[index.sorted[index.run_start[slot] - 1]] == wanted_print) {
            run = index.run_start[slot];
            break;
        }
    }
    if (run == 0) return fallback;
    // Positions of one fingerprint are in order, so the first at or after from that really
    // is equal is the answer; more than one comparison is needed only on a collision.
    const uint32_t* end = index.sorted.data() + index.count;
    const uint32_t* e = index.sorted.data() + run - 1;
    const uint32_t* group_end = std::upper_bound(
        e, end, wanted_print, [print](uint64_t f, uint32_t x) { return f < print[x]; });
    for (e = std::lower_bound(e, group_end, from); e != group_end; ++e) {
        if (records_equal(image.records[*e], wanted)) return *e;
    }
    return fallback;
}
