// Records only one read holds: whether one is placed, and where. A good record that a run of
// resynchronisations passed over and no other read holds, or that a step wrote a record of
// another kind over, is placed where its read's order and its time on the other reads put it:
// when it is a standard block, or of a length the steps wrote often enough (noise is of no
// such length), when the output does not hold it and no other read holds it just ahead, and
// when time puts it in order on every other read. One whose length is not yet known, or that
// the other reads still hold records before, waits for the end of the merge. A lucky record
// goes in front of the record its read holds after it when a step already wrote that one.
//
// These functions decide; the merge (merge.cpp) writes what they decide.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/merge_index.h"
#include "analysis/read_set.h"
#include "analysis/recovery.h"
#include "analysis/time_line.h"
#include "tape/tape.h"

// How far back in the output the records around a record one read holds are looked for.
constexpr uint32_t WRITTEN_LOOK_BACK = 64;
// Shorter good records are what noise makes.
constexpr uint32_t ONE_READ_MIN_LENGTH = 8;
// A record of another length needs this many of its length written by steps.
constexpr uint32_t ONE_READ_LENGTH_PEERS = 2;
// Records one read holds that wait for the end of the merge, for their length to be known.
constexpr uint32_t MAX_WAITING = 512;
constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

// What the output holds, for the records one read holds: fingerprints and the lengths of the
// records written by steps. Made the first time it is asked, then kept up to date.
struct OutputCensus {
    bool built = false;
    uint32_t seen = 0;  // output records counted
    std::unordered_map<uint64_t, uint32_t> prints;
    std::unordered_map<uint32_t, uint32_t> lengths;
    std::unordered_map<uint32_t, uint32_t> recovered_lengths;  // kept from the start
};

// Counts the output records written since the census last looked (appended at the end).
void census_catch_up(OutputCensus& census, const TapeImage& output);
// A record the recovery writes, at any place: counted at once.
void census_add_recovered(OutputCensus& census, const TapeRecord& record, uint64_t print);
bool census_holds(const OutputCensus& census, uint64_t print);
uint32_t census_step_records(const OutputCensus& census, uint32_t length);

// A record a recovery writes: one it picked (two or three holders), or one that one read
// holds.
struct RecoveryItem {
    ReadSet holders;
    uint32_t position[3];
    bool one_read;
    ReadTime mapped[3];       // of a record one read holds, on the other reads' time lines
    SearchWindow windows[3];  // where the other reads' copies were looked for
};

// A record one read holds that waits for the end of the merge: its length was not yet known
// for a tape's, or the other reads still hold records that come before it in time. Placed
// then by the written records around place, the output's count when it was put off.
struct WaitingRecord {
    uint8_t read;  // 0 to 2
    uint32_t position;
    uint32_t place;
    SearchWindow windows[3];
};

// The order records are written in around a place: records already written (item NO_SLOT,
// by slot) and items.
struct OrderEntry {
    uint32_t slot;
    uint32_t item;
};

struct OrderContext {
    const ReadView* reads;  // three
    const TapeImage* output;
    const std::vector<RecoveryItem>* items;
};

// The slot nearest around, within span on either side, of an output record equal to record;
// NO_SLOT when none is.
uint32_t find_written(const TapeImage& output, const TapeRecord& record, uint32_t around,
                      uint32_t span);

// Where in order[from, to) the record one read holds goes: after every entry that comes
// before it in time (or whose time cannot be told on a read it was put on), before the first
// that does not.
size_t place_by_time(const OrderContext& context, const std::vector<OrderEntry>& order, size_t from,
                     size_t to, const RecoveryItem& one);

// ---- in the merge

struct MergeState;
struct Positions;
struct CaseRow;

// Adds to the merge's items the good records that only one read's run holds where the rules
// place them, and puts off those that must wait. At the end of the merge (final) nothing more
// is to come: a record whose length is not known by then stays out.
void add_one_read(MergeState& m, const RecoveryRun runs[3], bool final);

// After a step of the row at positions at: the merge's items are the good records of another
// kind that the step wrote over, where the rules place them (or put off).
void find_outvoted(MergeState& m, const CaseRow& row, const Positions& at);

// Orders the merge's items for writing, in the workspace's order: picks keep their order at
// the end of the output; a record one read holds goes after the records its read holds before
// it and before those its read holds after it, written already or not, and among the others
// by time. Returns the slot of the order's first entry.
uint32_t order_items(MergeState& m);

// The records put off since the last recovery wait at the output's count.
void keep_places(MergeState& m);

// Whether a record that waited is placed at the end of the merge, and where (between the
// written records its read holds around it near the place it was put off at, among the others
// by time); one is the record to write.
bool place_waiting_record(MergeState& m, const WaitingRecord& w, RecoveryItem& one, uint32_t& slot);

// Where a lucky record just written (the output's last) goes: in front of the next good
// record its read holds, when a step already wrote that one while this read was still on the
// damaged record before it (a step that outvoted a noise block leaves its read one record
// behind); else where it is.
uint32_t lucky_slot(const MergeState& m, int lucky);
