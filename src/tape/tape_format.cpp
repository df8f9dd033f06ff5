#include "tape/tape_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Adding with end-around carry step by step gives 0 for a plain sum of 0 and
// 1 + (sum - 1) mod 255 otherwise.
uint8_t fold_sum(uint64_t sum) {
    return sum == 0 ? 0 : static_cast<uint8_t>(1 + (sum - 1) % 255);
}

}  // namespace

uint8_t end_around_sum_plain(const uint8_t* bytes, size_t count) {
    // In runs of 256 bytes, which fit a 16-bit total, so that a compiler may add many at a
    // time in narrow lanes.
    uint64_t sum = 0;
    for (size_t i = 0; i < count;) {
        const size_t run_end = count - i > 256 ? i + 256 : count;
        uint16_t run = 0;
        for (; i < run_end; ++i)
            run = static_cast<uint16_t>(run + bytes[i]);
        sum += run;
    }
    return fold_sum(sum);
}

uint8_t end_around_sum(const uint8_t* bytes, size_t count) {
#if defined(__SSE2__)
    // PSADBW against zero adds eight bytes into each 64-bit half; the halves then take sums
    // of up to 2040 a step, which no input can carry out of 64 bits.
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    size_t i = 0;
    for (; count - i >= 128; i += 128) {
        const __m128i* at = reinterpret_cast<const __m128i*>(bytes + i);
        __m128i sums[8];
        for (int k = 0; k < 8; ++k)
            sums[k] = _mm_sad_epu8(_mm_loadu_si128(at + k), zero);
        for (int k = 0; k < 4; ++k)
            sums[k] = _mm_add_epi64(sums[k], sums[k + 4]);
        total = _mm_add_epi64(
            total, _mm_add_epi64(_mm_add_epi64(sums[0], sums[1]), _mm_add_epi64(sums[2], sums[3])));
    }
    for (; count - i >= 16; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        total = _mm_add_epi64(total, _mm_sad_epu8(a, zero));
    }
    if (i < count && count >= 16) {
        // The last 16 bytes, less those already added: a window on zeros, then ones.
        alignas(16) static const uint8_t WINDOW[32] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
        const __m128i keep =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(WINDOW + (count - i)));
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(last, keep), zero));
        i = count;
    }
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), total);
    uint64_t sum = halves[0] + halves[1];
    for (; i < count; ++i)
        sum += bytes[i];
    return fold_sum(sum);
#else
    return end_around_sum_plain(bytes, count);
#endif
}

bool standard_checksum_ok(const uint8_t* bytes, size_t length) {
    return length > 0 && end_around_sum(bytes, length - 1) == bytes[length - 1];
}
