// Recordings for the audio tests: the example tape as plain record views, written by the
// writer or put through the channel simulator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "audio/fsk.h"
#include "support/test_tapes.h"

struct ExampleTape {
    std::unique_ptr<TapeImage> image;
    std::vector<AudioRecordView> views;
};

// examples/original.cas with its leader cut to first_gap and every other gap to at most
// other_gaps, so a recording of it takes about a minute and a half, not two.
ExampleTape example_tape(uint32_t first_gap = 1000, uint32_t other_gaps = 1000);

// What the writer makes of these records, in memory of exactly its size.
Bytes recording_bytes(const std::vector<AudioRecordView>& views, const char* title = "");

// A recording built piece by piece, for fixtures the writer cannot make: bits of any length, a
// tone on top of the other, pauses, silence. Each piece plays the mark and the space tone at
// amplitudes of its own (1 is the writer's level), each tone phase-continuous throughout; it
// is a 44,100 Hz 16-bit mono WAV file. Hiss, when asked for, is white noise of that spread (of
// a tone's amplitude) drawn from seed over the whole recording.
struct TonePiece {
    double seconds;
    double mark;
    double space;
};
using TonePieces = std::vector<TonePiece>;

void add_mark(TonePieces& pieces, double seconds);
// Each byte as its start bit, eight data bits and stop bit at baud.
void add_bytes(TonePieces& pieces, const Bytes& bytes, double baud);
Bytes tone_recording(const TonePieces& pieces, double hiss = 0, uint32_t seed = 1);

// A tape shaped like a copier's: two standard loader blocks, then records of 147 bytes whose
// third byte is anything (fc among them), count records in all, 250 ms apart.
struct CopierTape {
    std::vector<Bytes> records;
    std::vector<AudioRecordView> views;
};
std::unique_ptr<CopierTape> copier_tape(uint32_t count);

// A record of length bytes from seed: 55 55, the control byte, and a right checksum.
Bytes sealed_record(uint32_t seed, size_t length, uint8_t control);

// Sixteen standard blocks, the 3rd to the 14th at 3995 baud and 250 ms apart (the first of them
// 1000 ms after the 2nd block), the rest at 600 baud 1000 ms apart: a turbo part that a reader
// of 600-baud records passes over, between records it reads.
struct TurboMiddleTape {
    std::vector<Bytes> records;
    std::vector<uint32_t> gaps;
    std::vector<uint32_t> bauds;
};
TurboMiddleTape turbo_middle_tape();

// Records as views of their bytes.
std::vector<AudioRecordView> views_of(const std::vector<Bytes>& records,
                                      const std::vector<uint32_t>& gaps,
                                      const std::vector<uint32_t>& bauds);

// A recording read through read_recording, seen as the checks want it: the result's recording
// part, its error and format, and the image's description and records as plain records (with
// the soft values the image keeps for them).
struct RecordingRead : RecordingResult {
    int error = 0;
    ReadFormat format = FORMAT_NOT_READ;
    std::string title;
    std::vector<DecodedRecord> records;
};
RecordingRead read_recording_file(const std::string& name,
                                  const DecodeLimits& limits = DEFAULT_DECODE_LIMITS);
RecordingRead read_recording_bytes(const uint8_t* data, size_t size,
                                   const DecodeLimits& limits = DEFAULT_DECODE_LIMITS);
