// The closing note and the record map, printed from the merge's decisions and what they come
// to (MERGE_OUTCOME).
#pragma once

#include <cstdio>
#include <ostream>
#include <vector>

#include "analysis/merge.h"
#include "analysis/merge_outcome.h"
#include "tape/tape.h"

// The map's word for a check word, and what the closing note's "need checking" line says of it
// (nullptr for a word that line does not list).
const char* check_word_text(CHECK_WORD check);
const char* need_checking_text(CHECK_WORD check);

// One output record as its step decided it.
struct MAP_ROW {
    MERGE_WORD word;
    CHECK_WORD check;
    RECORD_STATUS status[3];
    READ_SET held;  // the reads it took part from
    uint32_t position[3];
};

// The map's rows, a row per output record, kept only when a map is asked for.
struct RUN_SUMMARY {
    bool keep_rows = false;
    std::vector<MAP_ROW> rows;
};

void summarise(RUN_SUMMARY& summary, const MERGE_DECISION& decision);

// After the merged image's report: the records to check, those held by one read only, the
// records left out, and the damaged records not written.
void print_closing_note(std::ostream& err, const char* output_name, const MERGE_OUTCOME& outcome,
                        const TAPE_IMAGE& output, const TAPE_IMAGE* const reads[3]);

// After the report of a read converted alone: its damaged records, by number and status.
void print_damaged_as_read(std::ostream& err, const char* output_name, const TAPE_IMAGE& read);

// The map: a header line, a line per output record, then a line per record left out and one
// per damaged record not written.
struct RECORD_MAP {
    const RUN_SUMMARY* summary;
    const MERGE_OUTCOME* outcome;
    const TAPE_IMAGE* output;
    const TAPE_IMAGE* const* reads;
};

// An output writer for the map; 0 or the errno of the first failure.
int write_record_map(std::FILE* file, const void* map);
