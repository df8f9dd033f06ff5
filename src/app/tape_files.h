// Which file format a file is read in, by its content and then its name, and which a name is
// written in.
#pragma once

#include <cstdint>

#include "audio/audio_reader.h"
#include "tape/image_file.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// A name whose last character is s or S (tape.cas, TAPES) is a CAS file; any other is a hex dump.
bool is_cas_name(const char* name);

// A name ending .wav in any case is written as a recording.
bool is_wav_name(const char* name);

// A name ending .wav, .flac or .ogg in any case is written as a recording in that format.
bool is_recording_name(const char* name);

// A name ending .mp3, .aif, .aiff, .au, .opus, .oga or .m4a in any case asks for a recording
// this tool cannot write; run() refuses it before anything is read.
bool is_unwritable_audio_name(const char* name);

// Reads the named file: a recording whatever its name when its first bytes are one (RIFF/WAVE,
// RF64, FLAC, Ogg); a CAS file when its first bytes are a CAS file's, or when its name says so
// and they are not plainly a hex dump's; else a hex dump.
// The result says which of the three readers read it (FORMAT_NOT_READ when the file cannot be
// opened). progress, when given, is told how a recording's decoding goes.
ReadResult read_tape(TapeImage& image, const char* name, const AudioProgress* progress = nullptr);

// The writer for the format the name says.
ImageWriter tape_writer(const char* name);

// Why an output of that name cannot be written here (a FLAC or Ogg recording, written through
// libsndfile, where it cannot be loaded), or null. A WAV file needs no library.
const char* output_unavailable(const char* name);

// Records a recording of the image would carry above MAX_AUDIO_BAUD.
uint32_t records_above_tape_rates(const TapeImage& image);
