// Recordings read through libsndfile (WAV incl. WAVE_FORMAT_EXTENSIBLE and RF64, FLAC, Ogg),
// streamed through a fixed buffer and decoded channel by channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/fsk.h"
#include "audio/fsk_decoder.h"

constexpr size_t AUDIO_MAGIC_BYTES = 12;

// Whether a file's first bytes (as many as there are, up to AUDIO_MAGIC_BYTES) are a recording.
bool is_recording_content(const uint8_t* head, size_t length);

enum AUDIO_CHANNEL { CHANNEL_MONO = -1, CHANNEL_LEFT = 0, CHANNEL_RIGHT = 1 };

struct AUDIO_READ_RESULT {
    int error;                 // errno that cut reading short, 0 if none
    const char* format_error;  // libsndfile's reason the content could not be opened, or null
    uint32_t sample_rate;
    uint32_t channels;
    bool rate_too_low;   // below MIN_SAMPLE_RATE: nothing decoded
    bool rate_too_high;  // above MAX_DECODER_RATE: nothing decoded
    bool too_many_channels;
    int channel_kept;          // AUDIO_CHANNEL
    uint32_t good_records[2];  // per channel decoded
    bool record_limit;
    bool data_limit;
    uint32_t records_cut;
    uint32_t framing_errors;  // in the channel kept
    std::string title;        // the file's own title, if it has one
    std::vector<DECODED_RECORD> records;
};

AUDIO_READ_RESULT read_recording(const char* file_name,
                                 const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS);
AUDIO_READ_RESULT read_recording(const uint8_t* data, size_t size,
                                 const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS);
