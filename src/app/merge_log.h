// The merge log on standard output, a line per decision as the merge takes it.
#pragma once

#include <cstdint>
#include <ostream>

#include "analysis/merge.h"

// "Record:7 Status:211 Out:good", flushed.
void log_merge_step(std::ostream& log, uint32_t iO, uint8_t sa, uint8_t sb, uint8_t sc,
                    const char* word);

// A record's line, or "Synchronize A B C" with the new positions.
void log_decision(std::ostream& log, const MERGE_DECISION& decision);
