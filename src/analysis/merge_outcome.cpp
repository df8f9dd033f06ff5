#include "analysis/merge_outcome.h"

#include "analysis/merge.h"
#include "tape/indexed_table.h"

namespace {

// How each check word is told from a decision, and whether the records to check list it.
struct CHECK_TEST {
    CHECK_WORD check;
    bool listed;
    bool (*applies)(const MERGE_DECISION&);
};

// In the order they are tried; indexed by CHECK_WORD. A word added is a row here and one in
// CHECK_WORD, in the same place.
constexpr CHECK_TEST CHECK_TESTS[] = {
    {CHECK_LOST, true, [](const MERGE_DECISION& d) { return d.word == WORD_LOST; }},
    {CHECK_IMPOSSIBLE, true, [](const MERGE_DECISION& d) { return d.word == WORD_IMPOSSIBLE; }},
    {CHECK_CHECKSUM, true, [](const MERGE_DECISION& d) { return d.checksum_fails; }},
    {CHECK_FRAMING, true, [](const MERGE_DECISION& d) { return d.framing; }},
    // Rebuilt from what the recordings heard, every bit beyond their noise and the checksum
    // holding: less in doubt than the words above, whose bytes nothing vouches for; more than
    // a record one read holds intact, for no read holds these bytes as they are.
    {CHECK_SOFT, false, [](const MERGE_DECISION& d) { return d.soft; }},
    {CHECK_ONE_READ, false, [](const MERGE_DECISION& d) { return d.one_read; }},
    {CHECK_OK, false, [](const MERGE_DECISION&) { return true; }},
};

static_assert(rows_indexed_by(CHECK_TESTS, &CHECK_TEST::check),
              "CHECK_TESTS is indexed by its words");
static_assert(sizeof CHECK_TESTS / sizeof CHECK_TESTS[0] == CHECK_WORD_COUNT,
              "a row for every check word");

}  // namespace

CHECK_WORD check_of(const MERGE_DECISION& decision) {
    for (const CHECK_TEST& test : CHECK_TESTS) {
        if (test.applies(decision)) return test.check;
    }
    return CHECK_OK;
}

bool needs_checking(CHECK_WORD check) {
    return CHECK_TESTS[check].listed;
}

void note_decision(MERGE_OUTCOME& outcome, const MERGE_DECISION& decision,
                   const TAPE_IMAGE* const reads[3]) {
    if (decision.kind == DECISION_SYNC) {
        note_passed_over(decision, outcome.syncs++, outcome.records, reads, outcome.passed,
                         outcome.passed_damaged);
        return;
    }
    // A record put in front of written ones: they move up by one.
    if (decision.slot < outcome.records) {
        for (CHECK_ROW& check : outcome.checks)
            check.slot += check.slot >= decision.slot;
        for (ONE_READ_ROW& one : outcome.one_read)
            one.slot += one.slot >= decision.slot;
    }
    ++outcome.records;
    // Positions only move on: a decision can be made from a passed-over record only after the
    // resynchronisation that passed it over.
    if (!outcome.passed_damaged.empty()) note_written_from(decision, reads, outcome.written_from);
    const CHECK_WORD check = check_of(decision);
    // A read converted alone names its damaged records in a note of its own.
    if (needs_checking(check) && decision.word != WORD_READ) {
        CHECK_ROW row{decision.slot, check, {}};
        if (check == CHECK_LOST) row.lost_bytes = *decision.lost_bytes;
        outcome.checks.push_back(row);
    }
    if (decision.one_read) {
        for (uint8_t r = 0; r < 3; ++r) {
            if (decision.held[r]) {
                outcome.one_read.push_back(
                    ONE_READ_ROW{decision.slot, READ_POSITION{r, decision.position[r]}});
            }
        }
    }
}

void find_not_written(MERGE_OUTCOME& outcome, const TAPE_IMAGE* const reads[3],
                      const MERGE_WORKSPACE& work, const TAPE_IMAGE& output) {
    const READ_INDEX* const indexes[3] = {&work.reads[0], &work.reads[1], &work.reads[2]};
    outcome.not_written.left_out = find_left_out(outcome.passed, reads, indexes, output);
    outcome.not_written.damaged = find_damaged_unwritten(
        outcome.passed_damaged, outcome.written_from, reads, indexes, output);
}
