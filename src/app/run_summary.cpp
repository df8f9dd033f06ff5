/*
 * Gathers what a merge or conversion decided and tells it in two forms: one-line notes on the
 * error stream and a tab-separated map file. summarise is called for each decision while the
 * output is built and keeps a row at the record's slot; write_record_map later pairs row and
 * output record by that index, so the two must stay in step. The notes are sized first and then
 * written through a moving pointer that the helpers take and return. Both forms also cover the
 * records that did not reach the output, looked up in the reads, which must therefore still be
 * there.
 */
#include "app/run_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/diagnostics.h"
#include "app/merge_log.h"
#include "app/text_put.h"
#include "tape/indexed_table.h"

namespace {

// The map's word for each check word, and what the closing note's "need checking" line says of
// it (nothing for a word that line does not list); indexed by CheckWord.
struct CheckText {
    // Repeats the row's index, so that the order of the table can be checked when it is compiled.
    CheckWord check;
    const char* word;
    const char* need_checking;
};

constexpr CheckText CHECK_TEXTS[] = {
    {CHECK_LOST, "lost", "lost"},
    {CHECK_IMPOSSIBLE, "imposible", "imposible"},
    {CHECK_CHECKSUM, "checksum", "repaired, but its checksum does not agree"},
    {CHECK_FRAMING, "framing", "decoded with framing errors"},
    {CHECK_SOFT, "soft", nullptr},
    {CHECK_ONE_READ, "one-read", nullptr},
    {CHECK_OK, "ok", nullptr},
};

// The lookups below use the word itself as the index, so the rows must stand in the enum's order.
static_assert(rows_indexed_by(CHECK_TEXTS, &CheckText::check),
              "CHECK_TEXTS is indexed by its words");
// Without this, a word added to the enum but not to the table would make a lookup read past its
// end.
static_assert(sizeof CHECK_TEXTS / sizeof CHECK_TEXTS[0] == CHECK_WORD_COUNT,
              "a text for every check word");

}  // namespace

const char* check_word_text(CheckWord check) {
    return CHECK_TEXTS[check].word;
}

// Null for a word the "need checking" line does not list, so a caller must not pass the result on
// as text unless it knows the word is listed.
const char* need_checking_text(CheckWord check) {
    return CHECK_TEXTS[check].need_checking;
}

void summarise(RunSummary& summary, const MergeDecision& decision) {
    // Sync decisions get no row, and without keep_rows nothing is stored at all, which spares the
    // memory when no map was asked for.
    if (!summary.keep_rows || decision.kind == DECISION_SYNC) return;
    MapRow row{decision.word, check_of(decision), {}, READS_NONE, {}};
    for (int r = 0; r < 3; ++r) {
        row.status[r] = decision.status[r];
        row.position[r] = decision.position[r];
        // The position is copied for all three reads but means something only where the read is in
        // held; the map prints "-" for the others.
        if (decision.held[r]) row.held = row.held | only(r);
    }
    // Inserted, not appended, because a record can be put in front of ones already written: with
    // rows 0 to 4, a decision for slot 2 moves the old rows 2 to 4 up to 3 to 5. The slot must be
    // no greater than the number of rows so far.
    summary.rows.insert(summary.rows.begin() + decision.slot, row);
}

namespace {

// Each entry of a note is written in place; these are the most bytes one takes, with the ", "
// before it. Numbers are at most ten digits, a record's length five.
constexpr size_t NOTE_START_ROOM = 64;  // the count and the words before the list
// At most 39 bytes: 2 for ", ", 10 for the slot, 7 for " (read ", 1 for the read, 8 for " record
// ", 10 for the position and 1 for the bracket.
constexpr size_t ONE_READ_ROOM = 48;    // "20 (read 2 record 19)"
// At most 40 bytes: 16 for ", read 2 record ", 10 for the position, 2 for " (", 5 for the length
// and 7 for " bytes)".
constexpr size_t LEFT_OUT_ROOM = 48;    // "read 2 record 57 (132 bytes)"
// At most 87 bytes, with three positions of ten digits and three lengths of five. Longer wording
// in put_damaged has to be counted in here.
constexpr size_t DAMAGED_ROOM = 96;     // "record at 38/38/38 in reads 1/2/3 (140, 131, 97 bytes)"
constexpr size_t POSITION_ROOM = 12;    // ", 65534" of a lost byte, or its "-65535"

// A note of count entries, each taking at most entry_room bytes, that begins "1 record is
// ...: " or "3 records are ...: ": the count, then the words for one or for more.
char* start_list_note(NoteLine& note, const char* output_name, size_t count, size_t entry_room,
                      const char* one, const char* more) {
    // All the room is asked for here, before the first byte is put. The put functions are given no
    // limit, so the room must cover the longest case: a count of ten digits with the longer
    // wording, and every entry at its full size.
    start_note(note, output_name, NOTE_START_ROOM + entry_room * count);
    char* at = put_number(note.at, static_cast<uint32_t>(count));
    return put_text(at, count == 1 ? one : more);
}

void end_note(std::ostream& err, NoteLine& note, char* at) {
    // The pointer travelled through the put functions on its own; the note learns here where its
    // text ends.
    note.at = at;
    print_note(err, note);
}

// Such a note whose entries are put by put_entry, with ", " between them.
template <typename Item, typename Put>
void print_list_note(std::ostream& err, const char* output_name, const std::vector<Item>& items,
                     size_t entry_room, const char* one, const char* more, Put put_entry) {
    NoteLine note;
    char* at = start_list_note(note, output_name, items.size(), entry_room, one, more);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) at = put_text(at, ", ");
        at = put_entry(at, items[i]);
    }
    end_note(err, note, at);
}

// Byte positions, consecutive ones as a range: "10, 57-59".
char* put_positions(char* at, const std::vector<uint32_t>& positions) {
    // Takes ascending positions. For 10, 57, 58, 59 the first pass puts "10" and moves i to 1; the
    // second runs j on to 3, puts ", 57-59" and ends the loop. An empty list puts nothing.
    for (size_t i = 0; i < positions.size();) {
        size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1)
            ++j;
        if (i > 0) at = put_text(at, ", ");
        at = put_number(at, positions[i]);
        if (j > i) {
            *at++ = '-';
            at = put_number(at, positions[j]);
        }
        i = j + 1;
    }
    return at;
}

// "read 2 record 57 (132 bytes)", or for one record damaged in several reads "record at
// 38/38/38 in reads 1/2/3 (140, 131, 97 bytes)".
char* put_damaged(char* at, const UnwrittenDamaged& damaged, const TapeImage* const reads[3]) {
    int held = 0;
    for (int r = 0; r < 3; ++r)
        held += in_set(damaged.reads, r);
    // The number of reads holding the record picks the wording: one read is named before its
    // position, several are listed after their positions.
    at = held == 1 ? put_text(at, "read ") : put_text(at, "record at ");
    // Walks the reads in the set in ascending order, so that positions, read numbers and lengths
    // line up with one another across the three lists. With one read in the set no separator is
    // put.
    const auto put_each = [&](char* to, const char* between, auto put_one) {
        bool first = true;
        for (int r = 0; r < 3; ++r) {
            if (!in_set(damaged.reads, r)) continue;
            if (!first) to = put_text(to, between);
            first = false;
            to = put_one(to, r);
        }
        return to;
    };
    // Reads are counted from 0 in the code and from 1 in what the user sees; record positions are
    // shown from 0 as they are.
    const auto put_read = [](char* to, int r) { return put_number(to, r + 1u); };
    const auto put_position = [&](char* to, int r) { return put_number(to, damaged.position[r]); };
    const auto put_length = [&](char* to, int r) {
        // Looked up only for a read in the set: the position of another read need not be a valid
        // index.
        return put_number(to, reads[r]->records[damaged.position[r]].length);
    };
    if (held == 1) {
        at = put_each(at, "/", put_read);
        at = put_text(at, " record ");
        at = put_each(at, "/", put_position);
    } else {
        at = put_each(at, "/", put_position);
        at = put_text(at, " in reads ");
        at = put_each(at, "/", put_read);
    }
    at = put_text(at, " (");
    at = put_each(at, ", ", put_length);
    return put_text(at, " bytes)");
}

}  // namespace

void print_closing_note(std::ostream& err, const char* output_name, const MergeOutcome& outcome,
                        const TapeImage& output, const TapeImage* const reads[3]) {
    if (!outcome.checks.empty()) {
        // In the output's order: a record put in front of written ones came later.
        std::vector<CheckRow> checks = outcome.checks;
        // Works on a copy, as the outcome is const and the caller still needs it for the map.
        std::stable_sort(checks.begin(), checks.end(),
                         [](const CheckRow& x, const CheckRow& y) { return x.slot < y.slot; });
        size_t room = NOTE_START_ROOM;
        for (const CheckRow& check : checks) {
            // The first 16 bytes cover ", ", a slot of ten digits and " (", 14 in all; the second
            // 16 cover " at bytes " and the closing bracket, 11 in all. The text's length is
            // measured, so each word in outcome.checks must be one with a need_checking text: a
            // null one cannot be measured.
            room += 16 + std::strlen(need_checking_text(check.check)) + 16 +
                    POSITION_ROOM * check.lost_bytes.size();
        }
        NoteLine note;
        start_note(note, output_name, room);
        char* at = put_number(note.at, static_cast<uint32_t>(checks.size()));
        at = put_text(at, " of ");
        at = put_number(at, tape_count(output));
        at = put_text(at, " records need checking: ");
        for (size_t i = 0; i < checks.size(); ++i) {
            const CheckRow& check = checks[i];
            if (i > 0) at = put_text(at, ", ");
            at = put_number(at, check.slot);
            at = put_text(at, " (");
            at = put_text(at, need_checking_text(check.check));
            // Only a lost record lists bytes, as in "20 (lost at bytes 10, 57-59)".
            if (check.check == CHECK_LOST) {
                at = check.lost_bytes.size() == 1 ? put_text(at, " at byte ")
                                                  : put_text(at, " at bytes ");
                at = put_positions(at, check.lost_bytes);
            }
            *at++ = ')';
        }
        end_note(err, note, at);
    }
    if (!outcome.one_read.empty()) {
        // In the output's order, by the numbers it ended with.
        std::vector<OneReadRow> ones = outcome.one_read;
        std::sort(ones.begin(), ones.end(),
                  [](const OneReadRow& x, const OneReadRow& y) { return x.slot < y.slot; });
        print_list_note(
            err, output_name, ones, ONE_READ_ROOM, " record is held by one read only: ",
            " records are held by one read only: ", [](char* at, const OneReadRow& one) {
                at = put_number(at, one.slot);
                at = put_text(at, " (read ");
                at = put_number(at, one.from.read + 1u);
                at = put_text(at, " record ");
                at = put_number(at, one.from.position);
                *at++ = ')';
                return at;
            });
    }
    const std::vector<ReadPosition>& left_out = outcome.not_written.left_out;
    if (!left_out.empty()) {
        // A read that is another tape leaves all of it out: one long line.
        NoteLine note;
        char* at = start_list_note(note, output_name, left_out.size(), LEFT_OUT_ROOM,
                                   " record left out: ", " records left out: ");
        // Each entry begins ", read R record ": the same bytes but R, put in one store.
        char start[] = ", read 1 record ";
        // 16 bytes, without the terminating zero.
        constexpr size_t START = sizeof start - 1;
        for (size_t i = 0; i < left_out.size(); ++i) {
            const ReadPosition& left = left_out[i];
            // Index 7 is the digit in ", read 1 record "; it moves if the words before it change.
            start[7] = static_cast<char>('1' + left.read);
            if (i > 0) {
                std::memcpy(at, start, START);
                at += START;
            } else {
                // The first entry has no separator before it, so the copy skips the two bytes of
                // ", ".
                std::memcpy(at, start + 2, START - 2);
                at += START - 2;
            }
            at = put_number(at, left.position);
            at = put_text(at, " (");
            at = put_number(at, reads[left.read]->records[left.position].length);
            at = put_text(at, " bytes)");
        }
        end_note(err, note, at);
    }
    const std::vector<UnwrittenDamaged>& damaged = outcome.not_written.damaged;
    if (!damaged.empty()) {
        // A record damaged in several reads at one step counts once: it is one record.
        print_list_note(
            err, output_name, damaged, DAMAGED_ROOM,
            " damaged record was not written: ", " damaged records were not written: ",
            [reads](char* at, const UnwrittenDamaged& one) { return put_damaged(at, one, reads); });
    }
}

void print_damaged_as_read(std::ostream& err, const char* output_name, const TapeImage& read) {
    // Counted in a pass of its own, since the note's room has to be known before it is started.
    // Both passes must test the same three statuses, or the entries would not match the count and
    // the room.
    uint32_t damaged = 0;
    for (uint32_t i = 0; i < tape_count(read); ++i) {
        const uint8_t status = read.records[i].status;
        damaged += status == REC_STD_BAD || status == REC_STD_NOT_FULL || status == REC_UNK_BAD;
    }
    if (damaged == 0) return;
    // "4 (status 2)", with the ", " before it.
    constexpr size_t ENTRY_ROOM = 2 + 10 + 12;
    NoteLine note;
    // The opening words take at most 54 bytes here, two numbers of ten digits included, which
    // NOTE_START_ROOM covers.
    start_note(note, output_name, NOTE_START_ROOM + ENTRY_ROOM * size_t{damaged});
    char* at = put_number(note.at, damaged);
    at = put_text(at, " of ");
    at = put_number(at, tape_count(read));
    at = put_text(at, " records are damaged as read: ");
    bool first = true;
    for (uint32_t i = 0; i < tape_count(read); ++i) {
        const uint8_t status = read.records[i].status;
        if (status != REC_STD_BAD && status != REC_STD_NOT_FULL && status != REC_UNK_BAD) continue;
        if (!first) at = put_text(at, ", ");
        first = false;
        at = put_number(at, i);
        at = put_text(at, " (status ");
        at = put_number(at, status);
        *at++ = ')';
    }
    end_note(err, note, at);
}

namespace {

void put_field(std::string& line, const std::string& field) {
    // An empty line is taken as one without fields yet, so the first field must not be empty or
    // its tab would be missing; the rows below start with a slot or "-".
    if (!line.empty()) line += '\t';
    line += field;
}

// One digit for each read, read 1 first, which holds for statuses 0 to 9.
std::string status_text(const RecordStatus status[3]) {
    std::string text;
    for (int r = 0; r < 3; ++r)
        text += static_cast<char>('0' + status[r]);
    return text;
}

std::string rate_text(uint32_t baud) {
    return baud == UNKNOWN_BAUD ? "-" : std::to_string(baud);
}

// The line is taken by value, so the newline goes onto a copy. A short write counts as a failure.
bool put_line(std::FILE* file, std::string line) {
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), file) == line.size();
}

}  // namespace

int write_record_map(std::FILE* file, const void* context) {
    const RecordMap& map = *static_cast<const RecordMap*>(context);
    // Cleared so that a failure that sets no errno is returned as EIO and not as some older,
    // unrelated error.
    errno = 0;
    bool written =
        put_line(file, "record\tword\tstatus\tread1\tread2\tread3\tlength\tgap\tbaud\tcheck");
    const std::vector<MapRow>& rows = map.summary->rows;
    // Stops at the first line that fails, so that later writes do not replace its errno.
    for (uint32_t slot = 0; slot < rows.size() && written; ++slot) {
        const MapRow& row = rows[slot];
        // Length, gap and rate come from the output as it is now, so gaps changed after the merge
        // appear as they will be in the file. There must be a record for every row.
        const TapeRecord& record = map.output->records[slot];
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
    const auto put_unwritten = [&map, file](const ReadPosition& at, const char* word) {
        const TapeRecord& record = map.reads[at.read]->records[at.position];
        // The two other reads show as REC_NONE, as this line speaks for one read alone.
        RecordStatus status[3] = {REC_NONE, REC_NONE, REC_NONE};
        status[at.read] = static_cast<RecordStatus>(record.status);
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
    const std::vector<ReadPosition>& left_out = map.outcome->not_written.left_out;
    for (size_t i = 0; i < left_out.size() && written; ++i)
        written = put_unwritten(left_out[i], "left-out");
    // Here a record damaged in several reads gets a line for each of them, while the closing note
    // counts it once.
    for (const UnwrittenDamaged& damaged : map.outcome->not_written.damaged) {
        for (uint8_t r = 0; r < 3 && written; ++r) {
            if (in_set(damaged.reads, r)) {
                written = put_unwritten(ReadPosition{r, damaged.position[r]}, "damaged");
            }
        }
    }
    if (!written) return errno ? errno : EIO;
    // Bytes still in the stream's buffer have not reached the file yet; a full disk may show only
    // at this flush, and the caller must hear of it to give up the replacement.
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    return 0;
}
