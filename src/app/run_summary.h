// What the closing note and the record map are made from, gathered from the merge's decisions
// as they are taken; and the two of them.
#pragma once

#include <cstdio>
#include <ostream>
#include <vector>

#include "analysis/left_out.h"
#include "analysis/merge.h"
#include "tape/tape.h"

// What the map's check column says of an output record, in the order the words are tried: a
// record takes the first that applies.
enum CHECK_WORD : uint8_t {
    CHECK_LOST,
    CHECK_IMPOSIBLE,
    CHECK_CHECKSUM,
    CHECK_FRAMING,
    CHECK_SOFT,
    CHECK_ONE_READ,
    CHECK_OK,
};

const char* check_word_text(CHECK_WORD check);

// The check word of a record decision.
CHECK_WORD check_of(const MERGE_DECISION& decision);

// One output record as its step decided it.
struct MAP_ROW {
    MERGE_WORD word;
    CHECK_WORD check;
    uint8_t status[3];
    uint8_t held;  // READ_SET of the reads it took part from
    uint32_t position[3];
};

// A record to check: written with guessed bytes, or damaged as it was read.
struct CHECK_ROW {
    uint32_t slot;
    CHECK_WORD check;
    std::vector<uint32_t> lost_bytes;
};

// A record placed from the one read that holds it.
struct ONE_READ_ROW {
    uint32_t slot;
    READ_POSITION from;
};

struct RUN_SUMMARY {
    bool keep_rows = false;  // only a map needs a row per record
    uint32_t records = 0;    // written so far
    std::vector<MAP_ROW> rows;
    std::vector<CHECK_ROW> checks;
    std::vector<ONE_READ_ROW> one_read;
    std::vector<READ_POSITION> passed;
    std::vector<PASSED_DAMAGED> passed_damaged;
    WRITTEN_FROM written_from;
    uint32_t syncs = 0;
};

void summarise(RUN_SUMMARY& summary, const MERGE_DECISION& decision,
               const TAPE_IMAGE* const reads[3]);

// What the merge passed over and did not write.
struct NOT_WRITTEN {
    std::vector<READ_POSITION> left_out;
    std::vector<UNWRITTEN_DAMAGED> damaged;
};

// After the merged image's report: the records to check, those held by one read only, the
// records left out, and the damaged records not written.
void print_closing_note(std::ostream& err, const char* output_name, const RUN_SUMMARY& summary,
                        const NOT_WRITTEN& not_written, const TAPE_IMAGE& output,
                        const TAPE_IMAGE* const reads[3]);

// After the report of a read converted alone: its damaged records, by number and status.
void print_damaged_as_read(std::ostream& err, const char* output_name, const TAPE_IMAGE& read);

// The map: a header line, a line per output record, then a line per record left out and one
// per damaged record not written.
struct RECORD_MAP {
    const RUN_SUMMARY* summary;
    const NOT_WRITTEN* not_written;
    const TAPE_IMAGE* output;
    const TAPE_IMAGE* const* reads;
};

// An output writer for the map; 0 or the errno of the first failure.
int write_record_map(std::FILE* file, const void* map);
