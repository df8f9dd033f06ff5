#include "analysis/left_out.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/merge_index.h"

bool worth_keeping(const TAPE_RECORD& record) {
    return record.status == REC_STD_OK || (record.status == REC_UNK_OK && record.length >= 3);
}

void note_passed_over(const MERGE_DECISION& sync, const TAPE_IMAGE* const reads[3],
                      std::vector<READ_POSITION>& passed) {
    for (uint8_t r = 0; r < 3; ++r) {
        const uint32_t count = tape_count(*reads[r]);
        const uint32_t to = sync.position[r] < count ? sync.position[r] : count;
        for (uint32_t x = sync.from[r]; x < to; ++x) {
            if (worth_keeping(reads[r]->records[x])) passed.push_back(READ_POSITION{r, x});
        }
    }
}

namespace {

std::vector<READ_POSITION> passed_in_order(std::vector<READ_POSITION> left_out) {
    std::sort(left_out.begin(), left_out.end(), [](const READ_POSITION& x, const READ_POSITION& y) {
        return x.read != y.read ? x.read < y.read : x.position < y.position;
    });
    left_out.erase(std::unique(left_out.begin(), left_out.end(),
                               [](const READ_POSITION& x, const READ_POSITION& y) {
                                   return x.read == y.read && x.position == y.position;
                               }),
                   left_out.end());
    return left_out;
}

}  // namespace

std::vector<READ_POSITION> find_left_out(const std::vector<READ_POSITION>& passed,
                                         const TAPE_IMAGE* const reads[3],
                                         const READ_INDEX* const indexes[3],
                                         const TAPE_IMAGE& output) {
    std::vector<READ_POSITION> left_out;
    if (passed.empty()) return left_out;
    // Output records by fingerprint, so each passed-over record is one look-up; an empty
    // output needs none.
    std::unordered_multimap<uint64_t, uint32_t> written;
    if (output.records.empty()) return passed_in_order(passed);
    written.reserve(output.records.size());
    for (uint32_t i = 0; i < tape_count(output); ++i)
        written.emplace(record_fingerprint(output.records[i]), i);
    for (const READ_POSITION& at : passed) {
        const TAPE_RECORD& record = reads[at.read]->records[at.position];
        const auto range = written.equal_range(indexes[at.read]->fingerprint[at.position]);
        bool found = false;
        for (auto it = range.first; it != range.second && !found; ++it)
            found = records_equal(output.records[it->second], record);
        if (!found) left_out.push_back(at);
    }
    return passed_in_order(left_out);
}
