#include "analysis/merge.h"

namespace {

constexpr uint8_t GOOD_STATUSES[] = {REC_STD_OK, REC_UNK_OK};

struct MERGE_READ {
    const TAPE_IMAGE* image;
    const READ_INDEX* index;
    uint32_t count;
    uint32_t pos;
};

struct MERGE_STATE {
    MERGE_READ reads[3];
    TAPE_IMAGE* out;
    MERGE_WORKSPACE* work;
    std::ostream* log;
    uint64_t cleared_print;
    bool full;  // a record did not fit the output: the merge ends
    IMAGE_LIMIT limit;
    bool in_resync_run;
    uint32_t run_from[3];
};

const TAPE_RECORD& record_at(const MERGE_READ& read, uint32_t x) {
    return x < read.count ? read.image->records[x] : CLEARED_RECORD;
}

uint64_t print_at(const MERGE_STATE& m, const MERGE_READ& read, uint32_t x) {
    return x < read.count ? read.index->fingerprint[x] : m.cleared_print;
}

bool same_at(const MERGE_STATE& m, int r1, int r2) {
    const MERGE_READ& x = m.reads[r1];
    const MERGE_READ& y = m.reads[r2];
    return print_at(m, x, x.pos) == print_at(m, y, y.pos) &&
           records_equal(record_at(x, x.pos), record_at(y, y.pos));
}

enum STEP_KIND { STEP_COPY, STEP_REPAIR, STEP_RESYNC };

struct STEP {
    STEP_KIND kind;
    int source;  // read copied from
    const char* word;
};

// The cases in their order; the first that holds decides.
STEP choose_step(const MERGE_STATE& m) {
    const uint8_t sa = record_at(m.reads[0], m.reads[0].pos).status;
    const uint8_t sb = record_at(m.reads[1], m.reads[1].pos).status;
    const uint8_t sc = record_at(m.reads[2], m.reads[2].pos).status;
    for (uint8_t g : GOOD_STATUSES) {
        if (sa == g && sb == g && sc == g && same_at(m, 0, 1) && same_at(m, 1, 2)) {
            return {STEP_COPY, 0, "perfect"};
        }
    }
    for (uint8_t g : GOOD_STATUSES) {
        if (sa != g && sb == g && sc == g && same_at(m, 1, 2)) return {STEP_COPY, 1, "good"};
    }
    for (uint8_t g : GOOD_STATUSES) {
        if (sb != g && sa == g && sc == g && same_at(m, 0, 2)) return {STEP_COPY, 0, "good"};
    }
    for (uint8_t g : GOOD_STATUSES) {
        if (sc != g && sa == g && sb == g && same_at(m, 0, 1)) return {STEP_COPY, 0, "good"};
    }
    for (uint8_t g : GOOD_STATUSES) {
        if (sa == g && sb != g && sc != g) return {STEP_COPY, 0, "lucky1"};
    }
    for (uint8_t g : GOOD_STATUSES) {
        if (sb == g && sa != g && sc != g) return {STEP_COPY, 1, "lucky2"};
    }
    for (uint8_t g : GOOD_STATUSES) {
        if (sc == g && sa != g && sb != g) return {STEP_COPY, 2, "lucky3"};
    }
    const uint32_t la = record_at(m.reads[0], m.reads[0].pos).length;
    const uint32_t lb = record_at(m.reads[1], m.reads[1].pos).length;
    const uint32_t lc = record_at(m.reads[2], m.reads[2].pos).length;
    const bool all_bad_std = sa == REC_STD_BAD && sb == REC_STD_BAD && sc == REC_STD_BAD;
    const bool all_bad_unk = sa == REC_UNK_BAD && sb == REC_UNK_BAD && sc == REC_UNK_BAD;
    if (all_bad_std || (all_bad_unk && la == lb && lb == lc)) return {STEP_REPAIR, 0, nullptr};
    if (all_bad_unk) return {STEP_COPY, 0, "imposible"};
    return {STEP_RESYNC, 0, nullptr};
}

void log_statuses(const MERGE_STATE& m, uint32_t slot, const char* word) {
    log_merge_step(*m.log, slot, record_at(m.reads[0], m.reads[0].pos).status,
                   record_at(m.reads[1], m.reads[1].pos).status,
                   record_at(m.reads[2], m.reads[2].pos).status, word);
}

// Rebuilds, in out (a copy of the first read's record), the record byte by byte from the
// three reads, which are all of its length; returns its word.
const char* repair_into(const MERGE_STATE& m, TAPE_RECORD& out) {
    const TAPE_RECORD& a = record_at(m.reads[0], m.reads[0].pos);
    const TAPE_RECORD& b = record_at(m.reads[1], m.reads[1].pos);
    const TAPE_RECORD& c = record_at(m.reads[2], m.reads[2].pos);
    bool lost = false;
    for (uint32_t k = 0; k + 1 < a.length; ++k) {
        const uint8_t x = a.data[k], y = b.data[k], z = c.data[k];
        if (y != x && z != x && z != y) lost = true;
        out.data[k] = byte_majority(x, y, z);
    }
    if (out.length > 0) out.data[out.length - 1] = record_checksum(out);
    return lost ? "lost" : "repair";
}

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

// Appends a copy of the record; false, and the merge ends, when the output has no room for it.
TAPE_RECORD* write_out(MERGE_STATE& m, const TAPE_RECORD& record,
                       const TAPE_RECORD* const step[3]) {
    const uint32_t baud = rate_of(*m.out, record, step);
    TAPE_RECORD* written = tape_copy_record(*m.out, record);
    if (!written) {
        m.full = true;
        m.limit = tape_count(*m.out) < MAX_RECORDS ? LIMIT_DATA : LIMIT_RECORDS;
        return nullptr;
    }
    written->baud = baud;
    return written;
}

void take_step(MERGE_STATE& m, const STEP& step) {
    TAPE_IMAGE& out = *m.out;
    const uint32_t slot = tape_count(out);
    const TAPE_RECORD* records[3];
    for (int r = 0; r < 3; ++r)
        records[r] = &record_at(m.reads[r], m.reads[r].pos);
    const int source = step.kind == STEP_REPAIR ? 0 : step.source;
    TAPE_RECORD* target = write_out(m, *records[source], records);
    if (!target) return;
    const char* word = step.word;
    if (step.kind == STEP_REPAIR) word = repair_into(m, *target);
    log_statuses(m, slot, word);
    for (MERGE_READ& read : m.reads)
        ++read.pos;
}

uint32_t shl(uint32_t value, uint32_t by) {
    return value << (by & 31);
}

void resynchronise(MERGE_STATE& m) {
    MERGE_READ& A = m.reads[0];
    MERGE_READ& B = m.reads[1];
    MERGE_READ& C = m.reads[2];
    const TAPE_IMAGE& a_image = *A.image;
    const TAPE_IMAGE& b_image = *B.image;
    const TAPE_IMAGE& c_image = *C.image;
    const uint32_t a = A.pos, b = B.pos, c = C.pos;

    const uint32_t pA = find_full_length(*A.index, a + 1, a);
    const TAPE_RECORD& anchor_a = record_at(A, pA);
    const uint64_t print_a = print_at(m, A, pA);
    const uint32_t cand1[3] = {pA, find_equal(*B.index, b_image, b, anchor_a, print_a, b),
                               find_equal(*C.index, c_image, c, anchor_a, print_a, c)};

    const uint32_t qB = find_full_length(*B.index, b + 1, b);
    const TAPE_RECORD& anchor_b = record_at(B, qB);
    const uint64_t print_b = print_at(m, B, qB);
    const uint32_t cand2[3] = {find_equal(*A.index, a_image, a + 1, anchor_b, print_b, a), qB,
                               find_equal(*C.index, c_image, c, anchor_b, print_b, c)};

    const uint32_t rC = find_full_length(*C.index, c + 1, c);
    const TAPE_RECORD& anchor_c = record_at(C, rC);
    const uint64_t print_c = print_at(m, C, rC);
    const uint32_t cand3[3] = {find_equal(*A.index, a_image, a + 1, anchor_c, print_c, a),
                               find_equal(*B.index, b_image, b + 1, anchor_c, print_c, b), rC};

    const uint32_t* chosen = nullptr;
    if (shl(pA, qB) != 0 && shl(pA, rC) != 0) chosen = cand1;
    if (shl(qB, pA) != 0 && shl(qB, rC) != 0) chosen = cand2;
    if (shl(rC, pA) != 0 && shl(rC, qB) != 0) chosen = cand3;
    // Taking the positions it started from, the step would repeat for ever.
    if (chosen && chosen[0] == a && chosen[1] == b && chosen[2] == c) chosen = nullptr;
    if (chosen) {
        A.pos = chosen[0], B.pos = chosen[1], C.pos = chosen[2];
    } else {
        A.pos = a + 1, B.pos = b + 1, C.pos = c + 1;
    }
    *m.log << "Synchronize " << A.pos << " " << B.pos << " " << C.pos << std::endl;
}

// An earlier read's copy of the record already went out: a lucky step took it while these
// reads were still on the noise before it.
bool late_copy(const MERGE_STATE& m, const RECOVERY_PICK& pick, const TAPE_RECORD& record) {
    const TAPE_IMAGE& out = *m.out;
    if (out.records.empty() || !records_equal(record, out.records.back())) return false;
    for (int r = 0; r < 3; ++r) {
        if (!(pick.holders & (1u << r))) continue;
        const MERGE_READ& read = m.reads[r];
        const uint32_t x = pick.position[r];
        if (x >= 1 && x - 1 < read.count && records_equal(read.image->records[x - 1], record)) {
            return false;
        }
    }
    return true;
}

void recover_passed_over(MERGE_STATE& m) {
    m.in_resync_run = false;
    RECOVERY_RUN runs[3];
    for (int r = 0; r < 3; ++r) {
        const MERGE_READ& read = m.reads[r];
        const uint32_t to = read.pos < read.count ? read.pos : read.count;
        const uint32_t from = m.run_from[r] < to ? m.run_from[r] : to;
        runs[r] = RECOVERY_RUN{read.image, read.index, from, to};
    }
    RECOVERY_WORKSPACE& work = m.work->recovery;
    const uint32_t picks = find_recovery(runs, work);
    for (uint32_t p = 0; p < picks && !m.full; ++p) {
        const RECOVERY_PICK& pick = work.picks[p];
        const int first = (pick.holders & 1) ? 0 : (pick.holders & 2) ? 1 : 2;
        const TAPE_RECORD& record = m.reads[first].image->records[pick.position[first]];
        if (late_copy(m, pick, record)) continue;
        uint8_t status[3] = {0, 0, 0};
        const TAPE_RECORD* holders[3] = {nullptr, nullptr, nullptr};
        for (int r = 0; r < 3; ++r) {
            if (pick.holders & (1u << r)) {
                holders[r] = &m.reads[r].image->records[pick.position[r]];
                status[r] = holders[r]->status;
            }
        }
        const uint32_t slot = tape_count(*m.out);
        if (!write_out(m, record, holders)) break;
        log_merge_step(*m.log, slot, status[0], status[1], status[2], "recovered");
    }
}

}  // namespace

uint8_t byte_majority(uint8_t x, uint8_t y, uint8_t z) {
    return static_cast<uint8_t>((x & y) | (y & z) | (x & z));
}

void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word) {
    log << "Record:" << iO << " Status:" << unsigned{sa} << unsigned{sb} << unsigned{sc}
        << " Out:" << word << std::endl;
}

MERGE_RESULT merge_tapes(const TAPE_IMAGE& A, const TAPE_IMAGE& B, const TAPE_IMAGE& C,
                         TAPE_IMAGE& O, MERGE_WORKSPACE& work, std::ostream& log) {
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
        m.reads[r] = MERGE_READ{images[r], &work.reads[r], work.reads[r].count, 0};
        if (m.reads[r].count > 0) ++with_records;
    }
    m.out = &O;
    m.work = &work;
    m.log = &log;
    m.cleared_print = record_fingerprint(CLEARED_RECORD);
    // With three reads the merge goes on while two still have records, so a read cut short
    // does not cut off the tail the other two hold.
    const uint32_t needed = with_records < 2 ? with_records : 2;

    while (needed > 0 && !m.full) {
        const STEP step = choose_step(m);
        if (step.kind == STEP_RESYNC) {
            if (!m.in_resync_run) {
                m.in_resync_run = true;
                for (int r = 0; r < 3; ++r)
                    m.run_from[r] = m.reads[r].pos;
            }
            resynchronise(m);
        } else {
            if (m.in_resync_run) {
                recover_passed_over(m);
                if (m.full) break;
            }
            take_step(m, step);
            if (m.full) break;
        }
        uint32_t left = 0;
        for (const MERGE_READ& read : m.reads) {
            if (read.count > 0 && read.pos < read.count) ++left;
        }
        if (left < needed) break;
    }
    if (m.in_resync_run && !m.full) recover_passed_over(m);
    O.baud = O.records.empty() ? DEFAULT_BAUD : O.records.front().baud;
    log << std::endl;
    return MERGE_RESULT{m.full ? m.limit : LIMIT_NONE};
}
