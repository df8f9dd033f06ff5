// Which file format a name or a file's content stands for, and reading and writing by it.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_reader.h"
#include "tape/image_file.h"
#include "tape/tape.h"

// A name whose last character is s or S (tape.cas, TAPES) is a CAS file; any other is a hex dump.
bool is_cas_name(const char* name);

// A name ending .wav in any case is written as a recording.
bool is_wav_name(const char* name);

struct TAPE_READ {
    int error;  // 0 or the errno that cut the read short
    bool audio;
    AUDIO_READ_RESULT recording;  // for the notes; its records went into the image
    bool image_full;              // the image could not hold every record decoded
    std::vector<uint32_t> bauds;  // each record's decoded rate; the image has the first's
};

// Reads the named file: a recording whatever its name when its content is one (RIFF/WAVE, RF64,
// FLAC, Ogg), otherwise in the format its name says.
TAPE_READ read_tape(CAS_FILE& image, const char* name);

// The writer for the format the name says.
IMAGE_WRITER tape_writer(const char* name);

// Records of the image a recording would carry above MAX_AUDIO_BAUD.
uint32_t records_above_tape_rates(const CAS_FILE& image);
