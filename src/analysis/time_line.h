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

struct ReadView {
    const TapeImage* image;
    const ReadIndex* index;
    uint32_t count;
};

// What a record takes on tape: ten bits a byte at its rate, 600 baud where none is known.
double record_ms(const TapeRecord& record);

// The start of record to less the start of record from in one read (negative when to comes
// first): the gaps and records between them.
double elapsed_ms(const TapeImage& image, uint32_t from, uint32_t to);

// A time on a read's time line: offset ms after the start of its record ref.
struct ReadTime {
    bool valid;
    uint32_t ref;
    double offset;
};

// Where another read's copies are looked for: positions [from, to).
struct SearchWindow {
    uint32_t from, to;
};

// Puts the start of the holder's record x on the other read's time line by the records the
// holder shares with it nearest before and after x (an offset and a speed; with none on one
// side, the two nearest on the other; with one in all, speed 1). False when they share none
// near it, or when the time falls outside the other's copies of the shared records around it.
ReadTime map_onto(const ReadView& holder, uint32_t x, const ReadView& other, SearchWindow window);

// Whether record p of read other starts before time t of its time line.
bool starts_before(const ReadView& other, uint32_t p, const ReadTime& t);
