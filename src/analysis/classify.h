// Record classification by length and checksum.
#pragma once

#include "tape/tape.h"

// Sets the status of records 0 to count - 1; nothing else changes. Idempotent.
void classify_records(TAPE_IMAGE& image);
