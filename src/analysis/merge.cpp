// The merge's loop: a step at each position (merge_step.h) or a resynchronisation
// (merge_resync.h), the recovery of what a run of resynchronisations passed over when it ends
// (recovery.h, one_read.h), and the writing of every record. The cases and the rules are
// listed in merge.h.
#include "analysis/merge.h"

#include <algorithm>

#include "analysis/merge_resync.h"
#include "analysis/merge_state.h"
#include "analysis/merge_step.h"
#include "analysis/soft_rebuild.h"

namespace {

// ---- writing records

// The rate an output record takes: its source's, else the first known one among the other
// records of its step, else the output's last, else the default.
uint32_t rate_of(const TapeImage& out, const TapeRecord& source, const TapeRecord* const step[3]) {
    if (source.baud != UNKNOWN_BAUD) return source.baud;
    for (int r = 0; r < 3; ++r) {
        if (step[r] && step[r]->baud != UNKNOWN_BAUD) return step[r]->baud;
    }
    if (!out.records.empty()) return out.records.back().baud;
    return DEFAULT_BAUD;
}

// What write_out puts in the output's record: the record's bytes (copied or shared, as the
// merge was asked), or room for bytes the caller fills, every one.
enum WriteBytes { WRITE_RECORD, WRITE_FILLED_BY_CALLER };

// Appends the record; null, and the merge ends, when the output has no room for it.
TapeRecord* write_out(MergeState& m, const TapeRecord& record, const TapeRecord* const step[3],
                      WriteBytes bytes = WRITE_RECORD) {
    const uint32_t baud = rate_of(*m.out, record, step);
    m.limit = tape_limit(*m.out, record.length);
    if (m.limit != LIMIT_NONE) return nullptr;
    TapeRecord* written;
    if (bytes == WRITE_FILLED_BY_CALLER) {
        written = tape_add_unfilled_record(*m.out, record.length, record.gap, baud);
        written->status = record.status;
        return written;
    }
    written = m.bytes == OUTPUT_SHARES_READS ? tape_share_record(*m.out, record)
                                             : tape_copy_record(*m.out, record);
    written->baud = baud;
    return written;
}

// Moves the output's last record to slot, in front of written records, which move up by one.
void move_last_to(MergeState& m, uint32_t slot) {
    std::vector<TapeRecord>& out = m.out->records;
    if (slot + 1 >= out.size()) return;
    if (m.work->census.built) census_catch_up(m.work->census, *m.out);
    std::rotate(out.begin() + slot, out.end() - 1, out.end());
    for (WaitingRecord& w : m.work->waiting) {
        if (w.place != NO_SLOT && w.place > slot) ++w.place;
    }
}

void take_step(MergeState& m, const CaseRow& row) {
    const TapeRecord* records[3];
    MergeDecision decision{};
    decision.kind = DECISION_RECORD;
    decision.merge_case = row.merge_case;
    decision.slot = tape_count(*m.out);
    // A repair where a read is ahead (it lost records the other two hold) is the other two's;
    // that read waits a step.
    const int waiting = row.merge_case == CASE_REPAIR ? read_ahead(m, m.pos) : NO_READ;
    for (int r = 0; r < 3; ++r) {
        records[r] = r == waiting ? nullptr : &record_at(m, r, m.pos.at[r]);
        if (!records[r]) continue;
        decision.status[r] = static_cast<RecordStatus>(records[r]->status);
        decision.held[r] = m.pos.at[r] < m.reads[r].count;
        decision.position[r] = m.pos.at[r];
    }
    // Case 9 where two copies are of one length: their soft vote, when it holds, is written.
    // A repair and a soft vote write every byte of the record they make.
    int source = row.source == waiting ? (waiting == 0 ? 1 : 0) : row.source;
    if (row.merge_case == CASE_IMPOSSIBLE) source = case_nine_source(m);
    const bool pair = row.merge_case == CASE_IMPOSSIBLE && repair_pair(m, source);
    TapeRecord* target =
        write_out(m, *records[source], records,
                  row.merge_case == CASE_REPAIR || pair ? WRITE_FILLED_BY_CALLER : WRITE_RECORD);
    if (!target) return;
    decision.word = row.word;
    decision.framing = target->framing_errors > 0;
    if (pair) {
        std::copy(m.work->soft_bytes.begin(), m.work->soft_bytes.end(), target->data);
        target->framing_errors = 0;
        decision.word = WORD_REPAIR;
        decision.framing = false;
        decision.soft = true;
    }
    if (row.merge_case == CASE_REPAIR) {
        const RepairResult repair = repair_record(m, *target, waiting);
        decision.checksum_fails = repair.checksum_fails;
        decision.soft = repair.soft;
        if (!m.work->lost_bytes.empty()) decision.word = WORD_LOST;
        decision.lost_bytes = &m.work->lost_bytes;
        // Without the places of the bytes that failed, only one such copy is surely outvoted;
        // the soft vote outvoted every bit.
        uint32_t unframed = 0;
        for (const TapeRecord* record : records)
            unframed += record && record->framing_errors > 0;
        decision.framing = unframed >= (waiting == NO_READ ? 2u : 1u) && !repair.soft;
    }
    if (row.lucky) {
        decision.slot = lucky_slot(m, row.source);
        move_last_to(m, decision.slot);
    }
    (*m.listener)(decision);
    for (int r = 0; r < 3; ++r)
        m.pos.at[r] += r != waiting;
}

// A decision for a record written at slot from the copies the reads in holders hold at their
// positions, which go into copies (null for the other reads).
MergeDecision decision_from_copies(const MergeState& m, MergeCase merge_case, MergeWord word,
                                   uint32_t slot, uint8_t holders, const uint32_t position[3],
                                   const TapeRecord* copies[3]) {
    MergeDecision decision{};
    decision.kind = DECISION_RECORD;
    decision.merge_case = merge_case;
    decision.word = word;
    decision.slot = slot;
    for (int r = 0; r < 3; ++r) {
        copies[r] = nullptr;
        if (!in_set(holders, r)) continue;
        copies[r] = &m.reads[r].image->records[position[r]];
        decision.status[r] = static_cast<RecordStatus>(copies[r]->status);
        decision.held[r] = true;
        decision.position[r] = position[r];
    }
    return decision;
}

// Writes a recovered record at slot (the output's count, or in front of a written record,
// which with every record after it moves up by one).
bool write_recovered(MergeState& m, const RecoveryItem& item, uint32_t slot) {
    const TapeRecord* holders[3];
    MergeDecision decision = decision_from_copies(m, CASE_RECOVERED, WORD_RECOVERED, slot,
                                                  item.holders, item.position, holders);
    decision.one_read = item.one_read;
    const int first = first_in_set(item.holders);
    OutputCensus& census = m.work->census;
    if (census.built) census_catch_up(census, *m.out);
    if (!write_out(m, *holders[first], holders)) return false;
    census_add_recovered(census, *holders[first], print_at(m, first, item.position[first]));
    move_last_to(m, slot);
    (*m.listener)(decision);
    return true;
}

// An earlier read's copy of a picked record already went out: a lucky step took it while
// these reads were still on the noise before it.
bool late_copy(const MergeState& m, const RecoveryItem& pick, const TapeRecord& record) {
    const TapeImage& out = *m.out;
    if (out.records.empty() || !records_equal(record, out.records.back())) return false;
    for (int r = 0; r < 3; ++r) {
        if (!in_set(pick.holders, r)) continue;
        const uint32_t x = pick.position[r];
        if (x >= 1 && x - 1 < m.reads[r].count &&
            records_equal(m.reads[r].image->records[x - 1], record)) {
            return false;
        }
    }
    return true;
}

// Writes the recovery's items in the order order_items puts them in.
void write_items(MergeState& m) {
    uint32_t slot = order_items(m);
    const std::vector<RecoveryItem>& items = m.work->items;
    for (const OrderEntry& e : m.work->order) {
        if (m.limit != LIMIT_NONE) return;
        if (e.item == NO_SLOT) {
            ++slot;
            continue;
        }
        const RecoveryItem& item = items[e.item];
        const int first = first_in_set(item.holders);
        const TapeRecord& record = m.reads[first].image->records[item.position[first]];
        if (!item.one_read && late_copy(m, item, record)) continue;
        if (!write_recovered(m, item, slot)) return;
        ++slot;
    }
}

// ---- recovering what a run passed over

// Writes the good records the run passed over that two reads hold, and those only one read
// holds where the rules place them; to the end, each run reaches the end of its read.
void recover_passed_over(MergeState& m, bool to_the_end) {
    m.in_resync_run = false;
    RecoveryRun runs[3];
    for (int r = 0; r < 3; ++r) {
        const MergeRead& read = m.reads[r];
        const uint32_t pos = m.pos.at[r];
        const uint32_t to = to_the_end || pos > read.count ? read.count : pos;
        const uint32_t from = m.run_from.at[r] < to ? m.run_from.at[r] : to;
        runs[r] = RecoveryRun{read.image, read.index, from, to};
    }
    RecoveryWorkspace& work = m.work->recovery;
    const uint32_t picks = find_recovery(runs, work);
    std::vector<RecoveryItem>& items = m.work->items;
    items.clear();
    for (uint32_t p = 0; p < picks; ++p) {
        const RecoveryPick& pick = work.picks[p];
        RecoveryItem item{};
        item.holders = pick.holders;
        for (int r = 0; r < 3; ++r)
            item.position[r] = pick.position[r];
        items.push_back(item);
    }
    add_one_read(m, runs, to_the_end);
    write_items(m);
    keep_places(m);
}

// Rule e: the last recovery reaches the end of every read. Ended on a step, the records the
// reads hold after it are one more run; ended on a resynchronisation, the pending run goes on
// to the end of each read. So a tail that one read still holds is paired or placed too.
void recover_to_the_end(MergeState& m, bool ended_on_resync) {
    if (!ended_on_resync) m.run_from = m.pos;
    recover_passed_over(m, true);
}

// After a step that wrote one record over a good record of another kind that a read held
// (a standard block outvoted by records of another length, or the other way round): that
// record is held by one read only, and is placed by the same rules.
void place_outvoted(MergeState& m, const CaseRow& row, const Positions& at) {
    if (!row.outvotes) return;
    find_outvoted(m, row, at);
    if (!m.work->items.empty()) write_items(m);
    keep_places(m);
}

// At the end of the merge: the records that waited, in the order of the places they were put
// off at, where the rules now place them.
void place_waiting(MergeState& m) {
    std::vector<WaitingRecord> waiting;
    waiting.swap(m.work->waiting);
    if (waiting.empty()) return;
    census_catch_up(m.work->census, *m.out);
    std::stable_sort(
        waiting.begin(), waiting.end(),
        [](const WaitingRecord& x, const WaitingRecord& y) { return x.place < y.place; });
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (m.limit != LIMIT_NONE) return;
        RecoveryItem one;
        uint32_t slot;
        if (!place_waiting_record(m, waiting[i], one, slot)) continue;
        if (!write_recovered(m, one, slot)) return;
        for (size_t j = i + 1; j < waiting.size(); ++j) {
            if (waiting[j].place > slot) ++waiting[j].place;
        }
    }
}

// At the very end: the records no output record stands for that two or three recordings hold
// damaged copies of, where their soft vote rebuilds them (soft_rebuild.h).
void rebuild_left_out(MergeState& m) {
    if (!m.work->soft_vote) return;
    const TapeImage* const reads[3] = {m.reads[0].image, m.reads[1].image, m.reads[2].image};
    const SoftRebuild rebuild = find_soft_rebuild(reads, *m.out, m.rule);
    for (const RebuiltRecord& rebuilt : rebuild.records) {
        const TapeRecord* copies[3];
        MergeDecision decision = decision_from_copies(m, CASE_REPAIR, WORD_REPAIR, rebuilt.slot,
                                                      rebuilt.reads, rebuilt.position, copies);
        decision.soft = true;
        TapeRecord* target =
            write_out(m, *copies[first_in_set(rebuilt.reads)], copies, WRITE_FILLED_BY_CALLER);
        if (!target) return;
        const uint8_t* bytes = rebuild.bytes.data() + rebuilt.bytes_from;
        for (uint32_t k = 0; k < target->length; ++k)
            target->data[k] = bytes[k];
        target->framing_errors = 0;
        move_last_to(m, rebuilt.slot);
        (*m.listener)(decision);
    }
}

}  // namespace

MergeResult merge_tapes(const TapeImage& first, const TapeImage& second, const TapeImage& third,
                        TapeImage& output, MergeWorkspace& work, const MergeListener& listener,
                        ChecksumRule rule, OutputBytes bytes) {
    uint32_t n = 0;
    while (n < MAX_NAME && first.name[n] != '\0') {
        output.name[n] = first.name[n];
        ++n;
    }
    output.name[n] = '\0';

    MergeState m{};
    const TapeImage* reads[3] = {&first, &second, &third};
    uint32_t with_records = 0;
    uint32_t longest = 0;
    for (int r = 0; r < 3; ++r) {
        build_read_index(*reads[r], work.reads[r]);
        m.reads[r] = MergeRead{reads[r], &work.reads[r], work.reads[r].count};
        if (m.reads[r].count > 0) ++with_records;
        if (m.reads[r].count > longest) longest = m.reads[r].count;
    }
    // The output holds about as many records as the longest read: room for them at once, so
    // that the table is not copied, old and new side by side, while it grows.
    output.records.reserve(longest);
    m.out = &output;
    m.rule = rule;
    m.bytes = bytes;
    m.work = &work;
    // Each decision goes into the outcome, then to the caller.
    MergeResult result{LIMIT_NONE, {}};
    const MergeListener noted = [&](const MergeDecision& decision) {
        note_decision(result.outcome, decision, reads);
        listener(decision);
    };
    m.listener = &noted;
    m.past_end_print = record_fingerprint(PAST_END_RECORD);
    // With three reads the merge goes on while two still have records, so a read cut short
    // does not cut off the tail the other two hold.
    m.needed = with_records < 2 ? with_records : 2;

    bool ended_on_resync = false;
    while (m.needed > 0 && m.limit == LIMIT_NONE) {
        const CaseRow& row = choose_step(m);
        ended_on_resync = row.merge_case == CASE_RESYNC;
        if (ended_on_resync) {
            resynchronise(m);
        } else {
            if (m.in_resync_run) {
                recover_passed_over(m, false);
                if (m.limit != LIMIT_NONE) break;
            }
            const Positions at = m.pos;
            take_step(m, row);
            if (m.limit != LIMIT_NONE) break;
            place_outvoted(m, row, at);
            if (m.limit != LIMIT_NONE) break;
        }
        if (!goes_on(m, m.pos)) break;
    }
    if (m.limit == LIMIT_NONE) recover_to_the_end(m, ended_on_resync);
    if (m.limit == LIMIT_NONE) place_waiting(m);
    if (m.limit == LIMIT_NONE) rebuild_left_out(m);
    output.baud = output.records.empty() ? DEFAULT_BAUD : output.records.front().baud;
    result.limit = m.limit;
    return result;
}
