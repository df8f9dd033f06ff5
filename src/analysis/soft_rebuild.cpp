#include "analysis/soft_rebuild.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/left_out.h"
#include "analysis/merge_index.h"
#include "analysis/soft_vote.h"

namespace {

constexpr int64_t NO_ANCHOR = -1;

// A damaged record of one read that no output record stands for, and the output slots it lies
// between: after the last output record its read's earlier records stood for, not after the
// first one its later records stand for.
struct Unwritten {
    int read;
    uint32_t position;
    uint32_t earliest;  // slot
    uint32_t latest;
    bool voted;
};

using OutputPrints = std::unordered_multimap<uint64_t, uint32_t>;

// The first slot after last holding a record equal to record: NO_ANCHOR when none does, and
// last itself when only slots up to it do.
int64_t equal_slot_after(const OutputPrints& prints, const TapeImage& output,
                         const TapeRecord& record, int64_t last) {
    const auto range = prints.equal_range(record_fingerprint(record));
    int64_t after = NO_ANCHOR;
    bool before = false;
    for (auto it = range.first; it != range.second; ++it) {
        if (!records_equal(output.records[it->second], record)) continue;
        const int64_t slot = it->second;
        if (slot > last) {
            if (after == NO_ANCHOR || slot < after) after = slot;
        } else {
            before = true;
        }
    }
    if (after != NO_ANCHOR) return after;
    return before ? last : NO_ANCHOR;
}

// The slot from last on, within NEAR_COPY_SPAN (left_out.h), whose record the damaged one is
// a copy of.
int64_t copy_slot_from(const TapeImage& output, const TapeRecord& damaged, int64_t last) {
    const uint32_t count = tape_count(output);
    const uint32_t from = last < 0 ? 0 : static_cast<uint32_t>(last);
    const uint32_t to = count - from > NEAR_COPY_SPAN ? from + NEAR_COPY_SPAN + 1 : count;
    for (uint32_t slot = from; slot < to; ++slot) {
        if (is_damaged_copy(damaged, output.records[slot])) return slot;
    }
    return NO_ANCHOR;
}

// Adds read r's damaged records, with soft values, that no output record stands for.
void find_unwritten(const TapeImage& read, int r, const OutputPrints& prints,
                    const TapeImage& output, std::vector<Unwritten>& unwritten) {
    const uint32_t count = tape_count(read);
    const size_t first = unwritten.size();
    // The slot each position's record stands for, NO_ANCHOR where it stands for none.
    std::vector<int64_t> anchor(count, NO_ANCHOR);
    int64_t last = NO_ANCHOR;
    SoftLook look;
    for (uint32_t x = 0; x < count; ++x) {
        const TapeRecord& record = read.records[x];
        int64_t slot = equal_slot_after(prints, output, record, last);
        if (slot == NO_ANCHOR && worth_naming(record)) slot = copy_slot_from(output, record, last);
        if (slot != NO_ANCHOR) {
            anchor[x] = slot;
            last = slot;
            continue;
        }
        if (!worth_naming(record) || !soft_look_at(read, x, look)) continue;
        const uint32_t earliest = static_cast<uint32_t>(last + 1);
        unwritten.push_back(Unwritten{r, x, earliest, earliest, false});
    }
    int64_t next = tape_count(output);
    size_t k = unwritten.size();
    for (uint32_t x = count; x-- > 0 && k > first;) {
        if (anchor[x] != NO_ANCHOR && anchor[x] < next) next = anchor[x];
        if (unwritten[k - 1].position == x) {
            Unwritten& u = unwritten[--k];
            u.latest = static_cast<uint32_t>(std::max<int64_t>(next, u.earliest));
            if (next < u.earliest) u.earliest = u.latest + 1;  // out of order: no place
        }
    }
}

uint32_t differing_bytes(const TapeRecord& a, const TapeRecord& b) {
    uint32_t differ = 0;
    for (uint32_t k = 0; k < a.length; ++k)
        differ += a.data[k] != b.data[k];
    return differ;
}

}  // namespace

SoftRebuild find_soft_rebuild(const TapeImage* const reads[3], const TapeImage& output,
                              ChecksumRule rule) {
    SoftRebuild rebuild;
    int with_values = 0;
    for (int r = 0; r < 3; ++r)
        with_values += !reads[r]->soft.entries.empty();
    if (with_values < 2) return rebuild;
    OutputPrints prints;
    prints.reserve(output.records.size());
    for (uint32_t slot = 0; slot < tape_count(output); ++slot)
        prints.emplace(record_fingerprint(output.records[slot]), slot);
    std::vector<Unwritten> unwritten;
    for (int r = 0; r < 3; ++r) {
        if (!reads[r]->soft.entries.empty())
            find_unwritten(*reads[r], r, prints, output, unwritten);
    }
    const auto record_of = [&](const Unwritten& u) -> const TapeRecord& {
        return reads[u.read]->records[u.position];
    };
    std::vector<uint8_t> voted;
    for (size_t i = 0; i < unwritten.size(); ++i) {
        Unwritten& one = unwritten[i];
        if (one.voted || one.earliest > one.latest) continue;
        const TapeRecord& record = record_of(one);
        // Its copies in the later reads: of its length, between the same output records, and
        // the nearest in bytes.
        Unwritten* copies[3] = {&one, nullptr, nullptr};
        int count = 1;
        for (size_t j = i + 1; j < unwritten.size(); ++j) {
            Unwritten& other = unwritten[j];
            if (other.read == one.read || other.voted || other.earliest > other.latest) continue;
            const TapeRecord& copy = record_of(other);
            if (copy.length != record.length || other.earliest > one.latest ||
                one.earliest > other.latest || !is_damaged_copy(copy, record)) {
                continue;
            }
            int k = 1;
            while (k < count && copies[k]->read != other.read)
                ++k;
            if (k == count) {
                copies[count++] = &other;
            } else if (differing_bytes(copy, record) <
                       differing_bytes(record_of(*copies[k]), record)) {
                copies[k] = &other;
            }
        }
        if (count < 2) continue;
        SoftLook looks[MAX_SOFT_LOOKS];
        RebuiltRecord rebuilt{READS_NONE, {0, 0, 0}, 0, 0, record.length, 0};
        uint32_t latest = UINT32_MAX;
        bool looked = true;
        for (int c = 0; c < count; ++c) {
            const Unwritten& u = *copies[c];
            looked = looked && soft_look_at(*reads[u.read], u.position, looks[c]);
            rebuilt.reads |= only(u.read);
            rebuilt.position[u.read] = u.position;
            rebuilt.slot = std::max(rebuilt.slot, u.earliest);
            latest = std::min(latest, u.latest);
        }
        for (int c = 0; c < count; ++c)
            copies[c]->voted = true;
        if (!looked || rebuilt.slot > latest) continue;
        voted.resize(record.length);
        if (!soft_vote(looks, count, record.length, voted.data())) continue;
        TapeRecord made = record;
        made.data = voted.data();
        if (!checksum_holds(made, rule)) continue;
        if (equal_slot_after(prints, output, made, NO_ANCHOR) != NO_ANCHOR) continue;
        bool again = false;
        for (const RebuiltRecord& earlier : rebuild.records) {
            const auto from = rebuild.bytes.begin() + earlier.bytes_from;
            again = again || (earlier.length == record.length &&
                              std::equal(voted.begin(), voted.end(), from));
        }
        if (again) continue;
        rebuilt.bytes_from = static_cast<uint32_t>(rebuild.bytes.size());
        rebuild.bytes.insert(rebuild.bytes.end(), voted.begin(), voted.end());
        rebuild.records.push_back(rebuilt);
    }
    // Written from the last slot down, so each slot is still where it was found; at one slot
    // the later ones first, so that the earlier end up in front of them.
    std::vector<RebuiltRecord>& found = rebuild.records;
    for (size_t k = 0; k < found.size(); ++k)
        found[k].order = static_cast<uint32_t>(k);
    std::sort(found.begin(), found.end(), [](const RebuiltRecord& x, const RebuiltRecord& y) {
        return x.slot != y.slot ? x.slot > y.slot : x.order > y.order;
    });
    return rebuild;
}
