// The tape signal of one channel, sample by sample, into records. Two tone detectors (mark and
// space, each the magnitude of a sliding quadrature sum) over two windows: one of about a bit
// at 600 baud, for the standard rate and below, and one half as long for turbo rates. Their
// difference, sliced with hysteresis, gives the edges; a record starts at two 0x55 bytes whose
// edges give its rate, and every byte is then framed on its own start bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/fsk.h"

constexpr uint32_t MAX_DECODER_RATE = 384000;
constexpr uint32_t EDGE_RING = 1024;  // edges kept: many more bits than a byte spans

// One window length's sliced output: its edges, newest last.
struct EDGE_TRACK {
    uint32_t window;
    double sum[4];  // mark in-phase, mark quadrature, space in-phase, space quadrature
    bool mark;
    uint32_t glitch;  // samples: a flip undone sooner than this was noise
    uint64_t edges;   // edges so far; edge k turns the line to mark when k is odd
    double time[EDGE_RING];
    std::vector<float> level;  // the detectors' difference and sum, for the last samples
    uint32_t level_mask;
};

// Named limits by default; tests make them small.
struct DECODE_LIMITS {
    uint32_t records;
    uint32_t record_bytes;
    uint64_t data;
};
constexpr DECODE_LIMITS DEFAULT_DECODE_LIMITS{MAX_DECODED_RECORDS, MAX_DECODED_RECORD_BYTES,
                                              MAX_DECODED_DATA};

struct DECODE_RESULT {
    std::vector<DECODED_RECORD> records;
    uint32_t good_records;    // whose checksum agrees
    bool record_limit;        // as many records as the limit were kept and more followed
    bool data_limit;          // the data limit was reached: no record after it was kept
    uint32_t records_cut;     // records longer than the record limit, cut to it
    uint32_t framing_errors;  // bytes without a clear start bit or without their stop bit
};

struct FSK_DECODER {
    uint32_t rate;
    DECODE_LIMITS limits;
    uint64_t n;  // samples so far
    double osc[4];
    double step[4];            // one sample's rotation of the mark and space oscillators
    std::vector<double> ring;  // four products a sample, for the windows to drop again
    uint32_t ring_mask;
    EDGE_TRACK track[2];  // long window, short window

    bool in_record;
    int record_track;
    bool standard;
    double bit;         // samples per bit of the record
    double byte_start;  // start edge of the last byte framed
    double deadline;    // when the next byte and its search window are all in the past
    double last_end;    // where the previous record ended, or before the start
    double gap_samples;
    uint32_t record_baud;
    bool record_cut;
    std::vector<uint8_t> bytes;
    uint32_t framed;  // bytes of the record so far, kept or past the limit
    uint64_t kept_bytes;

    DECODE_RESULT result;
};

// rate in MIN_SAMPLE_RATE .. MAX_DECODER_RATE.
void decoder_start(FSK_DECODER& decoder, uint32_t rate,
                   const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS);
// count samples, stride apart (the channel count of interleaved frames).
void decoder_feed(FSK_DECODER& decoder, const float* samples, size_t count, size_t stride);
// Ends a record the recording cut short; result is then complete.
void decoder_finish(FSK_DECODER& decoder);
