// Tones for a run of records: each gap as mark, each byte as start bit, 8 data bits and stop
// bit at the record's own rate, then a short trailer of mark. Shared by the recording writer
// and the channel simulator, which drives it on a tape clock that wanders.
#pragma once

#include <cstddef>

#include "audio/fsk.h"

struct FskModulator {
    const AudioRecordView* records;
    size_t count;
    double tone_scale;  // 1, or a machine's clock offset (PAL: about 0.991)
    double baud_scale;
    size_t record;         // record being played, count once into the trailer
    bool in_gap;           // the mark tone before records[record]
    uint32_t bit_index;    // bit of the record being played
    double segment_start;  // tape time the gap or the record began
    double segment_end;    // tape time the current gap or bit ends
    double bit_seconds;
    double phase;  // radians, kept within one turn
    double time;   // tape time of the last sample
    bool mark;
};

constexpr double TRAILER_SECONDS = 0.5;

void modulator_start(FskModulator& modulator, const AudioRecordView* records, size_t count,
                     double tone_scale = 1.0, double baud_scale = 1.0);

// The tone at tape time t, which never goes back between calls, as a unit sine.
double modulator_next(FskModulator& modulator, double t);

// Tape seconds from the start to the end of the trailer.
double modulated_length(const AudioRecordView* records, size_t count, double baud_scale = 1.0);

// Tape seconds at which record index's first start bit begins.
double record_start_seconds(const AudioRecordView* records, size_t index, double baud_scale = 1.0);

// Seconds one record's bits take.
double record_seconds(const AudioRecordView& record, double baud_scale = 1.0);
