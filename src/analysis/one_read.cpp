#include "analysis/one_read.h"

#include <cstddef>

#include "analysis/merge_state.h"
#include "analysis/merge_step.h"

void census_catch_up(OutputCensus& census, const TapeImage& output) {
    census.built = true;
    for (uint32_t k = census.seen; k < tape_count(output); ++k) {
        const TapeRecord& record = output.records[k];
        ++census.prints[record_fingerprint(record)];
        ++census.lengths[record.length];
    }
    census.seen = tape_count(output);
}

void census_add_recovered(OutputCensus& census, const TapeRecord& record, uint64_t print) {
    ++census.recovered_lengths[record.length];
    if (!census.built) return;
    ++census.prints[print];
    ++census.lengths[record.length];
    ++census.seen;
}

bool census_holds(const OutputCensus& census, uint64_t print) {
    return census.prints.count(print) != 0;
}

uint32_t census_step_records(const OutputCensus& census, uint32_t length) {
    const auto all = census.lengths.find(length);
    if (all == census.lengths.end()) return 0;
    const auto recovered = census.recovered_lengths.find(length);
    return all->second - (recovered == census.recovered_lengths.end() ? 0 : recovered->second);
}

uint32_t find_written(const TapeImage& output, const TapeRecord& record, uint32_t around,
                      uint32_t span) {
    const uint32_t count = tape_count(output);
    if (around > count) around = count;
    for (uint32_t d = 0; d <= span; ++d) {
        if (around + d < count && records_equal(output.records[around + d], record)) {
            return around + d;
        }
        if (d > 0 && d <= around && records_equal(output.records[around - d], record)) {
            return around - d;
        }
    }
    return NO_SLOT;
}

namespace {

// Whether an entry comes before the record one read holds, by time on a read it was put on
// and that holds the entry too; true when no such read tells.
bool entry_before(const OrderContext& c, const OrderEntry& entry, const RecoveryItem& one) {
    const int holder = first_in_set(one.holders);
    if (entry.item != NO_SLOT) {
        const RecoveryItem& item = (*c.items)[entry.item];
        if (in_set(item.holders, holder)) return item.position[holder] < one.position[holder];
        for (int other = 0; other < 3; ++other) {
            if (in_set(item.holders, other) && one.mapped[other].valid) {
                return starts_before(c.reads[other], item.position[other], one.mapped[other]);
            }
        }
        return true;
    }
    // A written record: its copy in a read the record was put on, near where it was put.
    const TapeRecord& record = c.output->records[entry.slot];
    const uint64_t print = record_fingerprint(record);
    for (int other = 0; other < 3; ++other) {
        const ReadTime& t = one.mapped[other];
        if (other == holder || !t.valid) continue;
        const uint32_t margin = 2 * SHARED_SPAN;
        const uint32_t from = t.ref > margin ? t.ref - margin : 0;
        const uint32_t to =
            t.ref + margin < c.reads[other].count ? t.ref + margin : c.reads[other].count;
        const uint32_t copy =
            find_equal(*c.reads[other].index, *c.reads[other].image, from, record, print, NO_SLOT);
        if (copy != NO_SLOT && copy < to) return starts_before(c.reads[other], copy, t);
    }
    return true;
}

}  // namespace

size_t place_by_time(const OrderContext& context, const std::vector<OrderEntry>& order, size_t from,
                     size_t to, const RecoveryItem& one) {
    size_t k = from;
    while (k < to && entry_before(context, order[k], one))
        ++k;
    return k;
}

// ---- in the merge

namespace {

// Where another read's copies of the records around a run are looked for: its own run, and
// as far again around it as the shared records are looked for.
SearchWindow copy_window(const MergeState& m, const RecoveryRun& run, int other) {
    const uint32_t margin = 2 * SHARED_SPAN;
    const uint32_t count = m.reads[other].count;
    const uint32_t to = run.to + margin < count ? run.to + margin : count;
    return SearchWindow{run.from > margin ? run.from - margin : 0, to};
}

// Another read holds the record near its position: that copy is still to be written.
bool copy_ahead(const MergeState& m, int holder, const TapeRecord& record, uint64_t print) {
    for (int other = 0; other < 3; ++other) {
        uint32_t found;
        if (other != holder && find_near(m, other, m.pos.at[other], record, print, found))
            return true;
    }
    return false;
}

// The slot of the first of the holder's good records from x on (step -1 back, +1 on, within
// SHARED_SPAN and before position stop) that the output holds within WRITTEN_LOOK_BACK of
// place; NO_SLOT when none is.
uint32_t written_neighbour(const MergeState& m, int holder, uint32_t x, int step, uint32_t place,
                           uint32_t stop) {
    const OutputCensus& census = m.work->census;
    if (census.prints.empty()) return NO_SLOT;
    for (uint32_t d = 1; d <= SHARED_SPAN; ++d) {
        if (step < 0 && d > x) break;
        const uint32_t y = step < 0 ? x - d : x + d;
        if (y >= m.reads[holder].count || (step > 0 && y >= stop)) break;
        const TapeRecord& record = m.reads[holder].image->records[y];
        if (!is_good(record.status) || !census_holds(census, print_at(m, holder, y))) continue;
        const uint32_t slot = find_written(*m.out, record, place, WRITTEN_LOOK_BACK);
        if (slot != NO_SLOT) return slot;
    }
    return NO_SLOT;
}

// Puts the record one read holds on the other reads' time lines; false when time leaves it
// no place on one of them. A read with no records has no time line to put it on.
bool map_one_read(const MergeState& m, RecoveryItem& one) {
    const int holder = first_in_set(one.holders);
    for (int other = 0; other < 3; ++other) {
        if (other == holder || m.reads[other].count == 0) continue;
        one.mapped[other] = map_onto(view_of(m, holder), one.position[holder], view_of(m, other),
                                     one.windows[other]);
        if (!one.mapped[other].valid) return false;
    }
    return true;
}

// Whether another read, from its position on, still holds a good record that starts before
// the record one read holds: steps write it later, and it must come first.
bool others_hold_earlier(const MergeState& m, const RecoveryItem& one) {
    const int holder = first_in_set(one.holders);
    for (int other = 0; other < 3; ++other) {
        if (other == holder || !one.mapped[other].valid) continue;
        const ReadView read = view_of(m, other);
        for (uint32_t q = m.pos.at[other]; q < read.count && q - m.pos.at[other] < SEARCH_SPAN;
             ++q) {
            if (!starts_before(read, q, one.mapped[other])) break;
            if (is_good(read.image->records[q].status)) return true;
        }
    }
    return false;
}

RecoveryItem one_read_item(int holder, uint32_t x, const SearchWindow windows[3]) {
    RecoveryItem one{};
    one.holders = only(holder);
    one.position[holder] = x;
    one.one_read = true;
    for (int other = 0; other < 3; ++other)
        one.windows[other] = windows[other];
    return one;
}

// Takes up the holder's record at x, a good record no other read's run holds, where the rules
// let it be placed: a standard record, or one of another length that is the length of a
// tape's records (which noise is not), that the output does not hold and no other read holds
// just ahead, and that time puts in order on the other reads (their copies looked for in
// windows). One whose length is not yet known for the tape's, or that the other reads hold
// records before, waits for the end of the merge; at the end nothing more is to come.
void consider_one_read(MergeState& m, int holder, uint32_t x, const SearchWindow windows[3],
                       bool final) {
    const TapeRecord& record = m.reads[holder].image->records[x];
    const bool standard = record.status == REC_STD_OK;
    if (!standard && !(record.status == REC_UNK_OK && record.length >= ONE_READ_MIN_LENGTH)) {
        return;
    }
    OutputCensus& census = m.work->census;
    std::vector<WaitingRecord>& waiting = m.work->waiting;
    census_catch_up(census, *m.out);
    const bool known =
        standard || census_step_records(census, record.length) >= ONE_READ_LENGTH_PEERS;
    if (!known && (final || waiting.size() >= MAX_WAITING)) return;
    const uint64_t print = print_at(m, holder, x);
    if (census_holds(census, print) || copy_ahead(m, holder, record, print)) return;
    RecoveryItem one = one_read_item(holder, x, windows);
    if (known && !map_one_read(m, one)) return;
    if (known && (final || !others_hold_earlier(m, one))) {
        m.work->items.push_back(one);
        return;
    }
    if (waiting.size() >= MAX_WAITING) return;
    WaitingRecord w{static_cast<uint8_t>(holder), x, NO_SLOT, {}};
    for (int other = 0; other < 3; ++other)
        w.windows[other] = windows[other];
    waiting.push_back(w);
}

}  // namespace

void add_one_read(MergeState& m, const RecoveryRun runs[3], bool final) {
    const RecoveryWorkspace& work = m.work->recovery;
    SearchWindow windows[3];
    for (int other = 0; other < 3; ++other)
        windows[other] = copy_window(m, runs[other], other);
    for (int holder = 0; holder < 3; ++holder) {
        for (uint32_t i = 0; i < work.size[holder]; ++i) {
            if (!work.shared[holder][i])
                consider_one_read(m, holder, work.first[holder] + i, windows, final);
        }
    }
}

void find_outvoted(MergeState& m, const CaseRow& row, const Positions& at) {
    const int source = row.source;
    const TapeRecord& written = record_at(m, source, at.at[source]);
    m.work->items.clear();
    for (int holder = 0; holder < 3; ++holder) {
        const uint32_t x = at.at[holder];
        if (holder == source || x >= m.reads[holder].count) continue;
        const TapeRecord& record = record_at(m, holder, x);
        if (!is_good(record.status) || records_equal(record, written)) continue;
        SearchWindow windows[3];
        for (int other = 0; other < 3; ++other) {
            const RecoveryRun around = {m.reads[other].image, m.reads[other].index, at.at[other],
                                        at.at[other]};
            windows[other] = copy_window(m, around, other);
        }
        consider_one_read(m, holder, x, windows, false);
    }
}

uint32_t order_items(MergeState& m) {
    const std::vector<RecoveryItem>& items = m.work->items;
    std::vector<OrderEntry>& order = m.work->order;
    order.clear();
    const uint32_t count = tape_count(*m.out);
    bool any_one = false;
    for (const RecoveryItem& item : items)
        any_one = any_one || item.one_read;
    const uint32_t first_slot = any_one && count > WRITTEN_LOOK_BACK ? count - WRITTEN_LOOK_BACK
                                : any_one                            ? 0
                                                                     : count;
    for (uint32_t slot = first_slot; slot < count; ++slot)
        order.push_back(OrderEntry{slot, NO_SLOT});
    for (uint32_t k = 0; k < items.size(); ++k) {
        if (!items[k].one_read) order.push_back(OrderEntry{NO_SLOT, k});
    }
    const ReadView views[3] = {view_of(m, 0), view_of(m, 1), view_of(m, 2)};
    const OrderContext context = {views, m.out, &items};
    for (uint32_t k = 0; k < items.size(); ++k) {
        const RecoveryItem& one = items[k];
        if (!one.one_read) continue;
        const int holder = first_in_set(one.holders);
        const uint32_t x = one.position[holder];
        uint32_t stop = m.reads[holder].count;
        for (const RecoveryItem& item : items) {
            if (item.one_read || !in_set(item.holders, holder) || item.position[holder] <= x)
                continue;
            stop = item.position[holder];
            break;
        }
        const uint32_t before = written_neighbour(m, holder, x, -1, count, stop);
        const uint32_t after = written_neighbour(m, holder, x, +1, count, stop);
        size_t from = 0, to = order.size();
        for (size_t j = 0; j < order.size(); ++j) {
            const OrderEntry& e = order[j];
            bool earlier = false, later = false;
            if (e.item == NO_SLOT) {
                earlier = e.slot == before;
                later = e.slot == after;
            } else if (in_set(items[e.item].holders, holder)) {
                earlier = items[e.item].position[holder] < x;
                later = !earlier;
            }
            if (later && j < to) to = j;
            if (earlier) from = j + 1;
        }
        if (from > to) from = to;
        const size_t at = place_by_time(context, order, from, to, one);
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), OrderEntry{NO_SLOT, k});
    }
    return first_slot;
}

void keep_places(MergeState& m) {
    for (WaitingRecord& w : m.work->waiting) {
        if (w.place == NO_SLOT) w.place = tape_count(*m.out);
    }
}

bool place_waiting_record(MergeState& m, const WaitingRecord& w, RecoveryItem& one,
                          uint32_t& slot) {
    const OutputCensus& census = m.work->census;
    const TapeRecord& record = m.reads[w.read].image->records[w.position];
    const bool standard = record.status == REC_STD_OK;
    if ((!standard && census_step_records(census, record.length) < ONE_READ_LENGTH_PEERS) ||
        census_holds(census, print_at(m, w.read, w.position))) {
        return false;
    }
    one = one_read_item(w.read, w.position, w.windows);
    if (!map_one_read(m, one)) return false;
    const uint32_t count = tape_count(*m.out);
    const uint32_t reads_count = m.reads[w.read].count;
    const uint32_t before = written_neighbour(m, w.read, w.position, -1, w.place, reads_count);
    const uint32_t after = written_neighbour(m, w.read, w.position, +1, w.place, reads_count);
    uint32_t from = before != NO_SLOT             ? before + 1
                    : w.place > WRITTEN_LOOK_BACK ? w.place - WRITTEN_LOOK_BACK
                                                  : 0;
    const uint32_t span = 2 * WRITTEN_LOOK_BACK;
    const uint32_t to = after != NO_SLOT ? after : from + span < count ? from + span : count;
    if (from > to) from = to;
    std::vector<OrderEntry>& order = m.work->order;
    order.clear();
    for (uint32_t s = from; s < to; ++s)
        order.push_back(OrderEntry{s, NO_SLOT});
    const ReadView views[3] = {view_of(m, 0), view_of(m, 1), view_of(m, 2)};
    const OrderContext context = {views, m.out, &m.work->items};
    slot = from + static_cast<uint32_t>(place_by_time(context, order, 0, order.size(), one));
    return true;
}

uint32_t lucky_slot(const MergeState& m, int lucky) {
    const uint32_t slot = tape_count(*m.out) - 1;
    const uint32_t x = m.pos.at[lucky];
    if (x == 0 || is_good(record_at(m, lucky, x - 1).status)) return slot;
    for (uint32_t y = x + 1; y < m.reads[lucky].count && y - x <= SEARCH_SPAN; ++y) {
        const TapeRecord& next = record_at(m, lucky, y);
        if (!is_good(next.status)) continue;
        for (uint32_t k = slot; k-- > 0 && slot - k <= SEARCH_SPAN;) {
            if (records_equal(m.out->records[k], next)) return k;
        }
        break;
    }
    return slot;
}
