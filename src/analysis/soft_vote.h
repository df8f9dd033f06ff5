// The soft vote: where the byte vote over damaged copies of one record fails, each data bit is
// decided by what the recordings heard of it, added up. A recording's values are its tones'
// powers (mark less space), so each is first divided by its own recording's level: a loud
// recording does not outvote two quiet ones, and three faint looks at a bit add up to one
// clearer one. A bit whose sum stays within the floor, set from the spread the sum has where no
// recording heard anything, is not decided by its sign, and then neither is the record:
// nothing is guessed, and no uncertain bit is tried both ways.
#pragma once

#include <cstdint>

#include "tape/tape.h"

constexpr uint32_t EVERY_BYTE = UINT32_MAX;

// What one recording heard of one record.
struct SoftLook {
    const int8_t* values;  // SOFT_BITS_PER_BYTE a byte, as soft_code makes them
    double level;          // its recording's clear bit, above 0
    double spread;         // a bit's value's spread where only its recording's noise is heard
    // A copy of another length speaks for the bytes it lines up with: those before
    // covered_bytes, and those from tail_from on, where its byte k + tail_shift is the record's
    // byte k (a byte or more gained or lost between).
    uint32_t covered_bytes = EVERY_BYTE;
    uint32_t tail_from = EVERY_BYTE;
    int32_t tail_shift = 0;
};

constexpr int MAX_SOFT_LOOKS = 3;  // a vote's looks: one from each read

// The floor is this many times the spread of the sum of normalised values where no recording
// heard anything. A bit no recording heard passes it about once in 22 (and a wrong bit alone
// never passes the checksum), so the sum's sign alone decides no bit. A lower floor rebuilds
// more records (half a spread about eight times as many on the recordings of
// bench/README.md), but lets a bit no recording heard pass 6 times in 10, and leaves it to the
// other bits and the checksum to keep a guess out.
constexpr double SOFT_FLOOR_SPREADS = 2;

// Of three looks, one whose byte differs from the other two's (which are the same) in this many
// bits or more is out of step there, framed off its bits, and the other two decide that byte.
// Noise alone seldom turns two bits of one byte in one look while the other two agree on it.
constexpr int OUT_OF_STEP_BITS = 2;

// The look the record at position of a read gives: false when it carries no soft values, or
// its recording has no level to weigh them by. Noise of power n per sample gives each detector
// n / p over a bit of p samples, and their difference a spread of sqrt(2) n / p.
bool soft_look_at(const TapeImage& read, uint32_t position, SoftLook& look);

// The floor for a vote of these looks.
double soft_floor(const SoftLook* looks, int count);

// A frame that leaves another's by a bit or less turns only the bits where the data changes, so
// it has often left it a byte before it hears a byte two bits away.
constexpr uint32_t LEFT_FRAME_BYTES_BEFORE = 1;

// Of three looks, lines up the one at partial, a copy of copy_length bytes, with the other two
// (of length bytes): from the record's start, up to LEFT_FRAME_BYTES_BEFORE before the first
// byte where it heard a byte OUT_OF_STEP_BITS bits or more from each of theirs, where its frame
// left theirs (a byte gained or lost, or its record cut short after a slip); and, of another
// length, from the record's end back to as far after the last such byte, its bytes counted from
// its own end.
void line_up_copy(SoftLook* looks, int partial, uint32_t length, uint32_t copy_length);

// Decides each bit of length bytes by the sign of the sum of the looks' values (up to
// MAX_SOFT_LOOKS of them), each divided by its level, into out; true when every bit's sum is
// beyond the floor, false as soon as one is not (out is then not to be used). Of three looks, at
// a byte where one is out of step, or that it does not cover, the other two's sum decides,
// beyond their own floor.
bool soft_vote(const SoftLook* looks, int count, uint32_t length, uint8_t* out);
