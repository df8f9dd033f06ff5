#include "app/merge_log.h"

namespace {

// Lines are put together in a buffer and written at once: a long merge logs one a step.
struct LINE {
    char text[96];
    size_t size = 0;

    void put(const char* s) {
        while (*s)
            text[size++] = *s++;
    }
    void put(uint32_t value) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            text[size++] = digits[--n];
    }
    void end(std::ostream& log) {
        text[size++] = '\n';
        log.write(text, static_cast<std::streamsize>(size));
        log.flush();
    }
};

}  // namespace

void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word) {
    LINE line;
    line.put("Record:");
    line.put(iO);
    line.put(" Status:");
    line.put(sa);
    line.put(sb);
    line.put(sc);
    line.put(" Out:");
    line.put(word);
    line.end(log);
}

void log_decision(std::ostream& log, const MERGE_DECISION& decision) {
    if (decision.kind == DECISION_SYNC) {
        LINE line;
        line.put("Synchronize ");
        line.put(decision.position[0]);
        line.put(" ");
        line.put(decision.position[1]);
        line.put(" ");
        line.put(decision.position[2]);
        line.end(log);
        return;
    }
    log_merge_step(log, decision.slot, decision.status[0], decision.status[1], decision.status[2],
                   merge_word_text(decision.word));
}
