// The merge log on standard output, a line per decision as the merge takes it.
#pragma once

#include <cstdint>
#include <ostream>

#include "analysis/merge.h"
#include "app/standard_output.h"

// Where a run's log goes: straight into standard output's buffer when the stream writes
// through one (a line is then a few stores, sent or held as its pace says), else through the
// stream, flushed a line at a time.
struct MergeLog {
    std::ostream* stream;
    FdOutputBuffer* direct;  // the stream's buffer, or null
};

MergeLog merge_log_to(std::ostream& out);

// The word the log and the map print for what was done with a record.
const char* merge_word_text(MergeWord word);

// "Record:7 Status:211 Out:good", a line: the output record's number and the statuses of
// the three records it was made from.
void log_merge_step(std::ostream& log, uint32_t slot, uint8_t first, uint8_t second, uint8_t third,
                    const char* word);

// A record's line, or "Synchronize 21 20 21" with the reads' new positions.
void log_decision(MergeLog& log, const MergeDecision& decision);
void log_decision(std::ostream& log, const MergeDecision& decision);
