#include "analysis/merge_resync.h"

#include <algorithm>

#include "analysis/left_out.h"
#include "analysis/merge_step.h"

namespace {

// A read's next anchor after its position (merge_index.h), or its position when it has none.
uint32_t anchor_of(const MergeState& m, int r) {
    const uint32_t own = m.pos.at[r];
    return find_anchor(*m.reads[r].index, own + 1, own);
}

// Rule g: where a read holds no copy of the anchor, the first of its next few records that
// is a damaged copy of it (or it of that one) stands for it, within LOST_IN_A_ROW records of
// where the search begins; else the read stays. Damaged copies are never equal, and a read
// left where it was while the anchor's read moved on was out of step with it from there on.
// Two good records are no damaged copies of each other.
uint32_t damaged_copy_of(const MergeState& m, int r, uint32_t from, const TapeRecord& anchor) {
    const bool anchor_damaged = held_damaged(static_cast<RecordStatus>(anchor.status));
    const uint32_t end = std::min(m.reads[r].count, from + LOST_IN_A_ROW + 1);
    const TapeRecord* records = m.reads[r].image->records.data();
    for (uint32_t x = from; x < end; ++x) {
        const TapeRecord& record = records[x];
        if (!anchor_damaged && !held_damaged(static_cast<RecordStatus>(record.status))) continue;
        if (are_damaged_copies(record, anchor)) return x;
    }
    return m.pos.at[r];
}

// Anchored on read r: its anchor, and the first copy of it in each other read, else rule g's
// damaged copy, else that read's position. Reads after r are searched from their own
// position, reads before it from one past.
Positions candidate(const MergeState& m, int r, uint32_t anchor) {
    Positions p = m.pos;
    const TapeRecord& record = record_at(m, r, anchor);
    const uint64_t print = print_at(m, r, anchor);
    p.at[r] = anchor;
    for (int other = 0; other < 3; ++other) {
        if (other == r) continue;
        const uint32_t from = other > r ? m.pos.at[other] : m.pos.at[other] + 1;
        const uint32_t none = UINT32_MAX;
        const uint32_t at =
            find_equal(*m.reads[other].index, *m.reads[other].image, from, record, print, none);
        p.at[other] = at != none ? at : damaged_copy_of(m, other, from, record);
    }
    return p;
}

// A left shift of a 32-bit value by the low five bits of by.
uint32_t shl(uint32_t value, uint32_t by) {
    return value << (by & 31);
}

// The selection the merge has always made, kept exactly as it is: the logs depend on it. Each
// read proposes its next anchor. The proposals are tested in turn, the first read's, the
// second's, then the third's, and each that passes replaces the choice made so far, so a later
// read's anchor overrides an earlier one: the third read's is taken when it passes, else the
// second's, else the first's. A proposal passes when it, shifted left by each other read's
// anchor mod 32 (shl(anchor, other)), is not 0 in 32 bits. These are shifts, not comparisons:
// a proposal fails only when it is 0 (its read at position 0, with no anchor after it) or
// when a shift moves its lowest set bit past bit 31 (32 << 27 is 0; an odd anchor never fails
// so). Then the other reads move to their copies of the chosen anchor. When no proposal passes,
// or the chosen positions are those the reads are at (the step would repeat for ever), every
// read moves on by one.
Positions legacy_positions(const MergeState& m) {
    // The tests look at the anchors only, so only the chosen anchor's copies are looked up.
    const uint32_t anchors[3] = {anchor_of(m, 0), anchor_of(m, 1), anchor_of(m, 2)};
    int chosen = -1;
    for (int r = 0; r < 3; ++r) {
        const uint32_t proposal = anchors[r];
        const bool passes =
            shl(proposal, anchors[(r + 1) % 3]) != 0 && shl(proposal, anchors[(r + 2) % 3]) != 0;
        if (passes) chosen = r;  // overriding an earlier read's
    }
    if (chosen >= 0) {
        const Positions p = candidate(m, chosen, anchors[chosen]);
        if (!(p == m.pos)) return p;
    }
    return Positions{{m.pos.at[0] + 1, m.pos.at[1] + 1, m.pos.at[2] + 1}};
}

// Whether moving from positions from to positions to leaves a good record with one read's copy
// passed over, to be recovered now, while another read's copy lies ahead: a recovery needs both.
bool splits_copies(const MergeState& m, const Positions& from, const Positions& to) {
    for (int x = 0; x < 3; ++x) {
        const Span span = passed_over(m, x, from.at[x], to.at[x]);
        for (uint32_t at = span.from; at < span.to; ++at) {
            const TapeRecord& record = record_at(m, x, at);
            if (!is_good(record.status)) continue;
            const uint64_t print = print_at(m, x, at);
            uint32_t found;
            if (find_near(m, x, to.at[x], record, print, found)) continue;
            for (int y = 0; y < 3; ++y) {
                if (y != x && find_near(m, y, to.at[y], record, print, found)) return true;
            }
        }
    }
    return false;
}

// The reads of a group move to the first good record they all hold near their positions
// (scanned in the group's last read); the others stay. False when they share none.
bool group_move(const MergeState& m, ReadSet group, Positions& p) {
    p = m.pos;
    const int last = in_set(group, 2) ? 2 : in_set(group, 1) ? 1 : 0;
    const uint32_t from = m.pos.at[last];
    for (uint32_t z = from; z < m.reads[last].count && z - from < SEARCH_SPAN; ++z) {
        const TapeRecord& record = record_at(m, last, z);
        if (!is_good(record.status)) continue;
        const uint64_t print = print_at(m, last, z);
        bool shared = true;
        for (int r = 0; r < 3 && shared; ++r) {
            if (r == last || !in_set(group, r)) continue;
            shared = find_near(m, r, m.pos.at[r], record, print, p.at[r]);
        }
        if (!shared) {
            p = m.pos;
            continue;
        }
        p.at[last] = z;
        if (p == m.pos) {
            for (int r = 0; r < 3; ++r)
                p.at[r] += in_set(group, r);
        }
        return true;
    }
    return false;
}

// Rule d: a resynchronisation keeps a record's copies together. Where the step at the chosen
// positions would write a record while moving there splits a good record's copies between
// this run's recovery and what lies ahead, the reads move in a group instead: all the reads
// that still have records, or failing that (when all three have) the second and third, the
// first and third, or the first and second; the first move that splits none is taken, else the
// chosen ones.
Positions keep_copies_together(MergeState& m, const Positions& chosen) {
    // The case is kept for the step at the chosen positions, which then need not find it again.
    m.ahead = &choose_case(m, chosen);
    m.ahead_at = chosen;
    if (m.ahead->merge_case == CASE_RESYNC || !splits_copies(m, m.run_from, chosen)) return chosen;
    ReadSet below = READS_NONE;
    for (int r = 0; r < 3; ++r) {
        if (m.pos.at[r] < m.reads[r].count) below |= only(r);
    }
    const ReadSet groups[] = {below, READS_BC, READS_AC, READS_AB};
    const size_t tried = below == READS_ABC ? 4 : 1;
    for (size_t i = 0; i < tried; ++i) {
        Positions p;
        if (group_move(m, groups[i], p) && !splits_copies(m, m.run_from, p)) return p;
    }
    return chosen;
}

// Where the resynchronisation moves the reads: the legacy selection's positions, kept
// together by rule d while the merge goes on there.
Positions resync_positions(MergeState& m) {
    // Only three damaged records can be case 8's: a good one rules it out at once.
    uint32_t extra = 0;
    const int holder = held_damaged(static_cast<RecordStatus>(record_at(m, 0, m.pos.at[0]).status))
                           ? read_with_extra_records(m, m.pos, extra)
                           : NO_READ;
    if (holder != NO_READ) {
        Positions past = m.pos;
        past.at[holder] += extra;
        return past;
    }
    const Positions chosen = legacy_positions(m);
    if (!goes_on(m, chosen)) return chosen;
    return keep_copies_together(m, chosen);
}

}  // namespace

void resynchronise(MergeState& m) {
    if (!m.in_resync_run) {
        m.in_resync_run = true;
        m.run_from = m.pos;
    }
    MergeDecision decision{};
    decision.kind = DECISION_SYNC;
    decision.merge_case = CASE_RESYNC;
    const Positions to = resync_positions(m);
    for (int r = 0; r < 3; ++r) {
        decision.from[r] = m.pos.at[r];
        decision.position[r] = to.at[r];
        decision.held[r] = to.at[r] < m.reads[r].count;
    }
    m.pos = to;
    (*m.listener)(decision);
}
