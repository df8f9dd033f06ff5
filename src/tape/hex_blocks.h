// Hex dump tokens sixteen at a time, with SSSE3 where the processor has it. The hex reader and
// writer take these while hex_simd() holds and their table loops otherwise; both ways give the
// same bytes, which the tests check by running each.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t HEX_BLOCK_TOKENS = 16;
// The bytes one block of tokens is judged by: each token's space and two characters, and the
// space that ends the last.
constexpr size_t HEX_BLOCK_SPAN = 3 * HEX_BLOCK_TOKENS + 1;

// Whether this build and processor can take the blocks.
bool hex_simd_available();
// Whether the reader and writer take them: from the start wherever they can.
bool hex_simd();
// Takes the blocks where available, or the table loops; returns hex_simd(). For tests.
bool hex_set_simd(bool on);

// Decodes whole plain tokens from in, as the reader's table loop takes them: one space, two
// characters that are neither space, CR nor 0x1A, and the space that ends the token (left
// unread). Goes a block at a time while at least HEX_BLOCK_SPAN bytes are left before end and
// a whole block fits in max, stopping after the first block that is not all plain tokens.
// Returns how many tokens it took, whose bytes are in out; it may write up to max bytes there.
// Adds to line_feeds the line feeds among the spaces taken.
uint32_t hex_decode_tokens(const uint8_t* in, const uint8_t* end, uint8_t* out, uint32_t max,
                           uint64_t& line_feeds);

// Writes bytes a block at a time while at least HEX_BLOCK_TOKENS are left, each as two
// lowercase hex digits and a space; returns how many it wrote (none without the blocks).
size_t hex_encode_blocks(const uint8_t* bytes, size_t count, uint8_t* out);
