// Records only one read holds: where time puts them on the other reads' time lines, what the
// output already holds, and the order a recovery writes its records in.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/merge_index.h"
#include "analysis/recovery.h"
#include "tape/tape.h"

// How far from a record one read holds the records it shares with another read are looked
// for, on either side, and how far back in the output the record after it is.
constexpr uint32_t SHARED_SPAN = 32;
constexpr uint32_t WRITTEN_LOOK_BACK = 64;
// Shorter good records are what noise makes.
constexpr uint32_t ONE_READ_MIN_LENGTH = 8;
// A record of another length needs this many of its length written by steps.
constexpr uint32_t ONE_READ_LENGTH_PEERS = 2;
// Records one read holds that wait for the end of the merge, for their length to be known.
constexpr uint32_t MAX_WAITING = 512;
constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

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

// Puts the start of record x of read h on read o's time line by the records h shares with o
// nearest before and after it (an offset and a speed; with none on one side, the two nearest
// on the other; with one in all, speed 1). False when they share none near it, or when the
// time falls outside o's copies of the shared records around it.
READ_TIME map_onto(const READ_VIEW& h, uint32_t x, const READ_VIEW& o, SEARCH_WINDOW window);

// Whether record p of read o starts before time t of its time line.
bool starts_before(const READ_VIEW& o, uint32_t p, const READ_TIME& t);

// What the output holds, for the records one read holds: fingerprints and the lengths of the
// records written by steps. Made the first time it is asked, then kept up to date.
struct OUTPUT_CENSUS {
    bool built = false;
    uint32_t seen = 0;  // output records counted
    std::unordered_map<uint64_t, uint32_t> prints;
    std::unordered_map<uint32_t, uint32_t> lengths;
    std::unordered_map<uint32_t, uint32_t> recovered_lengths;  // kept from the start
};

// Counts the output records written since the census last looked (appended at the end).
void census_catch_up(OUTPUT_CENSUS& census, const TAPE_IMAGE& output);
// A record the recovery writes, at any place: counted at once.
void census_add_recovered(OUTPUT_CENSUS& census, const TAPE_RECORD& record, uint64_t print);
bool census_holds(const OUTPUT_CENSUS& census, uint64_t print);
uint32_t census_step_records(const OUTPUT_CENSUS& census, uint32_t length);

// A record a recovery writes: one it picked (two or three holders), or one that one read
// holds.
struct RECOVERY_ITEM {
    uint8_t holders;  // READ_SET
    uint32_t position[3];
    bool one_read;
    READ_TIME mapped[3];       // of a record one read holds, on the other reads' time lines
    SEARCH_WINDOW windows[3];  // where the other reads' copies were looked for
};

// A record one read holds that waits for the end of the merge: its length was not yet known
// for a tape's, or the other reads still hold records that come before it in time. Placed
// then by the written records around place, the output's count when it was put off.
struct WAITING_RECORD {
    uint8_t read;
    uint32_t position;
    uint32_t place;
    SEARCH_WINDOW windows[3];
};

// The order records are written in around a place: records already written (item NO_SLOT,
// by slot) and items.
struct ORDER_ENTRY {
    uint32_t slot;
    uint32_t item;
};

struct ORDER_CONTEXT {
    const READ_VIEW* reads;  // three
    const TAPE_IMAGE* output;
    const std::vector<RECOVERY_ITEM>* items;
};

// The slot nearest around, within span on either side, of an output record equal to record;
// NO_SLOT when none is.
uint32_t find_written(const TAPE_IMAGE& output, const TAPE_RECORD& record, uint32_t around,
                      uint32_t span);

// Where in order[from, to) the record one read holds goes: after every entry that comes
// before it in time (or whose time cannot be told on a read it was put on), before the first
// that does not.
size_t place_by_time(const ORDER_CONTEXT& context, const std::vector<ORDER_ENTRY>& order,
                     size_t from, size_t to, const RECOVERY_ITEM& one);
