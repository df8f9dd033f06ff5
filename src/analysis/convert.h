// One read taken alone, on purpose: its records go out as they were read, each handed to the
// listener as a decision like the merge's, so the map and the notes are made the same way.
#pragma once

#include "analysis/merge.h"
#include "tape/tape.h"

// Fills O (fresh) with the read's description, rate and records, bytes, gaps and rates as
// they are. The read is classified; each decision says its record's status in the first
// read's place, and whether its checksum fails.
void convert_read(const TAPE_IMAGE& read, TAPE_IMAGE& O, const MERGE_LISTENER& listener,
                  OUTPUT_BYTES bytes = OUTPUT_COPIES);
