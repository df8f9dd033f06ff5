// Sets of the three reads, a bit each: the reads that hold a record, agree or take part. Read
// 0 is the first (A), 1 the second (B), 2 the third (C).
#pragma once

#include <cstdint>

enum ReadSet : uint8_t {
    READS_NONE = 0,
    READ_A = 1,
    READ_B = 2,
    READ_C = 4,
    READS_AB = READ_A | READ_B,
    READS_AC = READ_A | READ_C,
    READS_BC = READ_B | READ_C,
    READS_ABC = READ_A | READ_B | READ_C,
};

inline bool in_set(uint8_t set, int read) {
    return (set >> read & 1) != 0;
}

// The set of read alone.
inline ReadSet only(int read) {
    return static_cast<ReadSet>(1u << read);
}

inline ReadSet operator|(ReadSet x, ReadSet y) {
    return static_cast<ReadSet>(uint8_t{x} | uint8_t{y});
}

inline ReadSet& operator|=(ReadSet& x, ReadSet y) {
    return x = x | y;
}

// The first read of a set that is not empty.
inline int first_in_set(uint8_t set) {
    return in_set(set, 0) ? 0 : in_set(set, 1) ? 1 : 2;
}
