// The merge walks the three reads one position at a time. At each position the cases below are
// tried in their order; the first that holds writes a record and moves every read on by one.
// When none holds, the reads have drifted apart: a resynchronisation moves them on to a record
// they share, writing nothing, and the good records such a run of resynchronisations passed
// over are recovered when it ends. Every search ahead or behind is bounded by SEARCH_SPAN
// records, so the merge stays linear in the tape's length.
#include "analysis/merge.h"

#include <algorithm>

namespace {

constexpr uint8_t GOOD_STATUSES[] = {REC_STD_OK, REC_UNK_OK};
constexpr uint32_t SEARCH_SPAN = 32;

bool is_good(uint8_t status) {
    return status == REC_STD_OK || status == REC_UNK_OK;
}

bool is_damaged(uint8_t status) {
    return status == REC_NONE || status == REC_STD_NOT_FULL || status == REC_UNK_BAD;
}

// A record some read holds whose checksum fails; a read that has run out holds none. (A
// damaged block is never alike a damaged record of another length: three of them are case 8.)
bool held_damaged(uint8_t status) {
    return status == REC_STD_BAD || status == REC_STD_NOT_FULL || status == REC_UNK_BAD;
}

struct POSITIONS {
    uint32_t at[3];
    bool operator==(const POSITIONS& other) const {
        return at[0] == other.at[0] && at[1] == other.at[1] && at[2] == other.at[2];
    }
};

struct MERGE_READ {
    const TAPE_IMAGE* image;
    const READ_INDEX* index;
    uint32_t count;
};

struct CASE_ROW;

struct CHOICE {
    uint8_t merge_case;   // 1 to 10
    const CASE_ROW* row;  // for cases 1 to 7
};

struct MERGE_STATE {
    MERGE_READ reads[3];
    POSITIONS pos;
    TAPE_IMAGE* out;
    CHECKSUM_RULE rule;  // the tape's, for the records a repair seals
    OUTPUT_BYTES bytes;
    MERGE_WORKSPACE* work;
    const MERGE_LISTENER* listener;
    uint64_t cleared_print;
    uint32_t needed;    // reads with records left below which the merge ends
    IMAGE_LIMIT limit;  // the limit a record did not fit in the output: the merge ends
    bool in_resync_run;
    POSITIONS run_from;
    // The case a resynchronisation found where it moved the reads, for the step there.
    bool ahead_known;
    POSITIONS ahead_at;
    CHOICE ahead;
};

const TAPE_RECORD& record_at(const MERGE_STATE& m, int r, uint32_t x) {
    const MERGE_READ& read = m.reads[r];
    return x < read.count ? read.image->records[x] : CLEARED_RECORD;
}

uint64_t print_at(const MERGE_STATE& m, int r, uint32_t x) {
    const MERGE_READ& read = m.reads[r];
    return x < read.count ? read.index->fingerprint[x] : m.cleared_print;
}

// Whether read r holds, at x, a record equal to one whose fingerprint is print.
bool holds_at(const MERGE_STATE& m, int r, uint32_t x, const TAPE_RECORD& record, uint64_t print) {
    return x < m.reads[r].count && print_at(m, r, x) == print &&
           records_equal(record_at(m, r, x), record);
}

// The first position from x on, within SEARCH_SPAN, where read r holds the record; else none.
bool find_near(const MERGE_STATE& m, int r, uint32_t x, const TAPE_RECORD& record, uint64_t print,
               uint32_t& found) {
    const uint32_t count = m.reads[r].count;
    for (uint32_t y = x; y < count && y - x < SEARCH_SPAN; ++y) {
        if (holds_at(m, r, y, record, print)) {
            found = y;
            return true;
        }
    }
    return false;
}

// The records read r passed over on its way from s to p: the last SEARCH_SPAN of them at most.
struct SPAN {
    uint32_t from, to;
};

SPAN passed_over(const MERGE_STATE& m, int r, uint32_t s, uint32_t p) {
    const uint32_t end = p < m.reads[r].count ? p : m.reads[r].count;
    const uint32_t back = end > SEARCH_SPAN ? end - SEARCH_SPAN : 0;
    const uint32_t from = s > back ? s : back;
    return SPAN{from < end ? from : end, end};
}

// ---- the cases

// Cases 1 to 7: who must be good (with the same G), who must agree, whose record is written.
// The other reads must not be G; for a lucky case with G = 4, they must be damaged: a short
// noise block whose checksum happens to agree is no match for a standard record two reads hold.
struct CASE_ROW {
    uint8_t number;
    uint8_t good;      // READ_SET
    uint8_t agree[2];  // pairs that must be equal, as READ_SETs; 0 for none
    int source;
    MERGE_WORD word;
};

constexpr CASE_ROW CASES[] = {
    {1, READS_ABC, {READS_AB, READS_BC}, 0, WORD_PERFECT},
    {2, READS_BC, {READS_BC, 0}, 1, WORD_GOOD},
    {3, READS_AC, {READS_AC, 0}, 0, WORD_GOOD},
    {4, READS_AB, {READS_AB, 0}, 0, WORD_GOOD},
    {5, READ_A, {0, 0}, 0, WORD_LUCKY1},
    {6, READ_B, {0, 0}, 1, WORD_LUCKY2},
    {7, READ_C, {0, 0}, 2, WORD_LUCKY3},
};

constexpr uint32_t CASE_COUNT = sizeof CASES / sizeof CASES[0];

// Row k + 1 of CASES for each set of good reads, 0 for a set no row names.
struct ROWS_BY_GOOD {
    uint8_t row[8];
};

constexpr ROWS_BY_GOOD make_rows_by_good() {
    ROWS_BY_GOOD rows{};
    for (uint32_t k = 0; k < CASE_COUNT; ++k)
        rows.row[CASES[k].good] = static_cast<uint8_t>(k + 1);
    return rows;
}

constexpr ROWS_BY_GOOD ROWS_BY_GOOD_SET = make_rows_by_good();

constexpr bool good_sets_differ(uint32_t k = 0) {
    return k == CASE_COUNT || (ROWS_BY_GOOD_SET.row[CASES[k].good] == k + 1 &&
                               CASES[k].good != READS_NONE && good_sets_differ(k + 1));
}
static_assert(good_sets_differ(), "two case rows with the same good reads");

const CASE_ROW* row_of_good(uint8_t good) {
    const uint8_t k = ROWS_BY_GOOD_SET.row[good & READS_ABC];
    return k == 0 ? nullptr : &CASES[k - 1];
}

bool same_at(const MERGE_STATE& m, const POSITIONS& p, uint8_t pair) {
    const int x = in_set(pair, 0) ? 0 : 1;
    const int y = in_set(pair, 2) ? 2 : 1;
    return print_at(m, x, p.at[x]) == print_at(m, y, p.at[y]) &&
           records_equal(record_at(m, x, p.at[x]), record_at(m, y, p.at[y]));
}

// Whether the row holds for G = g, given which reads are at a record of status g and which at
// a damaged one.
bool row_holds(const MERGE_STATE& m, const POSITIONS& p, const CASE_ROW& row, uint8_t g,
               uint8_t at_g, uint8_t damaged) {
    if (at_g != row.good) return false;
    if (g == REC_UNK_OK && row.number >= 5 && (damaged | row.good) != READS_ABC) return false;
    for (uint8_t pair : row.agree) {
        if (pair != 0 && !same_at(m, p, pair)) return false;
    }
    return true;
}

CHOICE choose_case(const MERGE_STATE& m, const POSITIONS& p) {
    const TAPE_RECORD* const records[3] = {&record_at(m, 0, p.at[0]), &record_at(m, 1, p.at[1]),
                                           &record_at(m, 2, p.at[2])};
    uint8_t status[3];
    uint8_t at_g[2] = {READS_NONE, READS_NONE};
    uint8_t damaged = READS_NONE;
    for (int r = 0; r < 3; ++r) {
        status[r] = records[r]->status;
        const uint8_t bit = static_cast<uint8_t>(1u << r);
        if (status[r] == GOOD_STATUSES[0]) at_g[0] |= bit;
        if (status[r] == GOOD_STATUSES[1]) at_g[1] |= bit;
        if (is_damaged(status[r])) damaged |= bit;
    }
    // Rows are tried in their order, and for each G in turn; only the row whose good reads are
    // those at G can hold, and no two rows have the same, so at most two rows are tried.
    const CASE_ROW* const tried[2] = {row_of_good(at_g[0]), row_of_good(at_g[1])};
    const int first = tried[1] && (!tried[0] || tried[1] < tried[0]) ? 1 : 0;
    for (int k = 0; k < 2; ++k) {
        const int g = k == 0 ? first : 1 - first;
        const CASE_ROW* row = tried[g];
        if (row && row_holds(m, p, *row, GOOD_STATUSES[g], at_g[g], damaged)) {
            return CHOICE{row->number, row};
        }
    }
    const bool all_bad_std =
        status[0] == REC_STD_BAD && status[1] == REC_STD_BAD && status[2] == REC_STD_BAD;
    const bool all_bad_unk =
        status[0] == REC_UNK_BAD && status[1] == REC_UNK_BAD && status[2] == REC_UNK_BAD;
    if (all_bad_std) return CHOICE{CASE_REPAIR, nullptr};
    if (all_bad_unk) {
        const bool same_length =
            records[0]->length == records[1]->length && records[1]->length == records[2]->length;
        return CHOICE{same_length ? CASE_REPAIR : CASE_IMPOSIBLE, nullptr};
    }
    // Three damaged copies alike, whatever their statuses, are a unanimous vote. Damaged records
    // of mixed statuses that differ stay a resynchronisation: nothing says they are one record.
    if (held_damaged(status[0]) && held_damaged(status[1]) && held_damaged(status[2]) &&
        same_at(m, p, READS_AB) && same_at(m, p, READS_BC)) {
        return CHOICE{CASE_REPAIR, nullptr};
    }
    return CHOICE{CASE_RESYNC, nullptr};
}

// A step does not write again what was just written, nor what the pending recovery will
// write: the record the output already ends with, unless the supplying reads really hold it
// twice in a row, or a record some read passed over in the pending run.
bool writes_again(const MERGE_STATE& m, const CASE_ROW& row) {
    const TAPE_RECORD& record = record_at(m, row.source, m.pos.at[row.source]);
    const uint64_t print = print_at(m, row.source, m.pos.at[row.source]);
    const std::vector<TAPE_RECORD>& out = m.out->records;
    for (uint32_t k = 1; k <= 2 && k <= out.size(); ++k) {
        if (!records_equal(out[out.size() - k], record)) continue;
        bool repeated = false;
        for (int r = 0; r < 3; ++r) {
            repeated = repeated || (in_set(row.good, r) && m.pos.at[r] >= k &&
                                    holds_at(m, r, m.pos.at[r] - k, record, print));
        }
        if (!repeated) return true;
        break;
    }
    if (!m.in_resync_run) return false;
    for (int r = 0; r < 3; ++r) {
        const SPAN span = passed_over(m, r, m.run_from.at[r], m.pos.at[r]);
        for (uint32_t x = span.from; x < span.to; ++x) {
            if (holds_at(m, r, x, record, print)) return true;
        }
    }
    return false;
}

// A lucky record that another read holds only after a good record is early: the lucky read
// lost that good record, unless it holds it right after.
bool lucky_too_early(const MERGE_STATE& m, const CASE_ROW& row) {
    const int lucky = row.source;
    const uint32_t x_lucky = m.pos.at[lucky];
    const TAPE_RECORD& record = record_at(m, lucky, x_lucky);
    const uint64_t print = print_at(m, lucky, x_lucky);
    const TAPE_RECORD& next = record_at(m, lucky, x_lucky + 1);
    for (int r = 0; r < 3; ++r) {
        if (r == lucky) continue;
        uint32_t found;
        if (!find_near(m, r, m.pos.at[r] + 1, record, print, found)) continue;
        for (uint32_t y = m.pos.at[r] + 1; y < found; ++y) {
            const TAPE_RECORD& before = record_at(m, r, y);
            if (!is_good(before.status)) continue;
            if (!records_equal(next, before)) return true;
            break;
        }
    }
    return false;
}

// The case of the step at the current positions, with every rule that can turn it into a
// resynchronisation.
CHOICE choose_step(const MERGE_STATE& m) {
    const bool known = m.ahead_known && m.ahead_at == m.pos;
    CHOICE choice = known ? m.ahead : choose_case(m, m.pos);
    if (choice.merge_case < 2 || choice.merge_case > 7) return choice;
    if (writes_again(m, *choice.row)) return CHOICE{CASE_RESYNC, nullptr};
    if (choice.merge_case >= 5 && lucky_too_early(m, *choice.row)) {
        return CHOICE{CASE_RESYNC, nullptr};
    }
    return choice;
}

// ---- writing records

// The rate an output record takes: its source's, else the first known one among the other
// records of its step, else the output's last, else the default.
uint32_t rate_of(const TAPE_IMAGE& out, const TAPE_RECORD& source,
                 const TAPE_RECORD* const step[3]) {
    if (source.baud != UNKNOWN_BAUD) return source.baud;
    for (int r = 0; r < 3; ++r) {
        if (step[r] && step[r]->baud != UNKNOWN_BAUD) return step[r]->baud;
    }
    if (!out.records.empty()) return out.records.back().baud;
    return DEFAULT_BAUD;
}

// What write_out puts in the output's record: the record's bytes (copied or shared, as the
// merge was asked), or room for bytes the caller fills, every one.
enum WRITE_BYTES { WRITE_RECORD, WRITE_FILLED_BY_CALLER };

// Appends the record; null, and the merge ends, when the output has no room for it.
TAPE_RECORD* write_out(MERGE_STATE& m, const TAPE_RECORD& record, const TAPE_RECORD* const step[3],
                       WRITE_BYTES bytes = WRITE_RECORD) {
    const uint32_t baud = rate_of(*m.out, record, step);
    m.limit = tape_limit(*m.out, record.length);
    if (m.limit != LIMIT_NONE) return nullptr;
    TAPE_RECORD* written;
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

// Rebuilds, in out (of the first read's record's length, its bytes unfilled), the record byte
// by byte from the three reads, which are all of its length; notes where all three differ. Every
// byte is voted, the last one too, and true is returned when the voted bytes fail their checksum
// rule: the same damage in all three reads outvotes nothing. The last byte is then sealed anew only
// where the rule it carries is known, a standard block's or the tape's own; any other record keeps
// its voted last byte, for it need not be a checksum at all.
bool repair_into(MERGE_STATE& m, TAPE_RECORD& out) {
    const TAPE_RECORD& a = record_at(m, 0, m.pos.at[0]);
    const TAPE_RECORD& b = record_at(m, 1, m.pos.at[1]);
    const TAPE_RECORD& c = record_at(m, 2, m.pos.at[2]);
    const CHECKSUM_RULE rule = record_rule(out.length, m.rule);
    const bool sealed = out.length == STD_RECORD_LENGTH || rule != CHECKSUM_STANDARD;
    // A sealed record's last byte is made anew, so all three differing there loses nothing.
    const uint32_t judged = sealed && out.length > 0 ? out.length - 1 : out.length;
    std::vector<uint32_t>& lost = m.work->lost_bytes;
    lost.clear();
    for (uint32_t k = 0; k < out.length; ++k) {
        const uint8_t x = a.data[k], y = b.data[k], z = c.data[k];
        if (k < judged && y != x && z != x && z != y) lost.push_back(k);
        out.data[k] = byte_majority(x, y, z);
    }
    const bool fails = !checksum_holds(out, m.rule);
    if (judged < out.length) out.data[judged] = rule_checksum(out, rule);
    return fails;
}

// Moves the output's last record to slot, in front of written records, which move up by one.
void move_last_to(MERGE_STATE& m, uint32_t slot) {
    std::vector<TAPE_RECORD>& out = m.out->records;
    if (slot + 1 >= out.size()) return;
    if (m.work->census.built) census_catch_up(m.work->census, *m.out);
    std::rotate(out.begin() + slot, out.end() - 1, out.end());
    for (WAITING_RECORD& w : m.work->waiting) {
        if (w.place != NO_SLOT && w.place > slot) ++w.place;
    }
}

// Where a lucky record just written goes: in front of the next good record its read holds,
// when a step already wrote that one while this read was still on the damaged record before
// it (a step that outvoted a noise block leaves its read one record behind).
uint32_t lucky_place(MERGE_STATE& m, int lucky) {
    const uint32_t slot = tape_count(*m.out) - 1;
    const uint32_t x = m.pos.at[lucky];
    if (x == 0 || is_good(record_at(m, lucky, x - 1).status)) return slot;
    for (uint32_t y = x + 1; y < m.reads[lucky].count && y - x <= SEARCH_SPAN; ++y) {
        const TAPE_RECORD& next = record_at(m, lucky, y);
        if (!is_good(next.status)) continue;
        for (uint32_t k = slot; k-- > 0 && slot - k <= SEARCH_SPAN;) {
            if (!records_equal(m.out->records[k], next)) continue;
            move_last_to(m, k);
            return k;
        }
        break;
    }
    return slot;
}

void take_step(MERGE_STATE& m, const CHOICE& choice) {
    const TAPE_RECORD* records[3];
    MERGE_DECISION decision{};
    decision.kind = DECISION_RECORD;
    decision.merge_case = choice.merge_case;
    decision.slot = tape_count(*m.out);
    for (int r = 0; r < 3; ++r) {
        records[r] = &record_at(m, r, m.pos.at[r]);
        decision.status[r] = records[r]->status;
        decision.held[r] = m.pos.at[r] < m.reads[r].count;
        decision.position[r] = m.pos.at[r];
    }
    const int source = choice.row ? choice.row->source : 0;
    // A repair writes every byte of the record it makes.
    TAPE_RECORD* target =
        write_out(m, *records[source], records,
                  choice.merge_case == CASE_REPAIR ? WRITE_FILLED_BY_CALLER : WRITE_RECORD);
    if (!target) return;
    if (choice.merge_case == CASE_REPAIR) {
        decision.checksum_fails = repair_into(m, *target);
        decision.word = m.work->lost_bytes.empty() ? WORD_REPAIR : WORD_LOST;
        decision.lost_bytes = &m.work->lost_bytes;
    } else {
        decision.word = choice.row ? choice.row->word : WORD_IMPOSIBLE;
    }
    if (choice.merge_case >= 5 && choice.row) decision.slot = lucky_place(m, source);
    (*m.listener)(decision);
    for (uint32_t& x : m.pos.at)
        ++x;
}

// ---- resynchronisation

// A read's next anchor after its position, or its position when it has none.
uint32_t anchor_of(const MERGE_STATE& m, int r) {
    const uint32_t own = m.pos.at[r];
    return find_anchor(*m.reads[r].index, own + 1, own);
}

// Anchored on read r: its anchor, and the first copy of it in each other read. Reads after r
// are searched from their own position, reads before it from one past.
POSITIONS candidate(const MERGE_STATE& m, int r, uint32_t anchor) {
    POSITIONS p = m.pos;
    const TAPE_RECORD& record = record_at(m, r, anchor);
    const uint64_t print = print_at(m, r, anchor);
    p.at[r] = anchor;
    for (int o = 0; o < 3; ++o) {
        if (o == r) continue;
        const uint32_t from = o > r ? m.pos.at[o] : m.pos.at[o] + 1;
        p.at[o] =
            find_equal(*m.reads[o].index, *m.reads[o].image, from, record, print, m.pos.at[o]);
    }
    return p;
}

uint32_t shl(uint32_t value, uint32_t by) {
    return value << (by & 31);
}

// The selection as it has always been made: these shift tests decide which read's anchor
// wins, and the logs depend on them, so they stay exactly as they are (shifts, not
// comparisons). A later candidate that passes replaces an earlier one.
POSITIONS select_positions(const MERGE_STATE& m) {
    // The tests look at the anchors only, so only the winner's copies need finding.
    const uint32_t anchors[3] = {anchor_of(m, 0), anchor_of(m, 1), anchor_of(m, 2)};
    const uint32_t pA = anchors[0], qB = anchors[1], rC = anchors[2];
    int chosen = -1;
    if (shl(pA, qB) != 0 && shl(pA, rC) != 0) chosen = 0;
    if (shl(qB, pA) != 0 && shl(qB, rC) != 0) chosen = 1;
    if (shl(rC, pA) != 0 && shl(rC, qB) != 0) chosen = 2;
    if (chosen >= 0) {
        const POSITIONS p = candidate(m, chosen, anchors[chosen]);
        // Taking the positions it started from, the step would repeat for ever.
        if (!(p == m.pos)) return p;
    }
    return POSITIONS{{m.pos.at[0] + 1, m.pos.at[1] + 1, m.pos.at[2] + 1}};
}

// Whether the merge goes on after a step that left the reads at p.
bool goes_on(const MERGE_STATE& m, const POSITIONS& p) {
    uint32_t left = 0;
    for (int r = 0; r < 3; ++r) {
        if (m.reads[r].count > 0 && p.at[r] < m.reads[r].count) ++left;
    }
    return left >= m.needed;
}

// Whether moving from s to n leaves a good record with one read's copy passed over, to be
// recovered now, while another read's copy lies ahead: a recovery needs both.
bool splits_copies(const MERGE_STATE& m, const POSITIONS& s, const POSITIONS& n) {
    for (int x = 0; x < 3; ++x) {
        const SPAN span = passed_over(m, x, s.at[x], n.at[x]);
        for (uint32_t at = span.from; at < span.to; ++at) {
            const TAPE_RECORD& record = record_at(m, x, at);
            if (!is_good(record.status)) continue;
            const uint64_t print = print_at(m, x, at);
            uint32_t found;
            if (find_near(m, x, n.at[x], record, print, found)) continue;
            for (int y = 0; y < 3; ++y) {
                if (y != x && find_near(m, y, n.at[y], record, print, found)) return true;
            }
        }
    }
    return false;
}

// The reads of a group move to the first good record they all hold near their positions
// (scanned in the group's last read); the others stay. False when they share none.
bool group_move(const MERGE_STATE& m, uint8_t group, POSITIONS& p) {
    p = m.pos;
    const int last = in_set(group, 2) ? 2 : in_set(group, 1) ? 1 : 0;
    const uint32_t from = m.pos.at[last];
    for (uint32_t z = from; z < m.reads[last].count && z - from < SEARCH_SPAN; ++z) {
        const TAPE_RECORD& record = record_at(m, last, z);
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

// Where the resynchronisation moves the reads: the selection's positions, unless the step
// there would write a record while copies of an earlier one are split between this run's
// recovery and what lies ahead; then the first group move that splits none.
POSITIONS resync_positions(MERGE_STATE& m) {
    const POSITIONS n = select_positions(m);
    const POSITIONS& s = m.run_from;
    if (!goes_on(m, n)) return n;
    m.ahead_known = true;
    m.ahead_at = n;
    m.ahead = choose_case(m, n);
    if (m.ahead.merge_case == CASE_RESYNC || !splits_copies(m, s, n)) return n;
    uint8_t below = READS_NONE;
    for (int r = 0; r < 3; ++r) {
        if (m.pos.at[r] < m.reads[r].count) below = static_cast<uint8_t>(below | 1u << r);
    }
    const uint8_t groups[] = {below, READS_BC, READS_AC, READS_AB};
    const size_t tried = below == READS_ABC ? 4 : 1;
    for (size_t g = 0; g < tried; ++g) {
        POSITIONS p;
        if (group_move(m, groups[g], p) && !splits_copies(m, s, p)) return p;
    }
    return n;
}

void resynchronise(MERGE_STATE& m) {
    if (!m.in_resync_run) {
        m.in_resync_run = true;
        m.run_from = m.pos;
    }
    MERGE_DECISION decision{};
    decision.kind = DECISION_SYNC;
    decision.merge_case = CASE_RESYNC;
    const POSITIONS n = resync_positions(m);
    for (int r = 0; r < 3; ++r) {
        decision.from[r] = m.pos.at[r];
        decision.position[r] = n.at[r];
        decision.held[r] = n.at[r] < m.reads[r].count;
    }
    m.pos = n;
    (*m.listener)(decision);
}

// ---- recovery

READ_VIEW view_of(const MERGE_STATE& m, int r) {
    return READ_VIEW{m.reads[r].image, m.reads[r].index, m.reads[r].count};
}

int first_holder(uint8_t holders) {
    return in_set(holders, 0) ? 0 : in_set(holders, 1) ? 1 : 2;
}

// An earlier read's copy of the record already went out: a lucky step took it while these
// reads were still on the noise before it.
bool late_copy(const MERGE_STATE& m, const RECOVERY_ITEM& pick, const TAPE_RECORD& record) {
    const TAPE_IMAGE& out = *m.out;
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

// Where another read's copies of the records around a run are looked for: its own run, and
// as far again around it as the shared records are looked for.
SEARCH_WINDOW copy_window(const MERGE_STATE& m, const RECOVERY_RUN& run, int o) {
    const uint32_t margin = 2 * SHARED_SPAN;
    const uint32_t count = m.reads[o].count;
    const uint32_t to = run.to + margin < count ? run.to + margin : count;
    return SEARCH_WINDOW{run.from > margin ? run.from - margin : 0, to};
}

// Another read holds the record near its position: that copy is still to be written.
bool copy_ahead(const MERGE_STATE& m, int h, const TAPE_RECORD& record, uint64_t print) {
    for (int o = 0; o < 3; ++o) {
        uint32_t found;
        if (o != h && find_near(m, o, m.pos.at[o], record, print, found)) return true;
    }
    return false;
}

// The slot of the first of read h's good records from x on (step -1 back, +1 on, within
// SHARED_SPAN and before position stop) that the output holds within WRITTEN_LOOK_BACK of
// place; NO_SLOT when none is.
uint32_t written_neighbour(const MERGE_STATE& m, int h, uint32_t x, int step, uint32_t place,
                           uint32_t stop) {
    const OUTPUT_CENSUS& census = m.work->census;
    if (census.prints.empty()) return NO_SLOT;
    for (uint32_t d = 1; d <= SHARED_SPAN; ++d) {
        if (step < 0 && d > x) break;
        const uint32_t y = step < 0 ? x - d : x + d;
        if (y >= m.reads[h].count || (step > 0 && y >= stop)) break;
        const TAPE_RECORD& record = m.reads[h].image->records[y];
        if (!is_good(record.status) || !census_holds(census, print_at(m, h, y))) continue;
        const uint32_t slot = find_written(*m.out, record, place, WRITTEN_LOOK_BACK);
        if (slot != NO_SLOT) return slot;
    }
    return NO_SLOT;
}

// Puts the record one read holds on the other reads' time lines; false when time leaves it
// no place on one of them. A read with no records has no time line to put it on.
bool map_one_read(const MERGE_STATE& m, RECOVERY_ITEM& one) {
    const int h = first_holder(one.holders);
    for (int o = 0; o < 3; ++o) {
        if (o == h || m.reads[o].count == 0) continue;
        one.mapped[o] = map_onto(view_of(m, h), one.position[h], view_of(m, o), one.windows[o]);
        if (!one.mapped[o].valid) return false;
    }
    return true;
}

// Whether another read, from its position on, still holds a good record that starts before
// the record one read holds: steps write it later, and it must come first.
bool others_hold_earlier(const MERGE_STATE& m, const RECOVERY_ITEM& one) {
    const int h = first_holder(one.holders);
    for (int o = 0; o < 3; ++o) {
        if (o == h || !one.mapped[o].valid) continue;
        const READ_VIEW read = view_of(m, o);
        for (uint32_t q = m.pos.at[o]; q < read.count && q - m.pos.at[o] < SEARCH_SPAN; ++q) {
            if (!starts_before(read, q, one.mapped[o])) break;
            if (is_good(read.image->records[q].status)) return true;
        }
    }
    return false;
}

// Takes up read h's record at x, a good record no other read's run holds, where the rules
// let it be placed: a standard record, or one of another length that is the length of a
// tape's records (which noise is not), that the output does not hold and no other read holds
// just ahead, and that time puts in order on the other reads (their copies looked for in
// windows). One whose length is not yet known for the tape's, or that the other reads hold
// records before, waits for the end of the merge; at the end nothing more is to come.
void consider_one_read(MERGE_STATE& m, int h, uint32_t x, const SEARCH_WINDOW windows[3],
                       bool final) {
    const TAPE_RECORD& record = m.reads[h].image->records[x];
    const bool standard = record.status == REC_STD_OK;
    if (!standard && !(record.status == REC_UNK_OK && record.length >= ONE_READ_MIN_LENGTH)) {
        return;
    }
    OUTPUT_CENSUS& census = m.work->census;
    std::vector<WAITING_RECORD>& waiting = m.work->waiting;
    census_catch_up(census, *m.out);
    const bool known =
        standard || census_step_records(census, record.length) >= ONE_READ_LENGTH_PEERS;
    if (!known && (final || waiting.size() >= MAX_WAITING)) return;
    const uint64_t print = print_at(m, h, x);
    if (census_holds(census, print) || copy_ahead(m, h, record, print)) return;
    RECOVERY_ITEM one{};
    one.holders = static_cast<uint8_t>(1u << h);
    one.position[h] = x;
    one.one_read = true;
    for (int o = 0; o < 3; ++o)
        one.windows[o] = windows[o];
    if (known && !map_one_read(m, one)) return;
    if (known && (final || !others_hold_earlier(m, one))) {
        m.work->items.push_back(one);
        return;
    }
    if (waiting.size() >= MAX_WAITING) return;
    WAITING_RECORD w{static_cast<uint8_t>(h), x, NO_SLOT, {}};
    for (int o = 0; o < 3; ++o)
        w.windows[o] = windows[o];
    waiting.push_back(w);
}

// Adds to the recovery's items the good records that only one read's run holds, where the
// rules place them.
void add_one_read(MERGE_STATE& m, const RECOVERY_RUN runs[3], bool final) {
    const RECOVERY_WORKSPACE& work = m.work->recovery;
    SEARCH_WINDOW windows[3];
    for (int o = 0; o < 3; ++o)
        windows[o] = copy_window(m, runs[o], o);
    for (int h = 0; h < 3; ++h) {
        for (uint32_t i = 0; i < work.size[h]; ++i) {
            if (!work.shared[h][i]) consider_one_read(m, h, work.first[h] + i, windows, final);
        }
    }
}

// Writes a recovered record at slot (the output's count, or in front of a written record,
// which with every record after it moves up by one).
bool write_recovered(MERGE_STATE& m, const RECOVERY_ITEM& item, uint32_t slot) {
    MERGE_DECISION decision{};
    decision.kind = DECISION_RECORD;
    decision.merge_case = CASE_RECOVERED;
    decision.word = WORD_RECOVERED;
    decision.slot = slot;
    decision.one_read = item.one_read;
    const TAPE_RECORD* holders[3] = {nullptr, nullptr, nullptr};
    for (int r = 0; r < 3; ++r) {
        if (!in_set(item.holders, r)) continue;
        holders[r] = &m.reads[r].image->records[item.position[r]];
        decision.status[r] = holders[r]->status;
        decision.held[r] = true;
        decision.position[r] = item.position[r];
    }
    const int first = first_holder(item.holders);
    OUTPUT_CENSUS& census = m.work->census;
    if (census.built) census_catch_up(census, *m.out);
    if (!write_out(m, *holders[first], holders)) return false;
    census_add_recovered(census, *holders[first], print_at(m, first, item.position[first]));
    move_last_to(m, slot);
    (*m.listener)(decision);
    return true;
}

// Orders the recovery's items and writes them. Picks keep their order at the end of the
// output; a record one read holds goes after the records its read holds before it and before
// those its read holds after it, written already or not, and among the others by time.
void write_items(MERGE_STATE& m) {
    const std::vector<RECOVERY_ITEM>& items = m.work->items;
    std::vector<ORDER_ENTRY>& order = m.work->order;
    order.clear();
    const uint32_t count = tape_count(*m.out);
    bool any_one = false;
    for (const RECOVERY_ITEM& item : items)
        any_one = any_one || item.one_read;
    const uint32_t first_slot = any_one && count > WRITTEN_LOOK_BACK ? count - WRITTEN_LOOK_BACK
                                : any_one                            ? 0
                                                                     : count;
    for (uint32_t slot = first_slot; slot < count; ++slot)
        order.push_back(ORDER_ENTRY{slot, NO_SLOT});
    for (uint32_t k = 0; k < items.size(); ++k) {
        if (!items[k].one_read) order.push_back(ORDER_ENTRY{NO_SLOT, k});
    }
    const READ_VIEW views[3] = {view_of(m, 0), view_of(m, 1), view_of(m, 2)};
    const ORDER_CONTEXT context = {views, m.out, &items};
    for (uint32_t k = 0; k < items.size(); ++k) {
        const RECOVERY_ITEM& one = items[k];
        if (!one.one_read) continue;
        const int h = first_holder(one.holders);
        const uint32_t x = one.position[h];
        uint32_t stop = m.reads[h].count;
        for (const RECOVERY_ITEM& item : items) {
            if (item.one_read || !in_set(item.holders, h) || item.position[h] <= x) continue;
            stop = item.position[h];
            break;
        }
        const uint32_t before = written_neighbour(m, h, x, -1, count, stop);
        const uint32_t after = written_neighbour(m, h, x, +1, count, stop);
        size_t from = 0, to = order.size();
        for (size_t j = 0; j < order.size(); ++j) {
            const ORDER_ENTRY& e = order[j];
            bool earlier = false, later = false;
            if (e.item == NO_SLOT) {
                earlier = e.slot == before;
                later = e.slot == after;
            } else if (in_set(items[e.item].holders, h)) {
                earlier = items[e.item].position[h] < x;
                later = !earlier;
            }
            if (later && j < to) to = j;
            if (earlier) from = j + 1;
        }
        if (from > to) from = to;
        const size_t at = place_by_time(context, order, from, to, one);
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), ORDER_ENTRY{NO_SLOT, k});
    }
    uint32_t slot = first_slot;
    for (const ORDER_ENTRY& e : order) {
        if (m.limit != LIMIT_NONE) return;
        if (e.item == NO_SLOT) {
            ++slot;
            continue;
        }
        const RECOVERY_ITEM& item = items[e.item];
        const int first = first_holder(item.holders);
        const TAPE_RECORD& record = m.reads[first].image->records[item.position[first]];
        if (!item.one_read && late_copy(m, item, record)) continue;
        if (!write_recovered(m, item, slot)) return;
        ++slot;
    }
}

// The records put off since the last recovery wait at the output's count.
void keep_places(MERGE_STATE& m) {
    for (WAITING_RECORD& w : m.work->waiting) {
        if (w.place == NO_SLOT) w.place = tape_count(*m.out);
    }
}

// Writes the good records the run passed over that two reads hold, and those only one read
// holds where the rules place them; at the end of the merge each run reaches the end of its
// read, so a tail that one read still holds is paired or placed too.
void recover_passed_over(MERGE_STATE& m, bool to_the_end) {
    m.in_resync_run = false;
    RECOVERY_RUN runs[3];
    for (int r = 0; r < 3; ++r) {
        const MERGE_READ& read = m.reads[r];
        const uint32_t pos = m.pos.at[r];
        const uint32_t to = to_the_end || pos > read.count ? read.count : pos;
        const uint32_t from = m.run_from.at[r] < to ? m.run_from.at[r] : to;
        runs[r] = RECOVERY_RUN{read.image, read.index, from, to};
    }
    RECOVERY_WORKSPACE& work = m.work->recovery;
    const uint32_t picks = find_recovery(runs, work);
    std::vector<RECOVERY_ITEM>& items = m.work->items;
    items.clear();
    for (uint32_t p = 0; p < picks; ++p) {
        const RECOVERY_PICK& pick = work.picks[p];
        RECOVERY_ITEM item{};
        item.holders = pick.holders;
        for (int r = 0; r < 3; ++r)
            item.position[r] = pick.position[r];
        items.push_back(item);
    }
    add_one_read(m, runs, to_the_end);
    write_items(m);
    keep_places(m);
}

// After a step that wrote one record over a good record of another kind that a read held
// (a standard block outvoted by records of another length, or the other way round): that
// record is held by one read only, and is placed by the same rules.
void place_outvoted(MERGE_STATE& m, const CHOICE& choice, const POSITIONS& at) {
    if (!choice.row || choice.merge_case < 2) return;
    const int source = choice.row->source;
    const TAPE_RECORD& written = record_at(m, source, at.at[source]);
    m.work->items.clear();
    for (int h = 0; h < 3; ++h) {
        const uint32_t x = at.at[h];
        if (h == source || x >= m.reads[h].count) continue;
        const TAPE_RECORD& record = record_at(m, h, x);
        if (!is_good(record.status) || records_equal(record, written)) continue;
        SEARCH_WINDOW windows[3];
        for (int o = 0; o < 3; ++o) {
            const RECOVERY_RUN around = {m.reads[o].image, m.reads[o].index, at.at[o], at.at[o]};
            windows[o] = copy_window(m, around, o);
        }
        consider_one_read(m, h, x, windows, false);
    }
    if (!m.work->items.empty()) write_items(m);
    keep_places(m);
}

// At the end of the merge: the records that waited, where the rules now hold, each between
// the written records its read holds around it near the place it was put off at, among the
// others by time.
void place_waiting(MERGE_STATE& m) {
    std::vector<WAITING_RECORD> waiting;
    waiting.swap(m.work->waiting);
    if (waiting.empty()) return;
    OUTPUT_CENSUS& census = m.work->census;
    census_catch_up(census, *m.out);
    std::stable_sort(
        waiting.begin(), waiting.end(),
        [](const WAITING_RECORD& x, const WAITING_RECORD& y) { return x.place < y.place; });
    const READ_VIEW views[3] = {view_of(m, 0), view_of(m, 1), view_of(m, 2)};
    const ORDER_CONTEXT context = {views, m.out, &m.work->items};
    std::vector<ORDER_ENTRY>& order = m.work->order;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (m.limit != LIMIT_NONE) return;
        const WAITING_RECORD& w = waiting[i];
        const TAPE_RECORD& record = m.reads[w.read].image->records[w.position];
        const bool standard = record.status == REC_STD_OK;
        if ((!standard && census_step_records(census, record.length) < ONE_READ_LENGTH_PEERS) ||
            census_holds(census, print_at(m, w.read, w.position))) {
            continue;
        }
        RECOVERY_ITEM one{};
        one.holders = static_cast<uint8_t>(1u << w.read);
        one.position[w.read] = w.position;
        one.one_read = true;
        for (int o = 0; o < 3; ++o)
            one.windows[o] = w.windows[o];
        if (!map_one_read(m, one)) continue;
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
        order.clear();
        for (uint32_t slot = from; slot < to; ++slot)
            order.push_back(ORDER_ENTRY{slot, NO_SLOT});
        const uint32_t slot =
            from + static_cast<uint32_t>(place_by_time(context, order, 0, order.size(), one));
        if (!write_recovered(m, one, slot)) return;
        for (size_t j = i + 1; j < waiting.size(); ++j) {
            if (waiting[j].place > slot) ++waiting[j].place;
        }
    }
}

}  // namespace

const char* merge_word_text(MERGE_WORD word) {
    switch (word) {
        case WORD_PERFECT:
            return "perfect";
        case WORD_GOOD:
            return "good";
        case WORD_LUCKY1:
            return "lucky1";
        case WORD_LUCKY2:
            return "lucky2";
        case WORD_LUCKY3:
            return "lucky3";
        case WORD_REPAIR:
            return "repair";
        case WORD_LOST:
            return "lost";
        case WORD_IMPOSIBLE:
            return "imposible";
        case WORD_RECOVERED:
            return "recovered";
        case WORD_READ:
            return "read";
    }
    return "";
}

uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z) {
    return static_cast<uint8_t>((x & y) | (y & z) | (x & z));
}

MERGE_RESULT merge_tapes(const TAPE_IMAGE& A, const TAPE_IMAGE& B, const TAPE_IMAGE& C,
                         TAPE_IMAGE& O, MERGE_WORKSPACE& work, const MERGE_LISTENER& listener,
                         CHECKSUM_RULE rule, OUTPUT_BYTES bytes) {
    uint32_t n = 0;
    while (n < MAX_NAME && A.name[n] != '\0') {
        O.name[n] = A.name[n];
        ++n;
    }
    O.name[n] = '\0';

    MERGE_STATE m{};
    const TAPE_IMAGE* images[3] = {&A, &B, &C};
    uint32_t with_records = 0;
    uint32_t longest = 0;
    for (int r = 0; r < 3; ++r) {
        build_read_index(*images[r], work.reads[r]);
        m.reads[r] = MERGE_READ{images[r], &work.reads[r], work.reads[r].count};
        if (m.reads[r].count > 0) ++with_records;
        if (m.reads[r].count > longest) longest = m.reads[r].count;
    }
    // The output holds about as many records as the longest read: room for them at once, so
    // that the table is not copied, old and new side by side, while it grows.
    O.records.reserve(longest);
    m.out = &O;
    m.rule = rule;
    m.bytes = bytes;
    m.work = &work;
    m.listener = &listener;
    m.cleared_print = record_fingerprint(CLEARED_RECORD);
    // With three reads the merge goes on while two still have records, so a read cut short
    // does not cut off the tail the other two hold.
    m.needed = with_records < 2 ? with_records : 2;

    bool ended_on_resync = false;
    while (m.needed > 0 && m.limit == LIMIT_NONE) {
        const CHOICE choice = choose_step(m);
        ended_on_resync = choice.merge_case == CASE_RESYNC;
        if (ended_on_resync) {
            resynchronise(m);
        } else {
            if (m.in_resync_run) {
                recover_passed_over(m, false);
                if (m.limit != LIMIT_NONE) break;
            }
            const POSITIONS at = m.pos;
            take_step(m, choice);
            if (m.limit != LIMIT_NONE) break;
            place_outvoted(m, choice, at);
            if (m.limit != LIMIT_NONE) break;
        }
        if (!goes_on(m, m.pos)) break;
    }
    if (m.limit == LIMIT_NONE) {
        // Ended on a step, the records left in the reads after it are one more run.
        if (!ended_on_resync) m.run_from = m.pos;
        recover_passed_over(m, true);
    }
    if (m.limit == LIMIT_NONE) place_waiting(m);
    O.baud = O.records.empty() ? DEFAULT_BAUD : O.records.front().baud;
    return MERGE_RESULT{m.limit};
}
