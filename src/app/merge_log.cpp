/*
 * Formats merge decisions as lines of text and sends them out one at a time. The put functions
 * write at a pointer and return the new end, so the same formatting serves standard output's own
 * buffer and a local array that goes through the stream. merge_log_to picks the way once, and
 * log_decision follows it for each decision.
 */
#include "app/merge_log.h"

#include "app/text_put.h"
#include "tape/indexed_table.h"

namespace {

struct WordText {
    MergeWord word;
    const char* text;
};

constexpr WordText WORD_TEXTS[] = {
    {WORD_PERFECT, "perfect"},     {WORD_GOOD, "good"},
    {WORD_LUCKY1, "lucky1"},       {WORD_LUCKY2, "lucky2"},
    {WORD_LUCKY3, "lucky3"},       {WORD_REPAIR, "repair"},
    {WORD_LOST, "lost"},           {WORD_IMPOSSIBLE, "imposible"},
    {WORD_RECOVERED, "recovered"}, {WORD_READ, "read"},
};
// merge_word_text uses a word as a row number, so a row out of order must stop the build.
static_assert(rows_indexed_by(WORD_TEXTS, &WordText::word), "WORD_TEXTS is indexed by its words");
static_assert(sizeof WORD_TEXTS / sizeof WORD_TEXTS[0] == MERGE_WORD_COUNT,
              "a text for every word");

// Room for the longest line: "Record:", ten digits, " Status:", three, " Out:", a word, or
// "Synchronize " and three numbers of ten digits; and the line end.
constexpr size_t LINE_ROOM = 96;

char* put_step(char* at, uint32_t slot, uint8_t first, uint8_t second, uint8_t third,
               const char* word) {
    // Taking each status modulo 10 keeps it to one digit: a status of 12 prints as 2.
    at = put_text(at, "Record:");
    at = put_number(at, slot);
    at = put_text(at, " Status:");
    *at++ = static_cast<char>('0' + first % 10);
    *at++ = static_cast<char>('0' + second % 10);
    *at++ = static_cast<char>('0' + third % 10);
    at = put_text(at, " Out:");
    at = put_text(at, word);
    *at++ = '\n';
    return at;
}

char* put_decision(char* at, const MergeDecision& decision) {
    if (decision.kind == DECISION_SYNC) {
        at = put_text(at, "Synchronize ");
        at = put_number(at, decision.position[0]);
        *at++ = ' ';
        at = put_number(at, decision.position[1]);
        *at++ = ' ';
        at = put_number(at, decision.position[2]);
        *at++ = '\n';
        return at;
    }
    return put_step(at, decision.slot, decision.status[0], decision.status[1], decision.status[2],
                    merge_word_text(decision.word));
}

void write_line(std::ostream& log, const char* line, const char* end) {
    log.write(line, end - line);
    log.flush();
}

}  // namespace

const char* merge_word_text(MergeWord word) {
    return word < MERGE_WORD_COUNT ? WORD_TEXTS[word].text : "";
}

MergeLog merge_log_to(std::ostream& out) {
    return MergeLog{&out, dynamic_cast<FdOutputBuffer*>(out.rdbuf())};
}

void log_merge_step(std::ostream& log, uint32_t slot, uint8_t first, uint8_t second, uint8_t third,
                    const char* word) {
    // The fixed parts take up to 34 bytes with a ten-digit slot, which leaves 62 for the caller's
    // word.
    char line[LINE_ROOM];
    write_line(log, line, put_step(line, slot, first, second, third, word));
}

void log_decision(MergeLog& log, const MergeDecision& decision) {
    if (log.direct) {
        // The room is asked for before the line is written, and end_line gets the end that
        // put_decision returns.
        log.direct->end_line(put_decision(log.direct->line_room(LINE_ROOM), decision));
        return;
    }
    char line[LINE_ROOM];
    write_line(*log.stream, line, put_decision(line, decision));
}

void log_decision(std::ostream& log, const MergeDecision& decision) {
    // With no direct buffer given, the line goes through the stream and is flushed, whatever
    // buffer the stream has.
    MergeLog to{&log, nullptr};
    log_decision(to, decision);
}
