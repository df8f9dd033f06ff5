#include "analysis/merge_outcome.h"

#include "analysis/merge.h"
#include "analysis/merge_step.h"
#include "tape/indexed_table.h"

namespace {

// How each check word is told from a decision, and whether the records to check list it.
struct CheckTest {
    CheckWord check;
    bool listed;
    bool (*applies)(const MergeDecision&);
};

// In the order they are tried; indexed by CheckWord. A word added is a row here and one in
// CheckWord, in the same place.
constexpr CheckTest CHECK_TESTS[] = {
    {CHECK_LOST, true, [](const MergeDecision& d) { return d.word == WORD_LOST; }},
    {CHECK_IMPOSSIBLE, true, [](const MergeDecision& d) { return d.word == WORD_IMPOSSIBLE; }},
    {CHECK_CHECKSUM, true, [](const MergeDecision& d) { return d.checksum_fails; }},
    {CHECK_FRAMING, true, [](const MergeDecision& d) { return d.framing; }},
    // Rebuilt from what the recordings heard, every bit beyond their noise and the checksum
    // holding: less in doubt than the words above, whose bytes nothing vouches for; more than
    // a record one read holds intact, for no read holds these bytes as they are.
    {CHECK_SOFT, false, [](const MergeDecision& d) { return d.soft; }},
    {CHECK_ONE_READ, false, [](const MergeDecision& d) { return d.one_read; }},
    {CHECK_OK, false, [](const MergeDecision&) { return true; }},
};

static_assert(rows_indexed_by(CHECK_TESTS, &CheckTest::check),
              "CHECK_TESTS is indexed by its words");
static_assert(sizeof CHECK_TESTS / sizeof CHECK_TESTS[0] == CHECK_WORD_COUNT,
              "a row for every check word");

}  // namespace

CheckWord check_of(const MergeDecision& decision) {
    for (const CheckTest& test : CHECK_TESTS) {
        if (test.applies(decision)) return test.check;
    }
    return CHECK_OK;
}

bool needs_checking(CheckWord check) {
    return CHECK_TESTS[check].listed;
}

void note_decision(MergeOutcome& outcome, const MergeDecision& decision,
                   const TapeImage* const reads[3]) {
    if (decision.kind == DECISION_SYNC) {
        ++outcome.syncs;
        note_passed_over(decision, outcome.groups++, outcome.records, reads, outcome.passed,
                         outcome.passed_damaged);
        return;
    }
    // A record put in front of written ones: they move up by one.
    if (decision.slot < outcome.records) {
        for (CheckRow& check : outcome.checks)
            check.slot += check.slot >= decision.slot;
        for (OneReadRow& one : outcome.one_read)
            one.slot += one.slot >= decision.slot;
    }
    bool outvoted[3] = {false, false, false};
    // A lucky step's damaged copies are of the record it wrote, or of one the lucky read lost;
    // a good step's damaged record is of the record it wrote, noise, or one the other two lost.
    const bool good_step = decision.merge_case == CASE_GOOD_BC ||
                           decision.merge_case == CASE_GOOD_AC ||
                           decision.merge_case == CASE_GOOD_AB;
    if (good_step) {
        note_outvoted_by_good(decision, outcome.groups++, outcome.records, reads,
                              outcome.passed_damaged, outvoted);
    } else if (decision.merge_case != CASE_RECOVERED && case_row(decision.merge_case).lucky) {
        note_outvoted(decision, outcome.groups++, outcome.records, reads, outcome.passed_damaged,
                      outvoted);
    }
    ++outcome.records;
    // Positions only move on: a decision can be made from a passed-over record only after the
    // resynchronisation that passed it over.
    if (!outcome.passed_damaged.empty())
        note_written_from(decision, reads, outvoted, outcome.written_from);
    const CheckWord check = check_of(decision);
    // A read converted alone names its damaged records in a note of its own.
    if (needs_checking(check) && decision.word != WORD_READ) {
        CheckRow row{decision.slot, check, {}};
        if (check == CHECK_LOST) row.lost_bytes = *decision.lost_bytes;
        outcome.checks.push_back(row);
    }
    if (decision.one_read) {
        for (uint8_t r = 0; r < 3; ++r) {
            if (decision.held[r]) {
                outcome.one_read.push_back(
                    OneReadRow{decision.slot, ReadPosition{r, decision.position[r]}});
            }
        }
    }
}

void find_not_written(MergeOutcome& outcome, const TapeImage* const reads[3],
                      const MergeWorkspace& work, const TapeImage& output) {
    const ReadIndex* const indexes[3] = {&work.reads[0], &work.reads[1], &work.reads[2]};
    outcome.not_written.left_out = find_left_out(outcome.passed, reads, indexes, output);
    outcome.not_written.damaged = find_damaged_unwritten(
        outcome.passed_damaged, outcome.written_from, reads, indexes, output);
}
