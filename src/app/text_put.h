// Writing numbers and words into a buffer sized by the caller, for lines that are printed in
// great numbers (the merge log, long notes) without a formatted-output call per piece.
#pragma once

#include <cstdint>
#include <cstring>

// The decimal digits of value at at; returns the end. The digits are counted first (from the
// highest bit set, as log10 from log2) and then written from the last, two at a time, so that
// no copy of a varying length is needed.
inline char* put_number(char* at, uint32_t value) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Below table[t] a number has t digits rather than t + 1.
    static const uint32_t table[10] = {0,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
    const uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(value | 1));
    const uint32_t t = bits * 1233 >> 12;
    char* const end = at + t + 1 - (value < table[t]);
    char* first = end;
    while (value >= 100) {
        first -= 2;
        std::memcpy(first, pairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(first - 2, pairs + 2 * value, 2);
    } else {
        first[-1] = static_cast<char>('0' + value);
    }
    return end;
}

template <size_t N>
char* put_text(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

inline char* put_text(char* at, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    return at + n;
}
