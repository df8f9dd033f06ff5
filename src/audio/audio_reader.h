// Recordings read through libsndfile (WAV incl. WAVE_FORMAT_EXTENSIBLE and RF64, FLAC, Ogg),
// streamed through a fixed buffer and decoded channel by channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "audio/fsk.h"
#include "audio/fsk_decoder.h"
#include "tape/read_result.h"
#include "tape/tape.h"

constexpr size_t AUDIO_MAGIC_BYTES = 12;

// Whether a file's first bytes (as many as there are, up to AUDIO_MAGIC_BYTES) are a recording.
bool is_recording_content(const uint8_t* head, size_t length);

// Told now and then, while a recording is decoded, how far it has come: frames done of the
// frames in all (0 when the file does not say), at rate frames a second.
struct AudioProgress {
    void (*report)(void* context, uint64_t done, uint64_t total, uint32_t rate);
    void* context;
};

// Reads a recording into a fresh image, as every reader reads its file: the image takes the
// records of the channel kept, each with the gap before it, the rate it was read at and the
// bytes whose framing failed, and the recording's title as its description (the first rate is
// the image's); the result's format is FORMAT_RECORDING, its error the errno that cut the
// reading short, and its recording part says how the recording was decoded and what of it was
// not. The file is read from its start, wherever it stands.
ReadResult read_recording(TapeImage& image, std::FILE* file,
                          const DecodeLimits& limits = DEFAULT_DECODE_LIMITS,
                          const AudioProgress* progress = nullptr);
ReadResult read_recording(TapeImage& image, const char* file_name,
                          const DecodeLimits& limits = DEFAULT_DECODE_LIMITS,
                          const AudioProgress* progress = nullptr);
ReadResult read_recording(TapeImage& image, const uint8_t* data, size_t size,
                          const DecodeLimits& limits = DEFAULT_DECODE_LIMITS);
