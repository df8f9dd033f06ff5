#include "tape/hex_blocks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HEX_BLOCKS 1
#include <tmmintrin.h>
#else
#define HEX_BLOCKS 0
#endif

namespace {

#if HEX_BLOCKS

constexpr char DIGITS[] = "0123456789abcdef";

bool processor_has_ssse3() {
    // Run before main, to set the statics below: the features must be looked up first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

const bool SSSE3_PRESENT = processor_has_ssse3();
bool use_blocks = SSSE3_PRESENT;

// A block is three 16-byte lanes of text, position j = 16 * lane + i in the block: a token's
// space at every j divisible by 3, its two characters after it.
struct LaneTables {
    // Reading: where each token's first and second character come from, 0x80 for none.
    alignas(16) uint8_t first[3][16];
    alignas(16) uint8_t second[3][16];
    // Reading, the common case: text minus floor is at most room exactly where a space is
    // ' ' and a character is above ' ' (so neither space, CR nor 0x1A).
    alignas(16) uint8_t floor[3][16];
    alignas(16) uint8_t room[3][16];
    // Writing: where each character comes from among the digits of the first eight bytes
    // and of the last eight, in pairs, 0x80 for none; and the spaces between.
    alignas(16) uint8_t early[3][16];
    alignas(16) uint8_t late[3][16];
    alignas(16) uint8_t spaces[3][16];
};

constexpr LaneTables make_lane_tables() {
    LaneTables t{};
    for (int lane = 0; lane < 3; ++lane) {
        for (int i = 0; i < 16; ++i) {
            const int j = 16 * lane + i;
            const bool space = j % 3 == 0;
            t.floor[lane][i] = space ? 0x20 : 0x21;
            t.room[lane][i] = space ? 0x00 : 0xde;
            // Written, byte k takes 3k to 3k + 2: its two digits and a space.
            const int k = j / 3, digit = j % 3;
            t.early[lane][i] = digit < 2 && k < 8 ? static_cast<uint8_t>(2 * k + digit) : 0x80;
            t.late[lane][i] = digit < 2 && k >= 8 ? static_cast<uint8_t>(2 * k - 16 + digit) : 0x80;
            t.spaces[lane][i] = digit == 2 ? ' ' : 0;
            t.first[lane][i] = 0x80;
            t.second[lane][i] = 0x80;
        }
        // Read, token k's characters are at 3k + 1 and 3k + 2.
        for (int k = 0; k < 16; ++k) {
            if ((3 * k + 1) / 16 == lane) t.first[lane][k] = static_cast<uint8_t>((3 * k + 1) % 16);
            if ((3 * k + 2) / 16 == lane)
                t.second[lane][k] = static_cast<uint8_t>((3 * k + 2) % 16);
        }
    }
    return t;
}

constexpr LaneTables LANES = make_lane_tables();

#define SSSE3 __attribute__((target("ssse3")))

inline __m128i table(const uint8_t (&row)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

inline __m128i bytes_of(uint8_t value) {
    return _mm_set1_epi8(static_cast<char>(value));
}

// 0xff where x <= bound, as unsigned bytes (by the maximum, so that x need not be kept).
inline __m128i at_most(__m128i x, __m128i bound) {
    return _mm_cmpeq_epi8(_mm_max_epu8(x, bound), bound);
}

SSSE3 inline __m128i gather(__m128i a, __m128i b, __m128i c, const uint8_t (&rows)[3][16]) {
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, table(rows[0])), _mm_shuffle_epi8(b, table(rows[1]))),
        _mm_shuffle_epi8(c, table(rows[2])));
}

// The reader's byte for each pair of characters, by the same arithmetic as its tables: a
// character is worth c - '0' up to '9', c - 'A' + 10 from 'A' to 'F', c - 'a' + 10 otherwise,
// and the byte is the first's worth times 16 plus the second's, both taken mod 256.
inline __m128i pair_bytes(__m128i first, __m128i second) {
    const __m128i nine = bytes_of('9');
    // Times 16 only the first's low four bits count, and those are c's own for c <= '9' and
    // those of c + 9 otherwise (-55 and -87 both leave 9 mod 16).
    const __m128i first_digit = at_most(first, nine);
    __m128i high = _mm_add_epi8(first, _mm_andnot_si128(first_digit, bytes_of(9)));
    high = _mm_slli_epi16(_mm_and_si128(high, bytes_of(0x0f)), 4);
    const __m128i second_digit = at_most(second, nine);
    const __m128i letter = _mm_sub_epi8(second, bytes_of('A'));
    const __m128i capital = at_most(letter, bytes_of(5));
    __m128i low = _mm_sub_epi8(second, bytes_of('a' - 10));
    low = _mm_add_epi8(low, _mm_and_si128(second_digit, bytes_of('a' - 10 - '0')));
    low = _mm_add_epi8(low, _mm_and_si128(capital, bytes_of('a' - 'A')));
    return _mm_add_epi8(high, low);
}

// 0xff for the bytes the reader takes as space: ' ', TAB, LF, VT, FF.
inline __m128i space_bytes(__m128i x) {
    const __m128i control = at_most(_mm_sub_epi8(x, bytes_of('\t')), bytes_of('\f' - '\t'));
    return _mm_or_si128(control, _mm_cmpeq_epi8(x, bytes_of(' ')));
}

inline uint64_t mask_of(__m128i a, __m128i b, __m128i c) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(a))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(b))) << 16 |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(c))) << 32;
}

// Bits 0, 3, ..., 48: where a block's spaces belong.
constexpr uint64_t SPACES_AT = [] {
    uint64_t bits = 0;
    for (int k = 0; k <= 16; ++k)
        bits |= uint64_t{1} << (3 * k);
    return bits;
}();

// The tokens at the start of the block at in that are plain ones, by the reader's every rule;
// counts the line feeds among their spaces. Out of the way of the common case.
__attribute__((noinline)) uint32_t plain_tokens(const uint8_t* in, uint64_t& line_feeds) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const uint8_t after = in[48];
    const bool after_is_space = after == ' ' || static_cast<uint8_t>(after - '\t') <= '\f' - '\t';
    const uint64_t space =
        mask_of(space_bytes(a), space_bytes(b), space_bytes(c)) | uint64_t{after_is_space} << 48;
    auto breaking = [](__m128i x) {
        return _mm_or_si128(_mm_cmpeq_epi8(x, bytes_of('\r')), _mm_cmpeq_epi8(x, bytes_of(0x1a)));
    };
    const uint64_t wrong = (space ^ SPACES_AT) | mask_of(breaking(a), breaking(b), breaking(c));
    // A token is whole when its four bytes, ending space included, are as they should be.
    uint32_t whole = HEX_BLOCK_TOKENS;
    if (wrong != 0) {
        const uint32_t first_wrong = static_cast<uint32_t>(__builtin_ctzll(wrong));
        whole = first_wrong == 0 ? 0 : (first_wrong - 1) / 3;
    }
    const __m128i lf = bytes_of('\n');
    const uint64_t feeds =
        mask_of(_mm_cmpeq_epi8(a, lf), _mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(c, lf)) &
        ((uint64_t{1} << (3 * whole)) - 1);
    if (feeds != 0) line_feeds += static_cast<uint64_t>(__builtin_popcountll(feeds));
    return whole;
}

SSSE3 uint32_t decode_blocks(const uint8_t* in, const uint8_t* end, uint8_t* out, uint32_t max,
                             uint64_t& line_feeds) {
    const size_t left = static_cast<size_t>(end - in);
    const size_t fit = left < HEX_BLOCK_SPAN ? 0 : (left - 1) / (3 * HEX_BLOCK_TOKENS);
    size_t blocks = max / HEX_BLOCK_TOKENS < fit ? max / HEX_BLOCK_TOKENS : fit;
    uint32_t done = 0;
    for (; blocks > 0; --blocks) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i bytes =
            pair_bytes(gather(a, b, c, LANES.first), gather(a, b, c, LANES.second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        // The common case, every space ' ' and every character above it, in one test.
        auto as_laid_out = [](__m128i x, int lane) {
            return at_most(_mm_sub_epi8(x, table(LANES.floor[lane])), table(LANES.room[lane]));
        };
        const __m128i laid_out =
            _mm_and_si128(_mm_and_si128(as_laid_out(a, 0), as_laid_out(b, 1)), as_laid_out(c, 2));
        if (_mm_movemask_epi8(laid_out) != 0xffff || in[48] != ' ') {
            const uint32_t whole = plain_tokens(in, line_feeds);
            done += whole;
            if (whole < HEX_BLOCK_TOKENS) break;
        } else {
            done += HEX_BLOCK_TOKENS;
        }
        in += 3 * HEX_BLOCK_TOKENS;
        out += HEX_BLOCK_TOKENS;
    }
    return done;
}

SSSE3 size_t encode_blocks(const uint8_t* bytes, size_t count, uint8_t* out) {
    const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DIGITS));
    const __m128i nibble = bytes_of(0x0f);
    size_t i = 0;
    for (; count - i >= HEX_BLOCK_TOKENS; i += HEX_BLOCK_TOKENS) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
        const __m128i low = _mm_and_si128(x, nibble);
        // Each byte's two digits side by side: the first eight bytes', then the last eight's.
        const __m128i early = _mm_shuffle_epi8(digits, _mm_unpacklo_epi8(high, low));
        const __m128i late = _mm_shuffle_epi8(digits, _mm_unpackhi_epi8(high, low));
        // The first lane holds bytes 0 to 5, the second 5 to 10, the last 10 to 15.
        const __m128i first =
            _mm_or_si128(_mm_shuffle_epi8(early, table(LANES.early[0])), table(LANES.spaces[0]));
        const __m128i second =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(early, table(LANES.early[1])),
                                      _mm_shuffle_epi8(late, table(LANES.late[1]))),
                         table(LANES.spaces[1]));
        const __m128i third =
            _mm_or_si128(_mm_shuffle_epi8(late, table(LANES.late[2])), table(LANES.spaces[2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), third);
        out += 3 * HEX_BLOCK_TOKENS;
    }
    return i;
}

#endif

}  // namespace

#if HEX_BLOCKS

bool hex_simd_available() {
    return SSSE3_PRESENT;
}

bool hex_simd() {
    return use_blocks;
}

bool hex_set_simd(bool on) {
    use_blocks = on && SSSE3_PRESENT;
    return use_blocks;
}

uint32_t hex_decode_tokens(const uint8_t* in, const uint8_t* end, uint8_t* out, uint32_t max,
                           uint64_t& line_feeds) {
    return use_blocks ? decode_blocks(in, end, out, max, line_feeds) : 0;
}

size_t hex_encode_blocks(const uint8_t* bytes, size_t count, uint8_t* out) {
    return use_blocks ? encode_blocks(bytes, count, out) : 0;
}

#else

bool hex_simd_available() {
    return false;
}

bool hex_simd() {
    return false;
}

bool hex_set_simd(bool) {
    return false;
}

uint32_t hex_decode_tokens(const uint8_t*, const uint8_t*, uint8_t*, uint32_t, uint64_t&) {
    return 0;
}

size_t hex_encode_blocks(const uint8_t*, size_t, uint8_t*) {
    return 0;
}

#endif
