// Which damaged records a resynchronisation passed over are named as not written, and how they
// are grouped and ordered.
#include "analysis/left_out.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/classify.h"
#include "analysis/merge_index.h"
#include "support/test_tapes.h"

namespace {

// A record of the given length whose checksum does not match, which makes it a damaged one.
// Different fills keep two such records from passing for copies of each other.
Bytes bad(uint8_t fill, size_t length) {
    return sealed_bytes(Bytes(length, fill), false);
}

struct Named {
    uint8_t reads;
    // Holds one entry for each read in the set and none for the others: READS_AC with {0, 0} means
    // record 0 of A and record 0 of C.
    std::vector<uint32_t> positions;  // of the reads named, in the order A, B, C
};

bool operator==(const Named& x, const Named& y) {
    return x.reads == y.reads && x.positions == y.positions;
}

// GoogleTest calls this to show a Named when a comparison fails. The cast makes the set print as a
// number, since a uint8_t would be written as a character.
void PrintTo(const Named& named, std::ostream* out) {
    *out << "reads " << int(named.reads) << " at";
    for (uint32_t p : named.positions)
        *out << " " << p;
}

// A resynchronisation from the positions from to the positions to.
MergeDecision sync(std::vector<uint32_t> from, std::vector<uint32_t> to) {
    MergeDecision decision{};
    decision.kind = DECISION_SYNC;
    decision.merge_case = CASE_RESYNC;
    for (int r = 0; r < 3; ++r) {
        decision.from[r] = from[r];
        decision.position[r] = to[r];
    }
    return decision;
}

// A record decision made from these positions of the reads held.
MergeDecision written_from(std::vector<int> reads, std::vector<uint32_t> positions) {
    MergeDecision decision{};
    decision.kind = DECISION_RECORD;
    for (size_t i = 0; i < reads.size(); ++i) {
        decision.held[reads[i]] = true;
        decision.position[reads[i]] = positions[i];
    }
    return decision;
}

// Three reads of these records, classified and indexed, as the merge hands them on.
struct IndexedReads {
    std::unique_ptr<TapeImage> images[3];
    std::unique_ptr<ReadIndex> indexes[3];
    const TapeImage* reads[3];
    const ReadIndex* index_of[3];
    explicit IndexedReads(const std::vector<std::vector<Bytes>>& tapes) {
        for (int r = 0; r < 3; ++r) {
            images[r] = new_tape();
            for (const Bytes& bytes : tapes[r])
                add_record(*images[r], bytes);
            // Classified before the index is built, so the index is made from records that already
            // have their status.
            classify_records(*images[r]);
            reads[r] = images[r].get();
            indexes[r].reset(new ReadIndex);
            build_read_index(*images[r], *indexes[r]);
            index_of[r] = indexes[r].get();
        }
    }
};

TEST(DamagedUnwritten, WhatIsNamedAndHowItIsGrouped) {
    // Read A: two damaged records and a good one; B: a damaged one, a two-byte one, a good
    // one; C: a damaged one and the same bytes as A's first.
    const Bytes a0 = bad(1, 40), a1 = bad(2, 41), b0 = bad(3, 42), c0 = bad(4, 43);
    const Bytes good = standard_block(1);
    // C's second record repeats a0. When the output holds a0, neither A's record 0 nor this copy
    // may be named, which leaves B and C with their records 0. B's two-byte record is never named,
    // even where it is passed over.
    const std::vector<std::vector<Bytes>> tapes = {
        {a0, a1, good}, {b0, bad(5, 2), good}, {c0, a0, good}};
    // Bytes 0 to n - 1 changed.
    const auto apart = [](Bytes bytes, size_t n) {
        // Flipping one bit always changes the byte, so exactly n bytes differ. With the 40 bytes
        // of a0, 10 are just a quarter and still count as a copy, and 11 do not.
        for (size_t k = 0; k < n; ++k)
            bytes[k] ^= 0x40;
        return bytes;
    };
    // Fills the span that is searched with good blocks and puts the copy of a0 right behind it.
    // The one changed byte makes it a damaged copy and not the same record, which would count as
    // held by the output.
    std::vector<Bytes> far_copy(NEAR_COPY_SPAN, good);
    far_copy.push_back(a0);
    far_copy.back()[3] ^= 1;
    struct Row {
        const char* what;
        std::vector<MergeDecision> decisions;
        std::vector<Bytes> output;
        std::vector<Named> named;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"one step's starting records grouped, the rest alone", {sync({0, 0, 0}, {2, 2, 1})}, {good}, {{READS_ABC, {0, 0, 0}}, {READ_A, {1}}}},
        {"records of two steps: grouped by their own step", {sync({0, 0, 0}, {1, 0, 0}), sync({1, 0, 0}, {2, 1, 1})}, {good}, {{READ_A, {0}}, {READS_ABC, {1, 0, 0}}}},
        {"a record some output record was made from is not named", {sync({0, 0, 0}, {2, 2, 1}), written_from({1}, {0})}, {good}, {{READS_AC, {0, 0}}, {READ_A, {1}}}},
        {"a record the output holds is not named, a copy of it in another read neither", {sync({0, 0, 0}, {1, 1, 2})}, {a0}, {{READS_BC, {0, 0}}}},
        {"a damaged copy of an output record, a quarter of its bytes apart, is not named", {sync({0, 0, 0}, {1, 0, 0})}, {apart(a0, 10)}, {}},
        {"more than a quarter apart, it is another record", {sync({0, 0, 0}, {1, 0, 0})}, {apart(a0, 11)}, {{READ_A, {0}}}},
        {"a cut copy: the start of a longer output record", {sync({0, 0, 0}, {1, 0, 0})}, {apart(a0, 0) + Bytes(20, 7)}, {}},
        {"a copy further from where it was passed over than the span looked at", {sync({0, 0, 0}, {1, 0, 0})}, far_copy, {{READ_A, {0}}}},
        {"the damaged records passed over only", {sync({0, 0, 0}, {0, 1, 0})}, {good}, {{READ_B, {0}}}},
        {"nothing passed over", {}, {good}, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const IndexedReads three(tapes);
        const TapeImage* const* reads = three.reads;
        const ReadIndex* const* index_of = three.index_of;
        auto output = new_tape();
        for (const Bytes& bytes : row.output)
            add_record(*output, bytes);
        // Inside the loop this name hides the good block declared above. The list is filled by
        // note_passed_over and is not looked at here.
        std::vector<ReadPosition> good;
        std::vector<PassedDamaged> passed;
        WrittenFrom written;
        uint32_t syncs = 0;
        for (const MergeDecision& d : row.decisions) {
            if (d.kind == DECISION_SYNC) {
                // Each resynchronisation gets a number of its own. Records are grouped only within
                // one step, as the row with two steps shows, so a shared number would mix them.
                note_passed_over(d, syncs++, 0, reads, good, passed);
            } else {
                const bool skip[3] = {false, false, false};
                note_written_from(d, reads, skip, written);
            }
        }
        std::vector<Named> named;
        for (const UnwrittenDamaged& d :
             find_damaged_unwritten(passed, written, reads, index_of, *output)) {
            Named one{d.reads, {}};
            for (int r = 0; r < 3; ++r) {
                // The position of a read outside the set says nothing, so it is left out of the
                // comparison.
                if (in_set(d.reads, r)) one.positions.push_back(d.position[r]);
            }
            named.push_back(one);
        }
        EXPECT_EQ(named, row.named);
    }
}

}  // namespace

namespace {

// Reads are printed from 1 and positions from 0, so read 0's record 2 appears as "1:2".
std::string listed(const std::vector<ReadPosition>& positions) {
    std::string text;
    for (const ReadPosition& at : positions)
        text += std::to_string(at.read + 1) + ":" + std::to_string(at.position) + " ";
    return text;
}

// Records left out are listed by read, then by position, each once: as the resynchronisations
// pass them over (each read's in order, the reads taking turns), and out of order too.
TEST(LeftOut, ListedByReadThenPosition) {
    std::vector<std::vector<Bytes>> tapes(3);
    for (int r = 0; r < 3; ++r) {
        // The fills run from 0 to 7, 16 to 23 and 32 to 39, so no two of the 24 records have the
        // same bytes. The output record of read 2 then removes just that one entry from the list.
        for (uint32_t x = 0; x < 8; ++x)
            tapes[r].push_back(sealed_bytes(Bytes(6, static_cast<uint8_t>(16 * r + x))));
    }
    const IndexedReads three(tapes);
    const TapeImage* const* reads = three.reads;
    const ReadIndex* const* index_of = three.index_of;
    const auto at = [](uint8_t read, uint32_t position) { return ReadPosition{read, position}; };
    struct Row {
        const char* what;
        std::vector<ReadPosition> passed;
        bool output_holds_one;  // read 2's record 1
        std::string listed;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"the reads taking turns", {at(2, 0), at(0, 1), at(2, 1), at(1, 0), at(0, 2), at(1, 3)}, false, "1:1 1:2 2:0 2:3 3:0 3:1 "},
        {"one read alone",         {at(1, 0), at(1, 1), at(1, 5)},                                 false, "2:0 2:1 2:5 "},
        {"out of order, and twice", {at(2, 4), at(2, 1), at(0, 7), at(2, 4), at(0, 3)},             false, "1:3 1:7 3:1 3:4 "},
        {"one the output holds",   {at(1, 3), at(0, 0), at(1, 1), at(1, 2)},                       true,  "1:0 2:2 2:3 "},
        {"out of order, one held", {at(1, 2), at(1, 1), at(0, 0)},                                 true,  "1:0 2:2 "},
        {"none",                   {},                                                             false, ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto output = new_tape();
        // Only the bytes are copied into the output. The entry at(1, 1) must then disappear from
        // the list while its neighbours stay, whether the input was in order or not.
        if (row.output_holds_one) add_record(*output, record_bytes(three.images[1]->records[1]));
        EXPECT_EQ(listed(find_left_out(row.passed, reads, index_of, *output)), row.listed);
    }
}

}  // namespace
