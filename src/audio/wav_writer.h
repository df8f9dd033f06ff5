// Records written as a recording for a cassette interface: 44,100 Hz, 16-bit mono WAV, a
// phase-continuous sine at the two tones, each record at its own rate.
#pragma once

#include <cstdio>

#include "audio/fsk.h"
#include "tape/byte_sink.h"

constexpr uint32_t WAV_RATE = 44100;
constexpr double WAV_AMPLITUDE = 0.7;  // of full scale: room for a sound card's own gain
// The most a RIFF file's size field says: a file whose data would pass it is written as RF64.
constexpr uint64_t RIFF_LIMIT = 0xFFFFFFFFull;

struct AudioWriteResult {
    int error;              // errno of the failure, 0 if none
    uint32_t fast_records;  // records above MAX_AUDIO_BAUD, written at their rate all the same
};

// title, when not empty, goes in the file's INFO list, where players show it and the reader
// finds it again. A file whose size would pass riff_limit (tests make it small) is written as
// RF64, whose ds64 chunk holds the sizes in 64 bits.
AudioWriteResult write_recording(const AudioRecordView* records, size_t count, const char* title,
                                 ByteSink& sink, uint64_t riff_limit = RIFF_LIMIT);

// Samples the writer makes for these records.
uint64_t recording_samples(const AudioRecordView* records, size_t count);
