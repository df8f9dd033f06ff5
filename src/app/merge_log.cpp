#include "app/merge_log.h"

#include "app/text_put.h"

namespace {

// Room for the longest line: "Record:", ten digits, " Status:", three, " Out:", a word.
constexpr size_t LINE_ROOM = 96;

void end_line(std::ostream& log, char* line, char* at) {
    *at++ = '\n';
    log.write(line, at - line);
    log.flush();
}

}  // namespace

void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word) {
    char line[LINE_ROOM];
    char* at = put_text(line, "Record:");
    at = put_number(at, iO);
    at = put_text(at, " Status:");
    *at++ = static_cast<char>('0' + sa % 10);
    *at++ = static_cast<char>('0' + sb % 10);
    *at++ = static_cast<char>('0' + sc % 10);
    at = put_text(at, " Out:");
    end_line(log, line, put_text(at, word));
}

void log_decision(std::ostream& log, const MERGE_DECISION& decision) {
    if (decision.kind == DECISION_SYNC) {
        char line[LINE_ROOM];
        char* at = put_text(line, "Synchronize ");
        at = put_number(at, decision.position[0]);
        *at++ = ' ';
        at = put_number(at, decision.position[1]);
        *at++ = ' ';
        end_line(log, line, put_number(at, decision.position[2]));
        return;
    }
    log_merge_step(log, decision.slot, decision.status[0], decision.status[1], decision.status[2],
                   merge_word_text(decision.word));
}
