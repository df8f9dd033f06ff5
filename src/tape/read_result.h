// What a reader found besides the records: everything it did not keep, and where, so that
// the driver can say so. Places are chunk numbers in a CAS file (the description chunk is 1)
// and line numbers in a hex dump (from 1).
#pragma once

#include <cstdint>

#include "tape/tape.h"

// Chunk types told apart in a note; any further types are counted together.
constexpr int MAX_NOTED_CHUNK_TYPES = 8;

struct SKIPPED_CHUNKS {
    char type[4];    // as in the file, any bytes
    uint32_t count;  // chunks of this type passed over
    uint32_t first;  // place of the first and of the last
    uint32_t last;
};

struct READ_RESULT {
    int error = 0;  // errno that cut reading short, 0 if none; set by whoever opened the file

    // A CAS file whose name says hex dump, known by its first bytes; a hex dump whose name
    // says CAS file, known the same way; a file named as a CAS file that is neither.
    bool cas_by_content = false;
    bool hex_by_content = false;
    bool not_cas = false;

    // Chunks after the first that are neither data nor baud.
    uint32_t skipped_total = 0;
    uint32_t skipped_kinds = 0;  // entries used in skipped, <= MAX_NOTED_CHUNK_TYPES
    SKIPPED_CHUNKS skipped[MAX_NOTED_CHUNK_TYPES] = {};
    uint32_t skipped_others = 0;  // chunks of types beyond the table

    // The image was full: the record at limit_place and every one after it were not kept.
    IMAGE_LIMIT limit = LIMIT_NONE;
    uint32_t limit_place = 0;
    uint32_t records_not_read = 0;

    // Records longer than a record holds, kept cut to MAX_RECORD_DATA bytes.
    uint32_t records_cut = 0;
    uint32_t first_cut_place = 0;
    uint32_t first_cut_length = 0;  // its length in the file

    // The input ended inside a record: its data, or its header (the chunk header, or a hex
    // dump's gap and length).
    bool ended_in_record = false;
    bool ended_record_dropped = false;  // no byte of it came, so it was left out
    uint32_t ended_place = 0;
    uint32_t ended_length = 0;  // bytes it should have had; 0 when its header was cut
    uint32_t ended_got = 0;     // bytes that came

    // The description was longer than MAX_NAME: its length in the file.
    uint32_t name_length = 0;

    // A hex dump whose reading stopped at something that is not a number, with more than
    // white space after it: the line of the first thing not read.
    uint32_t stopped_line = 0;
};

// Says that the input ended inside the record at place: length bytes were due (0 when its
// header was cut), got came; end says whether the record was kept.
inline void note_record_ended(READ_RESULT& result, READ_END end, uint32_t place, uint32_t length,
                              uint32_t got) {
    result.ended_in_record = true;
    result.ended_record_dropped = end == RECORD_CUT_DROPPED;
    result.ended_place = place;
    result.ended_length = length;
    result.ended_got = got;
}
