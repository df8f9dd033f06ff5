#include "app/merge_log.h"

#include "app/text_put.h"

namespace {

// Room for the longest line: "Record:", ten digits, " Status:", three, " Out:", a word, or
// "Synchronize " and three numbers of ten digits; and the line end.
constexpr size_t LINE_ROOM = 96;

char* put_step(char* at, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc, const char* word) {
    at = put_text(at, "Record:");
    at = put_number(at, iO);
    at = put_text(at, " Status:");
    *at++ = static_cast<char>('0' + sa % 10);
    *at++ = static_cast<char>('0' + sb % 10);
    *at++ = static_cast<char>('0' + sc % 10);
    at = put_text(at, " Out:");
    at = put_text(at, word);
    *at++ = '\n';
    return at;
}

char* put_decision(char* at, const MERGE_DECISION& decision) {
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

MERGE_LOG merge_log_to(std::ostream& out) {
    return MERGE_LOG{&out, dynamic_cast<FD_OUTPUT_BUFFER*>(out.rdbuf())};
}

void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word) {
    char line[LINE_ROOM];
    write_line(log, line, put_step(line, iO, sa, sb, sc, word));
}

void log_decision(MERGE_LOG& log, const MERGE_DECISION& decision) {
    if (log.direct) {
        log.direct->end_line(put_decision(log.direct->line_room(LINE_ROOM), decision));
        return;
    }
    char line[LINE_ROOM];
    write_line(*log.stream, line, put_decision(line, decision));
}

void log_decision(std::ostream& log, const MERGE_DECISION& decision) {
    MERGE_LOG to{&log, nullptr};
    log_decision(to, decision);
}
