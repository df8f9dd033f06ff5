// Recordings for the audio tests: the example tape as plain record views, written by the
// writer or put through the channel simulator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "audio/fsk.h"
#include "support/test_tapes.h"

struct EXAMPLE_TAPE {
    std::unique_ptr<TAPE_IMAGE> image;
    std::vector<AUDIO_RECORD_VIEW> views;
};

// examples/original.cas with its leader cut to first_gap and every other gap to at most
// other_gaps, so a recording of it takes about a minute and a half, not two.
EXAMPLE_TAPE example_tape(uint32_t first_gap = 1000, uint32_t other_gaps = 1000);

// What the writer makes of these records, in memory of exactly its size.
BYTES recording_bytes(const std::vector<AUDIO_RECORD_VIEW>& views, const char* title = "");

// A recording built piece by piece, for fixtures the writer cannot make: bits of any length, a
// tone on top of the other, pauses, silence. Each piece plays the mark and the space tone at
// amplitudes of its own (1 is the writer's level), each tone phase-continuous throughout; it
// is a 44,100 Hz 16-bit mono WAV file.
struct TONE_PIECE {
    double seconds;
    double mark;
    double space;
};
using TONE_PIECES = std::vector<TONE_PIECE>;

void add_mark(TONE_PIECES& pieces, double seconds);
// Each byte as its start bit, eight data bits and stop bit at baud.
void add_bytes(TONE_PIECES& pieces, const BYTES& bytes, double baud);
BYTES tone_recording(const TONE_PIECES& pieces);

// A tape shaped like a copier's: two standard loader blocks, then records of 147 bytes whose
// third byte is anything (fc among them), count records in all, 250 ms apart.
struct COPIER_TAPE {
    std::vector<BYTES> records;
    std::vector<AUDIO_RECORD_VIEW> views;
};
std::unique_ptr<COPIER_TAPE> copier_tape(uint32_t count);

// A record of length bytes from seed: 55 55, the control byte, and a right checksum.
BYTES sealed_record(uint32_t seed, size_t length, uint8_t control);

// Records as views of their bytes.
std::vector<AUDIO_RECORD_VIEW> views_of(const std::vector<BYTES>& records,
                                        const std::vector<uint32_t>& gaps,
                                        const std::vector<uint32_t>& bauds);

// A recording read through read_recording, seen as the checks want it: the result's recording
// part, its error and format, and the image's description and records as plain records (with
// the soft values the image keeps for them).
struct RECORDING_READ : RECORDING_RESULT {
    int error = 0;
    READ_FORMAT format = FORMAT_NOT_READ;
    std::string title;
    std::vector<DECODED_RECORD> records;
};
RECORDING_READ read_recording_file(const std::string& name,
                                   const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS);
RECORDING_READ read_recording_bytes(const uint8_t* data, size_t size,
                                    const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS);
