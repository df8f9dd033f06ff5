// Writing numbers and words into a buffer sized by the caller, for lines that are printed in
// great numbers (the merge log, long notes) without a formatted-output call per piece.
#pragma once

#include <cstdint>
#include <cstring>

// The decimal digits of value at at; returns the end. Numbers below 10000 (nearly all that
// are printed: positions, lengths, gaps) each take a few stores; longer ones are counted first
// and written from the last digit, two at a time, so that no copy of a varying length is
// needed.
inline char* put_number(char* at, uint32_t value) {
    static const char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value < 100) {
        std::memcpy(at, PAIRS + 2 * value, 2);
        return at + 2;
    }
    if (value < 1000) {
        *at = static_cast<char>('0' + value / 100);
        std::memcpy(at + 1, PAIRS + 2 * (value % 100), 2);
        return at + 3;
    }
    if (value < 10000) {
        std::memcpy(at, PAIRS + 2 * (value / 100), 2);
        std::memcpy(at + 2, PAIRS + 2 * (value % 100), 2);
        return at + 4;
    }
    uint32_t digits = 5;
    for (uint32_t v = value / 100000; v > 0; v /= 10)
        ++digits;
    char* const end = at + digits;
    char* first = end;
    while (value >= 100) {
        first -= 2;
        std::memcpy(first, PAIRS + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(first - 2, PAIRS + 2 * value, 2);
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
