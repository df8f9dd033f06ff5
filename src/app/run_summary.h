// The closing note and the record map, printed from the merge's decisions and what they come
// to (MergeOutcome).
#pragma once

#include <cstdio>
#include <ostream>
#include <vector>

#include "analysis/merge.h"
#include "analysis/merge_outcome.h"
#include "tape/tape.h"

// The map's word for a check word, and what the closing note's "need checking" line says of it
// (nullptr for a word that line does not list).
const char* check_word_text(CheckWord check);
const char* need_checking_text(CheckWord check);

// One output record as its step decided it.
struct MapRow {
    MergeWord word;
    CheckWord check;
    RecordStatus status[3];
    ReadSet held;  // the reads it took part from
    uint32_t position[3];
};

// The map's rows, a row per output record, kept only when a map is asked for.
struct RunSummary {
    bool keep_rows = false;
    std::vector<MapRow> rows;
};

void summarise(RunSummary& summary, const MergeDecision& decision);

// After the merged image's report: the records to check, those held by one read only, the
// records left out, and the damaged records not written.
void print_closing_note(std::ostream& err, const char* output_name, const MergeOutcome& outcome,
                        const TapeImage& output, const TapeImage* const reads[3]);

// After the report of a read converted alone: its damaged records, by number and status.
void print_damaged_as_read(std::ostream& err, const char* output_name, const TapeImage& read);

// The map: a header line, a line per output record, then a line per record left out and one
// per damaged record not written.
struct RecordMap {
    const RunSummary* summary;
    const MergeOutcome* outcome;
    const TapeImage* output;
    const TapeImage* const* reads;
};

// An output writer for the map; 0 or the errno of the first failure.
int write_record_map(std::FILE* file, const void* map);
