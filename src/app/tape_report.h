// The per-image statistics report on standard output: the label, the description, the record
// count, the rate and the counts by status.
#pragma once

#include <cstdint>
#include <ostream>

#include "tape/tape.h"

// The report line label for statuses 1 to 5, empty for any other.
const char* status_label(uint8_t status);

// The label, the description, the counts by status, then an empty line; each line flushed. The
// label and the description are printed as safe_text shows them.
void print_tape_report(const TapeImage& image, const char* label, std::ostream& out);
