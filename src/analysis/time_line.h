// A read's time line: when each of its records starts, from the gaps and records before it,
// and where a record of one read falls on another read's time line, by the records the two
// reads share around it. The merge places records one read holds by it.
#pragma once

#include <cstdint>

#include "analysis/merge_index.h"
#include "tape/tape.h"

// How far from a record one read holds the records it shares with another read are looked
// for, on either side.
constexpr uint32_t SHARED_SPAN = 32;

struct READ_VIEW {
    const TAPE_IMAGE* image;
    const READ_INDEX* index;
    uint32_t count;
};

// What a record takes on tape: ten bits a byte at its rate, 600 baud where none is known.
double record_ms(const TAPE_RECORD& record);

// The start of record to less the start of record from in one read (negative when to comes
// first): the gaps and records between them.
double elapsed_ms(const TAPE_IMAGE& image, uint32_t from, uint32_t to);

// A time on a read's time line: offset ms after the start of its record ref.
struct READ_TIME {
    bool valid;
    uint32_t ref;
    double offset;
};

// Where another read's copies are looked for: positions [from, to).
struct SEARCH_WINDOW {
    uint32_t from, to;
};

// Puts the start of the holder's record x on the other read's time line by the records the
// holder shares with it nearest before and after x (an offset and a speed; with none on one
// side, the two nearest on the other; with one in all, speed 1). False when they share none
// near it, or when the time falls outside the other's copies of the shared records around it.
READ_TIME map_onto(const READ_VIEW& holder, uint32_t x, const READ_VIEW& other,
                   SEARCH_WINDOW window);

// Whether record p of read other starts before time t of its time line.
bool starts_before(const READ_VIEW& other, uint32_t p, const READ_TIME& t);
