// Prepares the merged image for writing: gaps snapped to three lengths, standard records
// given fresh checksums.
#pragma once

#include "tape/tape.h"

// Gaps become 250, 3000 or 20000 when quantise_gaps; every 132-byte record gets the checksum
// of its other bytes as its last byte. Status, lengths and other bytes are untouched, and so
// are the bytes a record shares with another image: one whose checksum changes gets its own.
void normalise_tape(TapeImage& image, bool quantise_gaps);
