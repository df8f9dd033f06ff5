/*
 * Finds what a merge of three reads leaves behind. While the steps are made, the note functions
 * gather the records passed over or outvoted, and mark the read records that the output was
 * written from. Once the output is complete, find_left_out (for good records) and
 * find_damaged_unwritten (for damaged ones) drop those the output holds after all and return the
 * rest ordered by read and position. The notes must therefore be complete before either is called.
 */
#include "analysis/left_out.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/merge_index.h"

// The length test matters only for records of other lengths. A good one under 3 bytes is neither
// kept here nor named by worth_naming, so it is passed over without a note.
bool worth_keeping(const TapeRecord& record) {
    return record.status == REC_STD_OK || (record.status == REC_UNK_OK && record.length >= 3);
}

namespace {

// By read, then by position. The records are passed over in each read's order, for positions
// only move on, so sorting them by read is all it takes; should a read's come out of order
// all the same, they are sorted.
std::vector<ReadPosition> passed_in_order(const std::vector<ReadPosition>& passed) {
    // A counting sort by read. Counts go in one place up, so that the running sum turns them into
    // starts: with 2, 0 and 3 records, start becomes 0, 2, 2, 5, and read r owns the places from
    // start[r] up to start[r + 1].
    size_t start[4] = {0, 0, 0, 0};
    for (const ReadPosition& at : passed)
        ++start[at.read + 1];
    for (int r = 0; r < 3; ++r)
        start[r + 1] += start[r];
    std::vector<ReadPosition> ordered(passed.size());
    size_t next[3] = {start[0], start[1], start[2]};
    bool in_order = true;
    for (const ReadPosition& at : passed) {
        const size_t k = next[at.read]++;
        // Strictly less, so a position noted twice also counts as out of order and reaches the
        // sort and the removal of duplicates below.
        in_order = in_order && (k == start[at.read] || ordered[k - 1].position < at.position);
        ordered[k] = at;
    }
    if (in_order) return ordered;
    const auto by_position = [](const ReadPosition& x, const ReadPosition& y) {
        return x.position < y.position;
    };
    for (int r = 0; r < 3; ++r) {
        const auto first = ordered.begin() + static_cast<std::ptrdiff_t>(start[r]);
        const auto last = ordered.begin() + static_cast<std::ptrdiff_t>(start[r + 1]);
        std::sort(first, last, by_position);
    }
    // The read is compared too, because the last record of one read and the first of the next may
    // have the same position.
    ordered.erase(std::unique(ordered.begin(), ordered.end(),
                              [](const ReadPosition& x, const ReadPosition& y) {
                                  return x.read == y.read && x.position == y.position;
                              }),
                  ordered.end());
    return ordered;
}

// Output records by fingerprint, so each passed-over record is one look-up.
using OutputPrints = std::unordered_multimap<uint64_t, uint32_t>;

// Maps to the slot, not the record, and keeps several slots under one fingerprint, as equal
// records may be written more than once.
OutputPrints output_prints(const TapeImage& output) {
    OutputPrints written;
    written.reserve(output.records.size());
    for (uint32_t i = 0; i < tape_count(output); ++i)
        written.emplace(record_fingerprint(output.records[i]), i);
    return written;
}

// A shared fingerprint only proposes candidates; records_equal decides, so two different records
// with the same fingerprint are not confused. The print passed in must be made as
// record_fingerprint makes it, or a record that was written would be missed.
bool output_holds(const OutputPrints& written, const TapeImage& output, const TapeRecord& record,
                  uint64_t print) {
    const auto range = written.equal_range(print);
    for (auto it = range.first; it != range.second; ++it) {
        if (records_equal(output.records[it->second], record)) return true;
    }
    return false;
}

}  // namespace

// Looks for each passed record anywhere in the output, not just near its place: a good record
// passed over at one step may have been written at another. The indexes must belong to the same
// reads, position for position.
std::vector<ReadPosition> find_left_out(const std::vector<ReadPosition>& passed,
                                        const TapeImage* const reads[3],
                                        const ReadIndex* const indexes[3],
                                        const TapeImage& output) {
    std::vector<ReadPosition> left_out;
    if (passed.empty()) return left_out;
    // An empty output needs no look-up.
    if (output.records.empty()) return passed_in_order(passed);
    const OutputPrints written = output_prints(output);
    for (const ReadPosition& at : passed) {
        const TapeRecord& record = reads[at.read]->records[at.position];
        if (!output_holds(written, output, record, indexes[at.read]->fingerprint[at.position])) {
            left_out.push_back(at);
        }
    }
    return passed_in_order(left_out);
}

bool worth_naming(const TapeRecord& record) {
    return (record.status == REC_STD_BAD || record.status == REC_STD_NOT_FULL ||
            record.status == REC_UNK_BAD) &&
           record.length >= 3;
}

// The records passed over run from where the step began up to, but not including, the position it
// settled on. From 4 to 7 notes records 4, 5 and 6, and only a damaged 4 is marked as the one the
// step began at, which later lets it share a group with the other reads' first records.
void note_passed_over(const MergeDecision& sync_decision, uint32_t sync, uint32_t written,
                      const TapeImage* const reads[3], std::vector<ReadPosition>& passed,
                      std::vector<PassedDamaged>& damaged) {
    for (uint8_t r = 0; r < 3; ++r) {
        const uint32_t from = sync_decision.from[r];
        uint32_t to = sync_decision.position[r];
        if (to <= from) continue;  // most reads of a step pass over nothing
        const TapeRecord* const records = reads[r]->records.data();
        const uint32_t count = tape_count(*reads[r]);
        // A position past the end of the read is cut back, so that the loop stays within its
        // records.
        if (to > count) to = count;
        for (uint32_t x = from; x < to; ++x) {
            const TapeRecord& record = records[x];
            if (worth_keeping(record)) {
                passed.push_back(ReadPosition{r, x});
            } else if (worth_naming(record)) {
                damaged.push_back(PassedDamaged{ReadPosition{r, x}, sync, written, x == from});
            }
        }
    }
}

namespace {

// Any damaged record a lucky step outvoted may be one the lucky read lost.
bool any_outvoted(const MergeDecision&, const TapeImage* const[3], uint8_t) {
    return true;
}

// A good step's is one the other two lost only where it is of the written record's length (a
// noise block is seldom of the tape's shape) and its read holds that record next.
bool lost_by_the_others(const MergeDecision& step_decision, const TapeImage* const reads[3],
                        uint8_t r) {
    const uint32_t x = step_decision.position[r];
    // The last record of a read has no next one to compare.
    if (x + 1 >= tape_count(*reads[r])) return false;
    // Either other read holds the record the step wrote.
    const int other = r == 0 ? 1 : 0;
    const TapeRecord& wrote = reads[other]->records[step_decision.position[other]];
    const TapeRecord& next = reads[r]->records[x + 1];
    return reads[r]->records[x].length == wrote.length &&
           (records_equal(next, wrote) || is_damaged_copy(next, wrote));
}

// Shared by both kinds of step; noted decides which damaged records count. It is asked only about
// a read that holds a record worth naming, so it may use that read's position. Every entry of
// outvoted is set, false ones too, so the caller need not clear it.
void note_outvoted_where(const MergeDecision& step_decision, uint32_t group, uint32_t written,
                         const TapeImage* const reads[3], std::vector<PassedDamaged>& damaged,
                         bool outvoted[3],
                         bool (*noted)(const MergeDecision&, const TapeImage* const[3], uint8_t)) {
    for (uint8_t r = 0; r < 3; ++r) {
        outvoted[r] = false;
        if (!step_decision.held[r]) continue;
        const uint32_t x = step_decision.position[r];
        if (!worth_naming(reads[r]->records[x]) || !noted(step_decision, reads, r)) continue;
        // Marked as at the start, so records outvoted in the same group are later named together.
        damaged.push_back(PassedDamaged{ReadPosition{r, x}, group, written, true});
        outvoted[r] = true;
    }
}

}  // namespace

void note_outvoted(const MergeDecision& step_decision, uint32_t group, uint32_t written,
                   const TapeImage* const reads[3], std::vector<PassedDamaged>& damaged,
                   bool outvoted[3]) {
    note_outvoted_where(step_decision, group, written, reads, damaged, outvoted, any_outvoted);
}

void note_outvoted_by_good(const MergeDecision& step_decision, uint32_t group, uint32_t written,
                           const TapeImage* const reads[3], std::vector<PassedDamaged>& damaged,
                           bool outvoted[3]) {
    note_outvoted_where(step_decision, group, written, reads, damaged, outvoted,
                        lost_by_the_others);
}

// Compares byte by byte from the start, so a copy may be cut short but not longer than the record.
// Up to a quarter of its bytes may differ, rounded down: 10 bytes allow 2 and the third ends the
// comparison, while 3 bytes allow none.
bool is_damaged_copy(const TapeRecord& damaged, const TapeRecord& record) {
    if (damaged.length == 0 || damaged.length > record.length) return false;
    const uint32_t allowed = damaged.length / 4;
    uint32_t differ = 0;
    for (uint32_t k = 0; k < damaged.length; ++k) {
        differ += damaged.data[k] != record.data[k];
        if (differ > allowed) return false;
    }
    return true;
}

bool are_damaged_copies(const TapeRecord& one, const TapeRecord& other) {
    return is_damaged_copy(one, other) || is_damaged_copy(other, one);
}

namespace {

// The output record near where the damaged record was passed over that it is a copy of.
bool output_near_copy(const TapeImage& output, const PassedDamaged& passed,
                      const TapeRecord& damaged) {
    // Looks at up to NEAR_COPY_SPAN slots on each side of the place. Comparing before subtracting
    // keeps from above zero, and written must not exceed the count or the second subtraction would
    // wrap. With a span of 4, written 10 and 12 records, slots 6 to 11 are tried.
    const uint32_t count = tape_count(output);
    const uint32_t from = passed.written > NEAR_COPY_SPAN ? passed.written - NEAR_COPY_SPAN : 0;
    const uint32_t to =
        count - passed.written > NEAR_COPY_SPAN ? passed.written + NEAR_COPY_SPAN : count;
    for (uint32_t slot = from; slot < to; ++slot) {
        if (is_damaged_copy(damaged, output.records[slot])) return true;
    }
    return false;
}

}  // namespace

void note_written_from(const MergeDecision& record_decision, const TapeImage* const reads[3],
                       const bool skip[3], WrittenFrom& written) {
    for (int r = 0; r < 3; ++r) {
        if (!record_decision.held[r] || skip[r]) continue;
        std::vector<bool>& at = written.at[r];
        // Sized on the first mark only; a read that nothing was marked for keeps an empty list,
        // which find_damaged_unwritten takes as nothing written from it.
        if (at.empty()) at.resize(tape_count(*reads[r]));
        if (record_decision.position[r] < at.size()) at[record_decision.position[r]] = true;
    }
}

std::vector<UnwrittenDamaged> find_damaged_unwritten(const std::vector<PassedDamaged>& passed,
                                                     const WrittenFrom& written,
                                                     const TapeImage* const reads[3],
                                                     const ReadIndex* const indexes[3],
                                                     const TapeImage& output) {
    std::vector<UnwrittenDamaged> named;
    if (passed.empty()) return named;
    const OutputPrints prints = output_prints(output);
    // Positions only move on, so no record is passed over twice; the records a step began at
    // come one per read, and a group is kept by the step's number.
    std::unordered_map<uint32_t, size_t> group_of_sync;
    for (const PassedDamaged& p : passed) {
        const std::vector<bool>& from = written.at[p.at.read];
        // A record noted as passed or outvoted may still have gone into the output at some step,
        // and is then not lost.
        if (p.at.position < from.size() && from[p.at.position]) continue;
        const TapeRecord& record = reads[p.at.read]->records[p.at.position];
        if (output_holds(prints, output, record, indexes[p.at.read]->fingerprint[p.at.position]) ||
            output_near_copy(output, p, record)) {
            continue;
        }
        // Places of reads outside the set stay 0 and mean nothing; reads tells which positions
        // count.
        UnwrittenDamaged one{only(p.at.read), {0, 0, 0}};
        one.position[p.at.read] = p.at.position;
        // Records further into a passed run have no known counterpart in the other reads, so each
        // is named alone.
        if (!p.at_start) {
            named.push_back(one);
            continue;
        }
        const auto group = group_of_sync.find(p.group);
        if (group == group_of_sync.end()) {
            // Keeps an index rather than a pointer, as later additions to named may move its
            // elements. If group 7 has read 0 at 12 and read 2 at 14, both end in one entry with
            // positions 12, 0, 14.
            group_of_sync.emplace(p.group, named.size());
            named.push_back(one);
        } else {
            UnwrittenDamaged& together = named[group->second];
            together.reads |= one.reads;
            together.position[p.at.read] = p.at.position;
        }
    }
    // Joined entries hold several positions, so each is placed by the first read in its set;
    // positions are compared only when that read is the same for both.
    std::stable_sort(named.begin(), named.end(),
                     [](const UnwrittenDamaged& x, const UnwrittenDamaged& y) {
                         const int rx = first_in_set(x.reads), ry = first_in_set(y.reads);
                         return rx != ry ? rx < ry : x.position[rx] < y.position[ry];
                     });
    return named;
}
