// Record classification by length and checksum.
#pragma once

#include "tape/tape.h"

// Sets the status of records 0 to count - 1, judging each record's checksum by the rule it
// carries on a tape of that rule; nothing else changes. Idempotent.
void classify_records(TapeImage& image, ChecksumRule rule = CHECKSUM_STANDARD);
