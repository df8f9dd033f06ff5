// One read taken alone, on purpose: its records go out as they were read, each handed to the
// listener as a decision like the merge's, so the map and the notes are made the same way.
#pragma once

#include "analysis/merge.h"
#include "tape/tape.h"

// Fills output (fresh) with the read's description, rate and records, bytes, gaps and rates as
// they are. The read is classified; each decision says its record's status in the first
// read's place, and whether its checksum fails. Returns, as the merge does, what the decisions
// come to.
MergeResult convert_read(const TapeImage& read, TapeImage& output, const MergeListener& listener,
                         OutputBytes bytes = OUTPUT_COPIES);
