// The merge walks the three reads one position at a time. At each position the cases below are
// tried in their order; the first that holds writes a record and moves every read on by one.
// When none holds, the reads have drifted apart: a resynchronisation moves them on to a record
// they share, writing nothing, and the good records such a run of resynchronisations passed
// over are recovered when it ends. Every search ahead or behind is bounded by SEARCH_SPAN
// records, so the merge stays linear in the tape's length.
#include "analysis/merge.h"

namespace {

constexpr uint8_t GOOD_STATUSES[] = {REC_STD_OK, REC_UNK_OK};
constexpr uint32_t SEARCH_SPAN = 32;

bool is_good(uint8_t status) {
    return status == REC_STD_OK || status == REC_UNK_OK;
}

bool is_damaged(uint8_t status) {
    return status == REC_NONE || status == REC_STD_NOT_FULL || status == REC_UNK_BAD;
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
    uint8_t status[3];
    uint8_t at_g[2] = {READS_NONE, READS_NONE};
    uint8_t damaged = READS_NONE;
    for (int r = 0; r < 3; ++r) {
        status[r] = record_at(m, r, p.at[r]).status;
        const uint8_t bit = static_cast<uint8_t>(1u << r);
        if (status[r] == GOOD_STATUSES[0]) at_g[0] |= bit;
        if (status[r] == GOOD_STATUSES[1]) at_g[1] |= bit;
        if (is_damaged(status[r])) damaged |= bit;
    }
    for (const CASE_ROW& row : CASES) {
        if ((at_g[0] | at_g[1]) == READS_NONE) break;  // no read good: no row can hold
        for (int g = 0; g < 2; ++g) {
            if (at_g[g] == row.good && row_holds(m, p, row, GOOD_STATUSES[g], at_g[g], damaged)) {
                return CHOICE{row.number, &row};
            }
        }
    }
    const uint32_t la = record_at(m, 0, p.at[0]).length;
    const uint32_t lb = record_at(m, 1, p.at[1]).length;
    const uint32_t lc = record_at(m, 2, p.at[2]).length;
    const bool all_bad_std =
        status[0] == REC_STD_BAD && status[1] == REC_STD_BAD && status[2] == REC_STD_BAD;
    const bool all_bad_unk =
        status[0] == REC_UNK_BAD && status[1] == REC_UNK_BAD && status[2] == REC_UNK_BAD;
    if (all_bad_std || (all_bad_unk && la == lb && lb == lc)) return CHOICE{CASE_REPAIR, nullptr};
    if (all_bad_unk) return CHOICE{CASE_IMPOSIBLE, nullptr};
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

// Appends a copy of the record; null, and the merge ends, when the output has no room for it.
TAPE_RECORD* write_out(MERGE_STATE& m, const TAPE_RECORD& record,
                       const TAPE_RECORD* const step[3]) {
    const uint32_t baud = rate_of(*m.out, record, step);
    m.limit = tape_limit(*m.out, record.length);
    if (m.limit != LIMIT_NONE) return nullptr;
    TAPE_RECORD* written = tape_copy_record(*m.out, record);
    written->baud = baud;
    return written;
}

// Rebuilds, in out (a copy of the first read's record), the record byte by byte from the
// three reads, which are all of its length; notes where all three differ.
void repair_into(MERGE_STATE& m, TAPE_RECORD& out) {
    const TAPE_RECORD& a = record_at(m, 0, m.pos.at[0]);
    const TAPE_RECORD& b = record_at(m, 1, m.pos.at[1]);
    const TAPE_RECORD& c = record_at(m, 2, m.pos.at[2]);
    std::vector<uint32_t>& lost = m.work->lost_bytes;
    lost.clear();
    for (uint32_t k = 0; k + 1 < a.length; ++k) {
        const uint8_t x = a.data[k], y = b.data[k], z = c.data[k];
        if (y != x && z != x && z != y) lost.push_back(k);
        out.data[k] = byte_majority(x, y, z);
    }
    if (out.length > 0) out.data[out.length - 1] = record_checksum(out);
    // Its bytes are the vote's: the first read's framing does not speak for them.
    out.framing_errors = 0;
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
    TAPE_RECORD* target = write_out(m, *records[source], records);
    if (!target) return;
    if (choice.merge_case == CASE_REPAIR) {
        repair_into(m, *target);
        decision.word = m.work->lost_bytes.empty() ? WORD_REPAIR : WORD_LOST;
        decision.lost_bytes = &m.work->lost_bytes;
    } else {
        decision.word = choice.row ? choice.row->word : WORD_IMPOSIBLE;
    }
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

// An earlier read's copy of the record already went out: a lucky step took it while these
// reads were still on the noise before it.
bool late_copy(const MERGE_STATE& m, const RECOVERY_PICK& pick, const TAPE_RECORD& record) {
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

// Writes the good records the run passed over that two reads hold; at the end of the merge
// each run reaches the end of its read, so a tail that one read still holds is paired too.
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
    for (uint32_t p = 0; p < picks && m.limit == LIMIT_NONE; ++p) {
        const RECOVERY_PICK& pick = work.picks[p];
        const int first = in_set(pick.holders, 0) ? 0 : in_set(pick.holders, 1) ? 1 : 2;
        const TAPE_RECORD& record = m.reads[first].image->records[pick.position[first]];
        if (late_copy(m, pick, record)) continue;
        MERGE_DECISION decision{};
        decision.kind = DECISION_RECORD;
        decision.merge_case = CASE_RECOVERED;
        decision.word = WORD_RECOVERED;
        decision.slot = tape_count(*m.out);
        const TAPE_RECORD* holders[3] = {nullptr, nullptr, nullptr};
        for (int r = 0; r < 3; ++r) {
            if (!in_set(pick.holders, r)) continue;
            holders[r] = &m.reads[r].image->records[pick.position[r]];
            decision.status[r] = holders[r]->status;
            decision.held[r] = true;
            decision.position[r] = pick.position[r];
        }
        if (!write_out(m, record, holders)) break;
        (*m.listener)(decision);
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
    }
    return "";
}

uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z) {
    return static_cast<uint8_t>((x & y) | (y & z) | (x & z));
}

MERGE_RESULT merge_tapes(const TAPE_IMAGE& A, const TAPE_IMAGE& B, const TAPE_IMAGE& C,
                         TAPE_IMAGE& O, MERGE_WORKSPACE& work, const MERGE_LISTENER& listener) {
    uint32_t n = 0;
    while (n < MAX_NAME && A.name[n] != '\0') {
        O.name[n] = A.name[n];
        ++n;
    }
    O.name[n] = '\0';

    MERGE_STATE m{};
    const TAPE_IMAGE* images[3] = {&A, &B, &C};
    uint32_t with_records = 0;
    for (int r = 0; r < 3; ++r) {
        build_read_index(*images[r], work.reads[r]);
        m.reads[r] = MERGE_READ{images[r], &work.reads[r], work.reads[r].count};
        if (m.reads[r].count > 0) ++with_records;
    }
    m.out = &O;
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
            take_step(m, choice);
            if (m.limit != LIMIT_NONE) break;
        }
        if (!goes_on(m, m.pos)) break;
    }
    if (m.in_resync_run && m.limit == LIMIT_NONE) recover_passed_over(m, ended_on_resync);
    O.baud = O.records.empty() ? DEFAULT_BAUD : O.records.front().baud;
    return MERGE_RESULT{m.limit};
}
