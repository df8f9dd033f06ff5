#include "app/run_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/diagnostics.h"
#include "app/text_put.h"

void summarise(RUN_SUMMARY& summary, const MERGE_DECISION& decision,
               const TAPE_IMAGE* const reads[3]) {
    if (decision.kind == DECISION_SYNC) {
        note_passed_over(decision, reads, summary.passed);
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
    if (decision.word == WORD_LOST || decision.word == WORD_IMPOSIBLE) {
        CHECK_ROW check{decision.slot, decision.word, {}};
        if (decision.word == WORD_LOST) check.lost_bytes = *decision.lost_bytes;
        summary.checks.push_back(check);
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
    MAP_ROW row{decision.word, {}, READS_NONE, {}};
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

void print_closing_note(std::ostream& err, const char* output_name, const RUN_SUMMARY& summary,
                        const std::vector<READ_POSITION>& left_out, const TAPE_IMAGE& output,
                        const TAPE_IMAGE* const reads[3]) {
    if (!summary.checks.empty()) {
        std::string text = std::to_string(summary.checks.size()) + " of " +
                           std::to_string(tape_count(output)) + " records need checking: ";
        for (size_t i = 0; i < summary.checks.size(); ++i) {
            const CHECK_ROW& check = summary.checks[i];
            if (i > 0) text += ", ";
            text += std::to_string(check.slot) + " (" + merge_word_text(check.word);
            if (check.word == WORD_LOST) {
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
    bool written = put_line(file, "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud");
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
        written = put_line(file, line);
    }
    for (size_t i = 0; i < map.left_out->size() && written; ++i) {
        const READ_POSITION& at = (*map.left_out)[i];
        const TAPE_RECORD& record = map.reads[at.read]->records[at.position];
        uint8_t status[3] = {0, 0, 0};
        status[at.read] = record.status;
        std::string line;
        put_field(line, "-");
        put_field(line, "left-out");
        put_field(line, status_text(status));
        for (int r = 0; r < 3; ++r)
            put_field(line, r == at.read ? std::to_string(at.position) : "-");
        put_field(line, std::to_string(record.length));
        put_field(line, std::to_string(record.gap));
        put_field(line, rate_text(record.baud));
        written = put_line(file, line);
    }
    if (!written) return errno ? errno : EIO;
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    return 0;
}
