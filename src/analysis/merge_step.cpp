#include "analysis/merge_step.h"

#include <algorithm>

#include "analysis/left_out.h"
#include "analysis/soft_vote.h"

namespace {

constexpr RecordStatus GOOD_STATUSES[] = {REC_STD_OK, REC_UNK_OK};  // the values of G, in order

// clang-format off
constexpr CaseRow CASES[] = {
    // case           good        agree                     source  word             lucky  exempt_from_b  outvotes
    {CASE_PERFECT,    READS_ABC,  {READS_AB, READS_BC},     0,      WORD_PERFECT,    false, true,          false},
    {CASE_GOOD_BC,    READS_BC,   {READS_BC, READS_NONE},   1,      WORD_GOOD,       false, false,         true},
    {CASE_GOOD_AC,    READS_AC,   {READS_AC, READS_NONE},   0,      WORD_GOOD,       false, false,         true},
    {CASE_GOOD_AB,    READS_AB,   {READS_AB, READS_NONE},   0,      WORD_GOOD,       false, false,         true},
    {CASE_LUCKY_A,    READ_A,     {READS_NONE, READS_NONE}, 0,      WORD_LUCKY1,     true,  false,         true},
    {CASE_LUCKY_B,    READ_B,     {READS_NONE, READS_NONE}, 1,      WORD_LUCKY2,     true,  false,         true},
    {CASE_LUCKY_C,    READ_C,     {READS_NONE, READS_NONE}, 2,      WORD_LUCKY3,     true,  false,         true},
    {CASE_REPAIR,     READS_NONE, {READS_NONE, READS_NONE}, 0,      WORD_REPAIR,     false, true,          false},
    {CASE_IMPOSSIBLE, READS_NONE, {READS_NONE, READS_NONE}, 0,      WORD_IMPOSSIBLE, false, true,          false},
    {CASE_RESYNC,     READS_NONE, {READS_NONE, READS_NONE}, 0,      WORD_PERFECT,    false, true,          false},
};
// clang-format on

constexpr bool rows_in_case_order() {
    for (uint32_t k = 0; k < sizeof CASES / sizeof CASES[0]; ++k) {
        if (CASES[k].merge_case != k + 1) return false;
    }
    return true;
}
static_assert(rows_in_case_order(), "CASES[k] is case k + 1");
static_assert(sizeof CASES / sizeof CASES[0] == CASE_RESYNC, "one row for each case");

// Cases 1 to 7 each name their own set of good reads: for each set, its row (index + 1), or 0.
struct RowsByGood {
    uint8_t row[READS_ABC + 1];
};

constexpr RowsByGood make_rows_by_good() {
    RowsByGood rows{};
    for (uint32_t k = 0; k < sizeof CASES / sizeof CASES[0] && CASES[k].good != READS_NONE; ++k)
        rows.row[CASES[k].good] = static_cast<uint8_t>(k + 1);
    return rows;
}

constexpr RowsByGood ROWS_BY_GOOD_SET = make_rows_by_good();

constexpr bool good_sets_differ() {
    for (uint32_t k = 0; k < sizeof CASES / sizeof CASES[0] && CASES[k].good != READS_NONE; ++k) {
        if (ROWS_BY_GOOD_SET.row[CASES[k].good] != k + 1) return false;
    }
    return true;
}
static_assert(good_sets_differ(), "two case rows with the same good reads");

// The case that names exactly these good reads, or null.
const CaseRow* row_with_good(ReadSet good) {
    const uint8_t k = ROWS_BY_GOOD_SET.row[good & READS_ABC];
    return k == 0 ? nullptr : &CASES[k - 1];
}

// A partner of a lucky record of another length, under rule a: a damaged record of another
// length (3 or 5), or none (a read that has run out). A damaged standard block is not.
bool damaged_partner(RecordStatus status) {
    return status == REC_NONE || status == REC_STD_NOT_FULL || status == REC_UNK_BAD;
}

// The statuses of a step's three records, as the cases test them.
struct StepStatuses {
    RecordStatus status[3];
    ReadSet at_g[2];  // the reads at G = GOOD_STATUSES[k], for k = 0 and 1
    ReadSet damaged_partners;
};

StepStatuses statuses_at(const MergeState& m, const Positions& p) {
    StepStatuses s{{REC_NONE, REC_NONE, REC_NONE}, {READS_NONE, READS_NONE}, READS_NONE};
    for (int r = 0; r < 3; ++r) {
        s.status[r] = record_at(m, r, p.at[r]).status;
        if (s.status[r] == GOOD_STATUSES[0]) s.at_g[0] |= only(r);
        if (s.status[r] == GOOD_STATUSES[1]) s.at_g[1] |= only(r);
        if (damaged_partner(s.status[r])) s.damaged_partners |= only(r);
    }
    return s;
}

// Whether the two reads of pair hold equal records at p.
bool same_at(const MergeState& m, const Positions& p, ReadSet pair) {
    const int x = in_set(pair, 0) ? 0 : 1;
    const int y = in_set(pair, 2) ? 2 : 1;
    return print_at(m, x, p.at[x]) == print_at(m, y, p.at[y]) &&
           records_equal(record_at(m, x, p.at[x]), record_at(m, y, p.at[y]));
}

// Rule a: a lucky short record needs two damaged partners. A lucky case with G = 4 holds only
// when the other two reads are damaged partners: a short noise block whose checksum happens
// to agree is no match for a standard record that two reads hold, damaged as they are.
bool lucky_short_record_has_two_damaged_partners(const CaseRow& row, RecordStatus g,
                                                 const StepStatuses& s) {
    return !row.lucky || g != REC_UNK_OK || (s.damaged_partners | row.good) == READS_ABC;
}

// Whether a case that names G holds for G = GOOD_STATUSES[k]: exactly its good reads at G,
// rule a, and its pairs equal.
bool holds_for(const MergeState& m, const Positions& p, const CaseRow& row, int k,
               const StepStatuses& s) {
    if (s.at_g[k] != row.good) return false;
    if (!lucky_short_record_has_two_damaged_partners(row, GOOD_STATUSES[k], s)) return false;
    for (ReadSet pair : row.agree) {
        if (pair != READS_NONE && !same_at(m, p, pair)) return false;
    }
    return true;
}

bool all_damaged(const StepStatuses& s) {
    return held_damaged(s.status[0]) && held_damaged(s.status[1]) && held_damaged(s.status[2]);
}

// The unanimous damaged record: three damaged records alike, whatever their statuses, are a
// unanimous vote (case 8). Damaged records of mixed statuses that differ stay a
// resynchronisation: nothing says they are one record.
bool unanimous_damaged(const MergeState& m, const Positions& p, const StepStatuses& s) {
    return all_damaged(s) && same_at(m, p, READS_AB) && same_at(m, p, READS_BC);
}

bool all_three(const StepStatuses& s, RecordStatus status) {
    return s.status[0] == status && s.status[1] == status && s.status[2] == status;
}

bool of_one_length(const MergeState& m, const Positions& p) {
    const uint32_t length = record_at(m, 0, p.at[0]).length;
    return record_at(m, 1, p.at[1]).length == length && record_at(m, 2, p.at[2]).length == length;
}

// Rule f: damaged records of mixed statuses are one record when each is a damaged copy of the
// other two (the shorter of each two a damaged copy of the longer): case 8 when they are of
// one length, else case 9. The statuses say little there: a read that cut one record of a
// tape of longer records to a block's length makes that record a 2 and every damaged record
// before it a 3, while the other reads' copies stay 5s. Three 3s are left as they are.
bool one_record_of_mixed_statuses(const MergeState& m, const Positions& p, const StepStatuses& s) {
    if (s.status[0] == s.status[1] && s.status[1] == s.status[2]) return false;
    for (int r = 0; r < 3; ++r) {
        const TapeRecord& one = record_at(m, r, p.at[r]);
        const TapeRecord& other = record_at(m, (r + 1) % 3, p.at[(r + 1) % 3]);
        if (!are_damaged_copies(one, other)) return false;
    }
    return true;
}

// Case 8: all three damaged blocks, or all three damaged records of another length and of
// one length, or the unanimous damaged record, or rule f's of one length.
bool repair_holds(const MergeState& m, const Positions& p, const StepStatuses& s) {
    if (!all_damaged(s)) return false;
    if (all_three(s, REC_STD_BAD)) return true;
    const bool one_length = of_one_length(m, p);
    if (all_three(s, REC_UNK_BAD) && one_length) return true;
    return unanimous_damaged(m, p, s) || (one_length && one_record_of_mixed_statuses(m, p, s));
}

// A read that holds records the other two lost (up to LOST_IN_A_ROW of them): the records the
// others hold here are copies of each other, its own is a damaged copy of neither, and one of
// its next few is a damaged copy of both; extra is how many come before that one.
int read_behind(const MergeState& m, const Positions& p, uint32_t& extra) {
    for (int r = 0; r < 3; ++r) {
        const int a = r == 0 ? 1 : 0, b = r == 2 ? 1 : 2;
        const TapeRecord& record = record_at(m, r, p.at[r]);
        const TapeRecord& first = record_at(m, a, p.at[a]);
        const TapeRecord& second = record_at(m, b, p.at[b]);
        if (!are_damaged_copies(first, second)) continue;
        if (is_damaged_copy(record, first) || is_damaged_copy(record, second)) continue;
        for (extra = 1; extra <= LOST_IN_A_ROW; ++extra) {
            const TapeRecord& later = record_at(m, r, p.at[r] + extra);
            if (is_damaged_copy(later, first) && is_damaged_copy(later, second)) return r;
        }
    }
    return NO_READ;
}

// Rule b, its first half: the output already holds the record as one of its last two, which a
// step took while the reads that supply it now were still on the records before it. Unless a
// read it comes from holds it as many records back too: the tape holds it twice.
bool written_just_now(const MergeState& m, const CaseRow& row, const TapeRecord& record,
                      uint64_t print) {
    const std::vector<TapeRecord>& out = m.out->records;
    for (uint32_t back = 1; back <= 2 && back <= out.size(); ++back) {
        if (!records_equal(out[out.size() - back], record)) continue;
        bool held_twice = false;
        for (int r = 0; r < 3; ++r) {
            held_twice = held_twice || (in_set(row.good, r) && m.pos.at[r] >= back &&
                                        holds_at(m, r, m.pos.at[r] - back, record, print));
        }
        return !held_twice;  // the nearest written copy decides
    }
    return false;
}

// Rule b, its second half: a read passed over the record in the pending run of
// resynchronisations, and the run's recovery will write it.
bool still_to_be_recovered(const MergeState& m, const TapeRecord& record, uint64_t print) {
    if (!m.in_resync_run) return false;
    for (int r = 0; r < 3; ++r) {
        const Span span = passed_over(m, r, m.run_from.at[r], m.pos.at[r]);
        for (uint32_t x = span.from; x < span.to; ++x) {
            if (holds_at(m, r, x, record, print)) return true;
        }
    }
    return false;
}

// Rule b: a step never writes again what is written or still to be recovered.
bool writes_again(const MergeState& m, const CaseRow& row) {
    const uint32_t x = m.pos.at[row.source];
    const TapeRecord& record = record_at(m, row.source, x);
    const uint64_t print = print_at(m, row.source, x);
    return written_just_now(m, row, record, print) || still_to_be_recovered(m, record, print);
}

// Rule c: an early lucky record waits. A lucky record that another read holds a little later
// (within SEARCH_SPAN), after a good record, is early: the lucky read lost that good record.
// Unless the lucky read holds that good record right after the lucky one, or the other read
// holds a copy of the lucky record where it is.
bool lucky_too_early(const MergeState& m, const CaseRow& row) {
    const int lucky = row.source;
    const uint32_t x_lucky = m.pos.at[lucky];
    const TapeRecord& record = record_at(m, lucky, x_lucky);
    const uint64_t print = print_at(m, lucky, x_lucky);
    const TapeRecord& next = record_at(m, lucky, x_lucky + 1);
    for (int r = 0; r < 3; ++r) {
        if (r == lucky) continue;
        // A read that holds a copy of it here lost nothing before it, though the tape holds the
        // same record again a little later (an end-of-file block, say).
        const TapeRecord& here = record_at(m, r, m.pos.at[r]);
        if (is_damaged_copy(here, record)) continue;
        uint32_t found;
        if (!find_near(m, r, m.pos.at[r] + 1, record, print, found)) continue;
        for (uint32_t y = m.pos.at[r] + 1; y < found; ++y) {
            const TapeRecord& before = record_at(m, r, y);
            if (!is_good(before.status)) continue;
            if (!records_equal(next, before)) return true;
            break;
        }
    }
    return false;
}

}  // namespace

const CaseRow& case_row(MergeCase merge_case) {
    return CASES[merge_case - 1];
}

const CaseRow& choose_case(const MergeState& m, const Positions& p) {
    const StepStatuses s = statuses_at(m, p);
    // Cases 1 to 7 in their order, each for G = 1 and then G = 4. A case holds for G only
    // when its good reads are exactly those at G, and no two cases name the same reads: of
    // each G's one candidate, the earlier case is tried first.
    const CaseRow* const candidate[2] = {row_with_good(s.at_g[0]), row_with_good(s.at_g[1])};
    const int first = candidate[1] && (!candidate[0] || candidate[1] < candidate[0]) ? 1 : 0;
    for (int k : {first, 1 - first}) {
        if (candidate[k] && holds_for(m, p, *candidate[k], k, s)) return *candidate[k];
    }
    // Where one read holds records the other two lost, the reads are lined up again first.
    uint32_t extra = 0;
    if (repair_holds(m, p, s))
        return case_row(read_behind(m, p, extra) == NO_READ ? CASE_REPAIR : CASE_RESYNC);
    if (all_three(s, REC_UNK_BAD) || (all_damaged(s) && one_record_of_mixed_statuses(m, p, s)))
        return case_row(CASE_IMPOSSIBLE);
    return case_row(CASE_RESYNC);
}

const CaseRow& choose_step(const MergeState& m) {
    const bool found = m.ahead && m.ahead_at == m.pos && !m.work->recompute_cases;
    const CaseRow& row = found ? *m.ahead : choose_case(m, m.pos);
    if (!row.exempt_from_b && writes_again(m, row)) return case_row(CASE_RESYNC);
    if (row.lucky && lucky_too_early(m, row)) return case_row(CASE_RESYNC);
    return row;
}

namespace {

// The soft vote of the copies of reads (count of them, all of out's length) into the
// workspace's soft_bytes: true when every bit passed the floor and the bytes pass their checksum
// rule as they are. A copy of another length in read partial (NO_READ for none), lined up with
// the two from the start, is heard as a third where it keeps to their frame.
bool soft_vote_of(MergeState& m, const int* reads, int count, const TapeRecord& out,
                  int partial = NO_READ) {
    if (!m.work->soft_vote) return false;
    SoftLook looks[MAX_SOFT_LOOKS];
    for (int i = 0; i < count; ++i) {
        const int r = reads[i];
        if (record_at(m, r, m.pos.at[r]).length != out.length) return false;
        if (!soft_look_at(*m.reads[r].image, m.pos.at[r], looks[i])) return false;
    }
    if (partial != NO_READ && count == 2) {
        const TapeRecord& copy = record_at(m, partial, m.pos.at[partial]);
        if (soft_look_at(*m.reads[partial].image, m.pos.at[partial], looks[2])) {
            line_up_copy(looks, 2, out.length, copy.length);
            count = 3;
        }
    }
    std::vector<uint8_t>& bytes = m.work->soft_bytes;
    bytes.resize(out.length);
    if (!soft_vote(looks, count, out.length, bytes.data())) return false;
    TapeRecord voted = out;
    voted.data = bytes.data();
    return checksum_holds(voted, m.rule);
}

}  // namespace

int read_ahead(const MergeState& m, const Positions& p) {
    for (int r = 0; r < 3; ++r) {
        const TapeRecord& record = record_at(m, r, p.at[r]);
        bool copy_here = false, copy_later = false;
        for (int other = 0; other < 3; ++other) {
            if (other == r) continue;
            copy_here = copy_here || is_damaged_copy(record, record_at(m, other, p.at[other]));
            for (uint32_t k = 1; k <= LOST_IN_A_ROW && !copy_later; ++k)
                copy_later = is_damaged_copy(record, record_at(m, other, p.at[other] + k));
        }
        if (copy_later && !copy_here) return r;
    }
    return NO_READ;
}

namespace {

// A read whose record here is a fragment in the place of the record the other two hold damaged
// (shorter than half of either of theirs; theirs are copies of each other, its own of neither,
// and its next is a copy of both of their next): past it, that read is ahead of them by one,
// and they vote while it waits. A copy as long as theirs is their record however damaged.
int read_with_a_fragment(const MergeState& m, const Positions& p) {
    for (int r = 0; r < 3; ++r) {
        const int a = r == 0 ? 1 : 0, b = r == 2 ? 1 : 2;
        const TapeRecord& record = record_at(m, r, p.at[r]);
        const TapeRecord& first = record_at(m, a, p.at[a]);
        const TapeRecord& second = record_at(m, b, p.at[b]);
        if (2 * record.length >= std::min(first.length, second.length)) continue;
        if (!are_damaged_copies(first, second) || are_damaged_copies(record, first) ||
            are_damaged_copies(record, second))
            continue;
        const TapeRecord& next = record_at(m, r, p.at[r] + 1);
        if (are_damaged_copies(next, record_at(m, a, p.at[a] + 1)) &&
            are_damaged_copies(next, record_at(m, b, p.at[b] + 1))) {
            return r;
        }
    }
    return NO_READ;
}

}  // namespace

int read_with_extra_records(const MergeState& m, const Positions& p, uint32_t& extra) {
    for (int r = 0; r < 3; ++r) {
        if (!held_damaged(static_cast<RecordStatus>(record_at(m, r, p.at[r]).status)))
            return NO_READ;
    }
    const int behind = read_behind(m, p, extra);
    if (behind != NO_READ) return behind;
    extra = 1;
    return read_with_a_fragment(m, p);
}

RepairResult repair_record(MergeState& m, TapeRecord& out, int waiting) {
    int voters[3] = {0, 1, 2};
    int count = 3;
    if (waiting != NO_READ) {
        count = 0;
        for (int r = 0; r < 3; ++r) {
            if (r != waiting) voters[count++] = r;
        }
    }
    const TapeRecord& first = record_at(m, voters[0], m.pos.at[voters[0]]);
    const TapeRecord& second = record_at(m, voters[1], m.pos.at[voters[1]]);
    // Two copies: where they differ, the first's byte, lost.
    const TapeRecord& third = count == 3 ? record_at(m, 2, m.pos.at[2]) : first;
    const ChecksumRule rule = record_rule(out.length, m.rule);
    const bool sealed = out.length == STD_RECORD_LENGTH || rule != CHECKSUM_STANDARD;
    // A sealed record's last byte is made anew, so all three differing there loses nothing.
    const uint32_t judged = sealed && out.length > 0 ? out.length - 1 : out.length;
    std::vector<uint32_t>& lost = m.work->lost_bytes;
    lost.clear();
    for (uint32_t k = 0; k < out.length; ++k) {
        const uint8_t x = first.data[k], y = second.data[k], z = third.data[k];
        if (k < judged && y != x && (count == 2 || (z != x && z != y))) lost.push_back(k);
        out.data[k] = byte_majority(x, y, z);
    }
    RepairResult result{!checksum_holds(out, m.rule), false};
    // Its bytes are the vote's: the first read's framing does not speak for them.
    out.framing_errors = 0;
    if ((result.checksum_fails || !lost.empty()) && soft_vote_of(m, voters, count, out)) {
        std::copy(m.work->soft_bytes.begin(), m.work->soft_bytes.end(), out.data);
        lost.clear();
        result = RepairResult{false, true};
        return result;
    }
    if (judged < out.length) out.data[judged] = rule_checksum(out, rule);
    return result;
}

int case_nine_source(const MergeState& m) {
    const StepStatuses s = statuses_at(m, m.pos);
    if (all_three(s, REC_UNK_BAD)) return 0;
    for (int r = 0; r < 3; ++r) {
        const uint32_t length = record_at(m, r, m.pos.at[r]).length;
        for (int other = 0; other < 3; ++other) {
            if (other != r && record_at(m, other, m.pos.at[other]).length == length) return r;
        }
    }
    return 0;
}

bool repair_pair(MergeState& m, int& source) {
    uint32_t length[3];
    for (int r = 0; r < 3; ++r)
        length[r] = record_at(m, r, m.pos.at[r]).length;
    for (int odd = 0; odd < 3; ++odd) {
        const int pair[2] = {odd == 0 ? 1 : 0, odd == 2 ? 1 : 2};
        if (length[pair[0]] != length[pair[1]] || length[odd] == length[pair[0]]) continue;
        if (!soft_vote_of(m, pair, 2, record_at(m, pair[0], m.pos.at[pair[0]]), odd)) return false;
        source = pair[0];
        return true;
    }
    return false;
}
