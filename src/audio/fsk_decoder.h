// The tape signal of one channel, sample by sample, into records. Four products of the sample
// with the two tones' oscillators are summed as they come, so the tones' strength over any
// stretch of the last few thousand samples is the difference of two sums: every bit is judged
// over exactly its own length (a matched filter), and a byte clock follows every change of tone
// in and between the bytes. Two sliding windows of those sums (one about a bit long at 600
// baud, one half as long for faster rates), sliced with hysteresis, give the edges in which a
// record's two 0x55 sync bytes are found; their rate is measured there and confirmed bit by
// bit. Where noise cut a sync's edges apart, it is looked for bit by bit at the last sync's
// rate. A record ends where no start bit comes; a standard one (control byte fc, fa or fe) runs
// its clock through a dropout to 132 bytes, and reads on past them when its checksum fails
// there and its bytes go on, keeping them when they are a longer record's. Alongside, the decoder
// marks stretches of data-like signal (most of the power at the two tones, both of them present)
// that gave no record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/fsk.h"
#include "tape/read_result.h"

constexpr uint32_t MAX_DECODER_RATE = 384000;
constexpr uint32_t EDGE_RING = 1024;      // edges kept: many more bits than a sync spans
constexpr uint32_t MAX_STRETCHES = 1000;  // undecoded stretches listed; more are only counted
constexpr uint32_t SYNC_BITS = 20;        // 0x55 0x55 framed: bits that alternate
// The noise heard in the gaps, counted in bins of its power per sample from NOISE_LOWEST_DB up
// (full scale's tone is at -3 dB).
constexpr uint32_t NOISE_BINS = 340;
constexpr double NOISE_BIN_DB = 0.5;
constexpr double NOISE_LOWEST_DB = -160;

// One window length's sliced output, newest edge last. Edges only find syncs.
struct EdgeTrack {
    uint32_t window;
    bool mark;
    uint64_t edges;  // edges so far; edge k turns the line to mark when k is odd
    uint64_t tried;  // edges before this were tried as the last edge of a sync
    double time[EDGE_RING];
};

// Named limits by default; tests make them small.
struct DecodeLimits {
    uint32_t records;
    uint32_t record_bytes;
    uint64_t data;
};
// A recording's records go into an image whole: the decoder keeps to the image's limits.
constexpr DecodeLimits DEFAULT_DECODE_LIMITS{MAX_RECORDS, MAX_RECORD_DATA, MAX_IMAGE_DATA};

struct DecodeResult {
    std::vector<DecodedRecord> records;
    uint32_t good_records;            // whose checksum agrees and whose every byte was framed
    bool record_limit;                // as many records as the limit were kept and more followed
    bool data_limit;                  // the data limit was reached: no record after it was kept
    uint32_t records_cut;             // records longer than the record limit, cut to it
    uint32_t framing_errors;          // bytes of the records kept whose framing failed
    uint32_t fragments;               // syncs with no framed byte after them: not records
    std::vector<TimeSpan> stretches;  // data-like signal of a second or more, no record in it
    uint32_t stretch_count;           // all of them, listed or not
    // The soft values' measure, from the records kept: a clear bit's value (the median of
    // their syncs'; 0 without records), and the noise's power per sample about the tones (the
    // median of the gaps before them, or where no gap was heard of the spread of their syncs'
    // values).
    double soft_level;
    double soft_noise;
    bool soft_limit;  // MAX_SOFT_VALUES was reached: later damaged records carry none
};

enum DecoderState : uint8_t { HUNTING, SYNC_PENDING, IN_RECORD };

struct FskDecoder {
    uint32_t sample_rate;  // samples a second (the baud is the record's)
    DecodeLimits limits;
    uint64_t n;  // samples so far
    double osc[4];
    double step[4];  // one sample's rotation of the mark and space oscillators
    double sums[4];  // running sums of the four products: mark in-phase and quadrature, space
    std::vector<double> ring;  // sums before each of the last ring_mask + 1 samples
    uint32_t ring_mask;
    EdgeTrack track[2];           // long window, short window
    double shortest_bit_samples;  // the bits of the fastest and slowest syncs taken
    double longest_bit_samples;
    double glitch;  // samples: a flip undone sooner than this was noise

    // What the signal is, a block at a time, for the stretches that gave no record.
    uint32_t block;  // samples a block
    uint32_t block_left;
    double block_power;
    bool active;                      // a stretch with no record in it is being followed
    double active_start, active_end;  // samples: its first block, the end of its last data
    double active_data;               // samples of data-like blocks in it
    double run_start, run_data;       // the blocks of data since its last gap
    double prior_end;                 // the end of its data before that

    DecoderState state;
    double pending_start;  // the sync's first change of tone, as its edges put it
    double pending_bit_samples;
    bool standard;
    bool reading_on;     // a standard record read past its 132 bytes
    double bit_samples;  // samples per bit of the record, as its clock keeps it
    double sync_bit_samples;
    double next;               // where the next byte's start bit is expected
    double deadline;           // when the samples the next step needs are all in
    double energy;             // a bit's tone power, as the record goes
    double probe_due;          // when the next start is tried bit by bit while hunting
    double probe_bit_samples;  // the last sync's bit length, 0 before the first
    double tone_error;  // the tones' frequency error at the sync, a fraction: the deck's speed
    bool turning;       // the tones drift against their detectors
    double part_turn[2][4][2];  // per tone, the turn back of each part of a bit: cos, sin
    uint32_t run_through;       // bytes in a row read through a dropout
    double last_end;            // where the previous record ended, or before the start
    double record_start;
    double gap_samples;
    uint32_t record_baud;
    uint32_t last_baud;  // the rate the previous record took
    bool record_cut;
    std::vector<uint8_t> bytes;
    // The bytes' data bits' values, eight a byte, as bit_value gives them: coded only for a
    // damaged record.
    std::vector<float> soft;
    std::vector<uint32_t> failed;  // positions of the bytes whose framing failed
    uint32_t framed;               // bytes of the record so far, kept or past the limit
    uint64_t kept_bytes;
    uint64_t kept_soft;
    double sync_value[SYNC_BITS];            // each bit's value in the sync last confirmed
    double sync_level, sync_noise;           // the record's, from its sync
    std::vector<float> levels, sync_noises;  // of the records kept, one a record
    uint32_t noise_bins[NOISE_BINS];         // the noise of the blocks of mark outside records
    // The space detector's turn against the mark detector's over a long window, cos and sin:
    // for a tone's half that turns them apart, then for its half that turns them together.
    double window_turn[4];
    uint64_t noise_blocks;

    DecodeResult result;
};

// sample_rate in MIN_SAMPLE_RATE .. MAX_DECODER_RATE.
void decoder_start(FskDecoder& decoder, uint32_t sample_rate,
                   const DecodeLimits& limits = DEFAULT_DECODE_LIMITS);
// count samples, stride apart (the channel count of interleaved frames).
void decoder_feed(FskDecoder& decoder, const float* samples, size_t count, size_t stride);
// Ends a record the recording cut short and closes the stretches; result is then complete.
void decoder_finish(FskDecoder& decoder);

// A record's rate from the one measured on its sync: the previous record's when within 1% of
// it, else 600 when within 3% of that, else the measure rounded (within the rates a deck
// carries).
uint32_t taken_rate(double measured, uint32_t previous);
