// The merge log on standard output, a line per decision as the merge takes it.
#pragma once

#include <cstdint>
#include <ostream>

#include "analysis/merge.h"
#include "app/standard_output.h"

// Where a run's log goes: straight into standard output's buffer when the stream writes
// through one (a line is then a few stores, sent or held as its pace says), else through the
// stream, flushed a line at a time.
struct MERGE_LOG {
    std::ostream* stream;
    FD_OUTPUT_BUFFER* direct;  // the stream's buffer, or null
};

MERGE_LOG merge_log_to(std::ostream& out);

// "Record:7 Status:211 Out:good", a line.
void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word);

// A record's line, or "Synchronize A B C" with the new positions.
void log_decision(MERGE_LOG& log, const MERGE_DECISION& decision);
void log_decision(std::ostream& log, const MERGE_DECISION& decision);
