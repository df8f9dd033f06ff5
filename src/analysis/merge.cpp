#include "analysis/merge.h"

namespace {

// What an exhausted read offers at every position.
const CAS_RECORD CLEARED_RECORD{};

constexpr uint8_t GOOD_STATUSES[] = {REC_STD_OK, REC_UNK_OK};

struct MERGE_READ {
    const CAS_FILE* image;
    const READ_INDEX* index;
    uint32_t count;
    uint32_t pos;
};

struct MERGE_STATE {
    MERGE_READ reads[3];
    CAS_FILE* out;
    MERGE_WORKSPACE* work;
    std::ostream* log;
    uint64_t cleared_print;
    bool in_resync_run;
    uint32_t run_from[3];
};

const CAS_RECORD& record_at(const MERGE_READ& read, uint32_t x) {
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

// Rebuilds the record byte by byte from the three reads; returns its word.
const char* repair_into(const MERGE_STATE& m, CAS_RECORD& out) {
    const CAS_RECORD& a = record_at(m.reads[0], m.reads[0].pos);
    const CAS_RECORD& b = record_at(m.reads[1], m.reads[1].pos);
    const CAS_RECORD& c = record_at(m.reads[2], m.reads[2].pos);
    out = a;
    bool lost = false;
    for (uint32_t k = 0; k + 1 < a.length && k < MAX_RECORD_DATA; ++k) {
        const uint8_t x = a.data[k], y = b.data[k], z = c.data[k];
        if (y != x && z != x && z != y) lost = true;
        out.data[k] = byte_majority(x, y, z);
    }
    if (out.length > 0 && out.length <= MAX_RECORD_DATA) {
        out.data[out.length - 1] = record_checksum(out);
    }
    return lost ? "lost" : "repair";
}

void take_step(MERGE_STATE& m, const STEP& step) {
    CAS_FILE& out = *m.out;
    const uint32_t slot = out.count;
    CAS_RECORD& target = out.records[slot];
    const char* word = step.word;
    if (step.kind == STEP_REPAIR) {
        word = repair_into(m, target);
    } else {
        const MERGE_READ& source = m.reads[step.source];
        target = record_at(source, source.pos);
    }
    ++out.count;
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
    const CAS_FILE& a_image = *A.image;
    const CAS_FILE& b_image = *B.image;
    const CAS_FILE& c_image = *C.image;
    const uint32_t a = A.pos, b = B.pos, c = C.pos;

    const uint32_t pA = find_full_length(*A.index, a + 1, a);
    const CAS_RECORD& anchor_a = record_at(A, pA);
    const uint64_t print_a = print_at(m, A, pA);
    const uint32_t cand1[3] = {pA, find_equal(*B.index, b_image, b, anchor_a, print_a, b),
                               find_equal(*C.index, c_image, c, anchor_a, print_a, c)};

    const uint32_t qB = find_full_length(*B.index, b + 1, b);
    const CAS_RECORD& anchor_b = record_at(B, qB);
    const uint64_t print_b = print_at(m, B, qB);
    const uint32_t cand2[3] = {find_equal(*A.index, a_image, a + 1, anchor_b, print_b, a), qB,
                               find_equal(*C.index, c_image, c, anchor_b, print_b, c)};

    const uint32_t rC = find_full_length(*C.index, c + 1, c);
    const CAS_RECORD& anchor_c = record_at(C, rC);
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
bool late_copy(const MERGE_STATE& m, const RECOVERY_PICK& pick, const CAS_RECORD& record) {
    const CAS_FILE& out = *m.out;
    if (out.count == 0 || !records_equal(record, out.records[out.count - 1])) return false;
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
    CAS_FILE& out = *m.out;
    for (uint32_t p = 0; p < picks && out.count < MAX_RECORDS; ++p) {
        const RECOVERY_PICK& pick = work.picks[p];
        const int first = (pick.holders & 1) ? 0 : (pick.holders & 2) ? 1 : 2;
        const CAS_RECORD& record = m.reads[first].image->records[pick.position[first]];
        if (late_copy(m, pick, record)) continue;
        uint8_t status[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r) {
            if (pick.holders & (1u << r)) {
                status[r] = m.reads[r].image->records[pick.position[r]].status;
            }
        }
        const uint32_t slot = out.count;
        out.records[slot] = record;
        ++out.count;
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

void merge_tapes(const CAS_FILE& A, const CAS_FILE& B, const CAS_FILE& C, CAS_FILE& O,
                 MERGE_WORKSPACE& work, std::ostream& log) {
    uint32_t n = 0;
    while (n < MAX_NAME && A.name[n] != '\0') {
        O.name[n] = A.name[n];
        ++n;
    }
    O.name[n] = '\0';

    MERGE_STATE m{};
    const CAS_FILE* images[3] = {&A, &B, &C};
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

    while (needed > 0 && O.count < MAX_RECORDS) {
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
                if (O.count >= MAX_RECORDS) break;
            }
            take_step(m, step);
            if (O.count >= MAX_RECORDS) break;
        }
        uint32_t left = 0;
        for (const MERGE_READ& read : m.reads) {
            if (read.count > 0 && read.pos < read.count) ++left;
        }
        if (left < needed) break;
    }
    if (m.in_resync_run) recover_passed_over(m);
    log << std::endl;
}
