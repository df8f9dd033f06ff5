#include "app/run_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/diagnostics.h"
#include "app/text_put.h"

namespace {

// How each check word is told from a decision, and what the closing note's "need checking"
// line says of it (nothing for a word that line does not list).
struct CHECK_RULE {
    CHECK_WORD check;
    const char* word;
    const char* need_checking;
    bool (*applies)(const MERGE_DECISION&);
};

// In the order they are tried; indexed by CHECK_WORD. A word added is a row here and one in
// CHECK_WORD, in the same place.
constexpr CHECK_RULE CHECK_RULES[] = {
    {CHECK_LOST, "lost", "lost", [](const MERGE_DECISION& d) { return d.word == WORD_LOST; }},
    {CHECK_IMPOSIBLE, "imposible", "imposible",
     [](const MERGE_DECISION& d) { return d.word == WORD_IMPOSSIBLE; }},
    {CHECK_CHECKSUM, "checksum", "repaired, but its checksum does not agree",
     [](const MERGE_DECISION& d) { return d.checksum_fails; }},
    {CHECK_FRAMING, "framing", "decoded with framing errors",
     [](const MERGE_DECISION& d) { return d.framing; }},
    // Rebuilt from what the recordings heard, every bit beyond their noise and the checksum
    // holding: less in doubt than the words above, whose bytes nothing vouches for; more than
    // a record one read holds intact, for no read holds these bytes as they are.
    {CHECK_SOFT, "soft", nullptr, [](const MERGE_DECISION& d) { return d.soft; }},
    {CHECK_ONE_READ, "one-read", nullptr, [](const MERGE_DECISION& d) { return d.one_read; }},
    {CHECK_OK, "ok", nullptr, [](const MERGE_DECISION&) { return true; }},
};

constexpr bool check_rows_in_order(uint32_t row = 0) {
    return row == sizeof CHECK_RULES / sizeof CHECK_RULES[0] ||
           (CHECK_RULES[row].check == row && check_rows_in_order(row + 1));
}
static_assert(check_rows_in_order(), "CHECK_RULES is indexed by its words");

}  // namespace

const char* check_word_text(CHECK_WORD check) {
    return CHECK_RULES[check].word;
}

CHECK_WORD check_of(const MERGE_DECISION& decision) {
    for (const CHECK_RULE& rule : CHECK_RULES) {
        if (rule.applies(decision)) return rule.check;
    }
    return CHECK_OK;
}

void summarise(RUN_SUMMARY& summary, const MERGE_DECISION& decision,
               const TAPE_IMAGE* const reads[3]) {
    if (decision.kind == DECISION_SYNC) {
        note_passed_over(decision, summary.syncs++, summary.records, reads, summary.passed,
                         summary.passed_damaged);
        return;
    }
    // A record put in front of written ones: they move up by one.
    if (decision.slot < summary.records) {
        for (CHECK_ROW& check : summary.checks)
            check.slot += check.slot >= decision.slot;
        for (ONE_READ_ROW& one : summary.one_read)
            one.slot += one.slot >= decision.slot;
    }
    ++summary.records;
    // Positions only move on: a decision can be made from a passed-over record only after the
    // resynchronisation that passed it over.
    if (!summary.passed_damaged.empty()) note_written_from(decision, reads, summary.written_from);
    const CHECK_WORD check = check_of(decision);
    // A read converted alone names its damaged records in a note of its own.
    if (CHECK_RULES[check].need_checking && decision.word != WORD_READ) {
        CHECK_ROW row{decision.slot, check, {}};
        if (check == CHECK_LOST) row.lost_bytes = *decision.lost_bytes;
        summary.checks.push_back(row);
    }
    if (decision.one_read) {
        for (uint8_t r = 0; r < 3; ++r) {
            if (decision.held[r]) {
                summary.one_read.push_back(
                    ONE_READ_ROW{decision.slot, READ_POSITION{r, decision.position[r]}});
            }
        }
    }
    if (!summary.keep_rows) return;
    MAP_ROW row{decision.word, check, {}, READS_NONE, {}};
    for (int r = 0; r < 3; ++r) {
        row.status[r] = decision.status[r];
        row.position[r] = decision.position[r];
        if (decision.held[r]) row.held = static_cast<uint8_t>(row.held | 1u << r);
    }
    summary.rows.insert(summary.rows.begin() + decision.slot, row);
}

namespace {

// Byte positions, consecutive ones as a range: "10, 57-59".
std::string positions_text(const std::vector<uint32_t>& positions) {
    std::string text;
    for (size_t i = 0; i < positions.size();) {
        size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1)
            ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(positions[i]);
        if (j > i) text += "-" + std::to_string(positions[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace

namespace {

// "read 2 record 57 (132 bytes)", or for one record damaged in several reads "record at
// 38/38/38 in reads 1/2/3 (140, 131, 97 bytes)".
std::string damaged_text(const UNWRITTEN_DAMAGED& damaged, const TAPE_IMAGE* const reads[3]) {
    std::string at, in, lengths;
    int held = 0;
    for (int r = 0; r < 3; ++r) {
        if (!in_set(damaged.reads, r)) continue;
        const char* between = held++ > 0 ? "/" : "";
        at += between + std::to_string(damaged.position[r]);
        in += between + std::to_string(r + 1);
        if (!lengths.empty()) lengths += ", ";
        lengths += std::to_string(reads[r]->records[damaged.position[r]].length);
    }
    if (held == 1) return "read " + in + " record " + at + " (" + lengths + " bytes)";
    return "record at " + at + " in reads " + in + " (" + lengths + " bytes)";
}

}  // namespace

void print_closing_note(std::ostream& err, const char* output_name, const RUN_SUMMARY& summary,
                        const NOT_WRITTEN& not_written, const TAPE_IMAGE& output,
                        const TAPE_IMAGE* const reads[3]) {
    if (!summary.checks.empty()) {
        // In the output's order: a record put in front of written ones came later.
        std::vector<CHECK_ROW> checks = summary.checks;
        std::stable_sort(checks.begin(), checks.end(),
                         [](const CHECK_ROW& x, const CHECK_ROW& y) { return x.slot < y.slot; });
        std::string text = std::to_string(checks.size()) + " of " +
                           std::to_string(tape_count(output)) + " records need checking: ";
        for (size_t i = 0; i < checks.size(); ++i) {
            const CHECK_ROW& check = checks[i];
            if (i > 0) text += ", ";
            text += std::to_string(check.slot) + " (" + CHECK_RULES[check.check].need_checking;
            if (check.check == CHECK_LOST) {
                text += (check.lost_bytes.size() == 1 ? " at byte " : " at bytes ") +
                        positions_text(check.lost_bytes);
            }
            text += ")";
        }
        print_note(err, output_name, text);
    }
    if (!summary.one_read.empty()) {
        // In the output's order, by the numbers it ended with.
        std::vector<ONE_READ_ROW> ones = summary.one_read;
        std::sort(ones.begin(), ones.end(),
                  [](const ONE_READ_ROW& x, const ONE_READ_ROW& y) { return x.slot < y.slot; });
        std::string text =
            ones.size() == 1 ? "1 record is held by one read only: "
                             : std::to_string(ones.size()) + " records are held by one read only: ";
        for (size_t i = 0; i < ones.size(); ++i) {
            if (i > 0) text += ", ";
            text += std::to_string(ones[i].slot) + " (read " +
                    std::to_string(ones[i].from.read + 1) + " record " +
                    std::to_string(ones[i].from.position) + ")";
        }
        print_note(err, output_name, text);
    }
    const std::vector<READ_POSITION>& left_out = not_written.left_out;
    if (!left_out.empty()) {
        // A read that is another tape leaves all of it out: one long line, put together in
        // place.
        std::string text(48 * left_out.size() + 48, '\0');  // 35 at most an entry
        char* at = &text[0];
        at = put_number(at, static_cast<uint32_t>(left_out.size()));
        at = left_out.size() == 1 ? put_text(at, " record left out: ")
                                  : put_text(at, " records left out: ");
        for (size_t i = 0; i < left_out.size(); ++i) {
            const READ_POSITION& left = left_out[i];
            if (i > 0) at = put_text(at, ", ");
            at = put_text(at, "read ");
            at = put_number(at, left.read + 1u);
            at = put_text(at, " record ");
            at = put_number(at, left.position);
            at = put_text(at, " (");
            at = put_number(at, reads[left.read]->records[left.position].length);
            at = put_text(at, " bytes)");
        }
        text.resize(static_cast<size_t>(at - text.data()));
        print_note(err, output_name, text);
    }
    const std::vector<UNWRITTEN_DAMAGED>& damaged = not_written.damaged;
    if (!damaged.empty()) {
        // A record damaged in several reads at one step counts once: it is one record.
        std::string text = damaged.size() == 1 ? "1 damaged record was not written: "
                                               : std::to_string(damaged.size()) +
                                                     " damaged records were not written: ";
        for (size_t i = 0; i < damaged.size(); ++i) {
            if (i > 0) text += ", ";
            text += damaged_text(damaged[i], reads);
        }
        print_note(err, output_name, text);
    }
}

void print_damaged_as_read(std::ostream& err, const char* output_name, const TAPE_IMAGE& read) {
    std::string list;
    uint32_t damaged = 0;
    for (uint32_t i = 0; i < tape_count(read); ++i) {
        const uint8_t status = read.records[i].status;
        if (status != REC_STD_BAD && status != REC_STD_NOT_FULL && status != REC_UNK_BAD) continue;
        if (damaged++ > 0) list += ", ";
        list += std::to_string(i) + " (status " + std::to_string(status) + ")";
    }
    if (damaged == 0) return;
    print_note(err, output_name,
               std::to_string(damaged) + " of " + std::to_string(tape_count(read)) +
                   " records are damaged as read: " + list);
}

namespace {

void put_field(std::string& line, const std::string& field) {
    if (!line.empty()) line += '\t';
    line += field;
}

std::string status_text(const uint8_t status[3]) {
    std::string text;
    for (int r = 0; r < 3; ++r)
        text += static_cast<char>('0' + status[r]);
    return text;
}

std::string rate_text(uint32_t baud) {
    return baud == UNKNOWN_BAUD ? "-" : std::to_string(baud);
}

bool put_line(std::FILE* file, std::string line) {
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), file) == line.size();
}

}  // namespace

int write_record_map(std::FILE* file, const void* context) {
    const RECORD_MAP& map = *static_cast<const RECORD_MAP*>(context);
    errno = 0;
    bool written =
        put_line(file, "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck");
    const std::vector<MAP_ROW>& rows = map.summary->rows;
    for (uint32_t slot = 0; slot < rows.size() && written; ++slot) {
        const MAP_ROW& row = rows[slot];
        const TAPE_RECORD& record = map.output->records[slot];
        std::string line;
        put_field(line, std::to_string(slot));
        put_field(line, merge_word_text(row.word));
        put_field(line, status_text(row.status));
        for (int r = 0; r < 3; ++r)
            put_field(line, in_set(row.held, r) ? std::to_string(row.position[r]) : "-");
        put_field(line, std::to_string(record.length));
        put_field(line, std::to_string(record.gap));
        put_field(line, rate_text(record.baud));
        put_field(line, check_word_text(row.check));
        written = put_line(file, line);
    }
    // A record the merge did not write, in its own read's column; the word says why, and so
    // does the check column.
    const auto put_unwritten = [&map, file](const READ_POSITION& at, const char* word) {
        const TAPE_RECORD& record = map.reads[at.read]->records[at.position];
        uint8_t status[3] = {0, 0, 0};
        status[at.read] = record.status;
        std::string line;
        put_field(line, "-");
        put_field(line, word);
        put_field(line, status_text(status));
        for (int r = 0; r < 3; ++r)
            put_field(line, r == at.read ? std::to_string(at.position) : "-");
        put_field(line, std::to_string(record.length));
        put_field(line, std::to_string(record.gap));
        put_field(line, rate_text(record.baud));
        put_field(line, word);
        return put_line(file, line);
    };
    const std::vector<READ_POSITION>& left_out = map.not_written->left_out;
    for (size_t i = 0; i < left_out.size() && written; ++i)
        written = put_unwritten(left_out[i], "left-out");
    for (const UNWRITTEN_DAMAGED& damaged : map.not_written->damaged) {
        for (uint8_t r = 0; r < 3 && written; ++r) {
            if (in_set(damaged.reads, r)) {
                written = put_unwritten(READ_POSITION{r, damaged.position[r]}, "damaged");
            }
        }
    }
    if (!written) return errno ? errno : EIO;
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    return 0;
}
