// Writing numbers and words into a buffer sized by the caller, for lines that are printed in
// great numbers (the merge log, long notes) without a formatted-output call per piece.
#pragma once

#include <cstdint>
#include <cstring>

// The decimal digits of value at at; returns the end.
inline char* put_number(char* at, uint32_t value) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[10];
    char* first = digits + sizeof digits;
    while (value >= 100) {
        first -= 2;
        std::memcpy(first, pairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        first -= 2;
        std::memcpy(first, pairs + 2 * value, 2);
    } else {
        *--first = static_cast<char>('0' + value);
    }
    const size_t n = static_cast<size_t>(digits + sizeof digits - first);
    std::memcpy(at, first, n);
    return at + n;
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
