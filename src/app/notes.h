// The notes on standard error that say what a run did not keep: one line per kind per file.
#pragma once

#include <ostream>

#include "analysis/checksum_rule.h"
#include "analysis/merge.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// After a read: the error that cut it short, then for a CAS file or a hex dump the chunks
// skipped, a limit reached, records cut, the file ending inside a record, a long description,
// a hex dump that stopped early, a CAS file or a hex dump known by content, a file named as a
// CAS file that is not one (places in a hex dump are lines, else chunks); for a recording what
// could not be decoded, the stereo channel kept, the limits the decoder met, what the data
// chunk said and what was not decoded.
void print_read_notes(std::ostream& err, const char* file, const ReadResult& result);

// After the output is written: gaps_cut gaps a CAS file cannot hold, rates a hex dump cannot
// keep, or that no tape deck carries.
void print_written_notes(std::ostream& err, const char* file, const TapeImage& output,
                         uint32_t gaps_cut);

// After the merge: a merge ended by the output's limits.
void print_merge_notes(std::ostream& err, const char* file, const MergeResult& merge);

// After the reads' own notes: the checksum rule the tape's records of other lengths were
// found to carry, once per run; nothing for the standard rule.
void print_rule_note(std::ostream& err, const RuleFinding& finding);
