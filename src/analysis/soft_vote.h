// The soft vote: where the byte vote over damaged copies of one record fails, each data bit is
// decided by what the recordings heard of it, added up. A recording's values are its tones'
// powers (mark less space), so each is first divided by its own recording's level: a loud
// recording does not outvote two quiet ones, and three faint looks at a bit add up to one
// clearer one. A bit whose sum stays within the floor, a few times the spread the sum has where
// no recording heard anything, is not decided by its sign, and then neither is the record:
// nothing is guessed, and no uncertain bit is tried both ways.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/tape.h"

// What one recording heard of one record.
struct SOFT_LOOK {
    const int8_t* values;  // SOFT_BITS_PER_BYTE a byte, as soft_code makes them
    double level;          // its recording's clear bit, above 0
    double spread;         // a bit's value's spread where only its recording's noise is heard
};

constexpr int MAX_SOFT_LOOKS = 3;  // a vote's looks: one from each read

// The floor is this many times the spread of the sum of normalised values where no recording
// heard anything. A bit no recording heard passes it 4 times in 10, so nine such bits all pass
// it about 3 times in 10,000, and a wrong record must then still pass its checksum. Every bit of
// a weak stretch must pass it too, so a higher floor rebuilds fewer records: at twice this, few
// more than the byte vote does (bench/README.md).
constexpr double SOFT_FLOOR_SPREADS = 0.75;

// A bit whose sum is within this many spreads is in doubt: the checksum must tell it (and the
// others in doubt) from every other value they could take.
constexpr double SOFT_SURE_SPREADS = 3;

// An 8-bit sum with end-around carry is the bytes' sum modulo 255.
constexpr uint32_t CHECKSUM_MODULUS = 255;

// The look the record at position of a read gives: false when it carries no soft values, or
// its recording has no level to weigh them by. Noise of power n per sample gives each detector
// n / p over a bit of p samples, and their difference a spread of sqrt(2) n / p.
bool soft_look_at(const TAPE_IMAGE& read, uint32_t position, SOFT_LOOK& look);

// The floor for a vote of these looks.
double soft_floor(const SOFT_LOOK* looks, int count);

// Decides each bit of length bytes by the sign of the sum of the looks' values (up to
// MAX_SOFT_LOOKS of them), each divided by its level, into out; true when every bit's sum is beyond the floor. (out is then the vote;
// otherwise it is not to be used.)
bool soft_vote(const SOFT_LOOK* looks, int count, uint32_t length, uint8_t* out,
               std::vector<uint32_t>& doubtful);

// Whether the checksum over bytes [first, length - 1), carried in the last byte, tells the
// doubtful bits (bit k of byte b is b * 8 + k) from every other value they could take: no
// flip of some of them leaves it agreeing as before. It says only whether a vote may be
// trusted; no bit is ever flipped to make a checksum agree.
bool checksum_pins(const uint8_t* bytes, uint32_t length, uint32_t first,
                   const std::vector<uint32_t>& doubtful);
