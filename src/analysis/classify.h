// Record classification by length and checksum, and the per-image statistics report.
#pragma once

#include <ostream>

#include "tape/tape.h"

// Sets the status of records 0 to count - 1, judging each record's checksum by the rule it
// carries on a tape of that rule; nothing else changes. Idempotent.
void classify_records(TAPE_IMAGE& image, CHECKSUM_RULE rule = CHECKSUM_STANDARD);

// The report line label for statuses 1 to 5, empty for any other.
const char* status_label(uint8_t status);

// The label, the description, the counts by status, then an empty line; each line flushed.
void print_tape_report(const TAPE_IMAGE& image, const char* label, std::ostream& out);
