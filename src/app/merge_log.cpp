#include "app/merge_log.h"

void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word) {
    log << "Record:" << iO << " Status:" << unsigned{sa} << unsigned{sb} << unsigned{sc}
        << " Out:" << word << std::endl;
}

void log_decision(std::ostream& log, const MERGE_DECISION& decision) {
    if (decision.kind == DECISION_SYNC) {
        log << "Synchronize " << decision.position[0] << " " << decision.position[1] << " "
            << decision.position[2] << std::endl;
        return;
    }
    log_merge_step(log, decision.slot, decision.status[0], decision.status[1], decision.status[2],
                   merge_word_text(decision.word));
}
