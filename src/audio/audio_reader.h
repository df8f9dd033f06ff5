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

// What a WAV file's data chunk said of its size, when it did not fit the file.
enum WAV_DATA_SIZE : uint8_t {
    DATA_SIZE_FITS,
    DATA_SIZE_UNSET,     // 0xFFFFFFFF, as a recorder leaves it that never closed the file
    DATA_SIZE_PAST_END,  // more than the file holds
};

// Told now and then, while a recording is decoded, how far it has come: frames done of the
// frames in all (0 when the file does not say), at rate frames a second.
struct AUDIO_PROGRESS {
    void (*report)(void* context, uint64_t done, uint64_t total, uint32_t rate);
    void* context;
};

struct AUDIO_READ_RESULT {
    int error;                 // errno that cut reading short, 0 if none
    const char* format_error;  // libsndfile's reason the content could not be opened, or null
    uint32_t sample_rate;
    uint32_t channels;
    bool rate_too_low;   // below MIN_SAMPLE_RATE: nothing decoded
    bool rate_too_high;  // above MAX_DECODER_RATE: nothing decoded
    bool too_many_channels;
    AUDIO_CHANNEL channel_kept;
    uint32_t good_records[2];  // per channel decoded
    bool record_limit;
    bool data_limit;
    uint32_t records_cut;
    uint32_t framing_errors;  // in the channel kept
    uint32_t record_count;    // records decoded in the channel kept (records may be moved out)
    uint32_t fragments;       // in the channel kept: syncs with no byte after them
    std::vector<TIME_SPAN> stretches;  // in the channel kept: data-like signal with no record
    uint32_t stretch_count;
    WAV_DATA_SIZE data_size;
    uint64_t data_said;  // bytes the data chunk said it holds
    uint64_t data_read;  // bytes of samples the file holds from it
    uint64_t trailing;   // bytes after the data chunk that are no chunk: not read
    std::string title;   // the file's own title, if it has one
    double soft_level;   // in the channel kept: the measure of its records' soft values
    double soft_noise;   // (see DECODE_RESULT)
    bool soft_limit;
    std::vector<DECODED_RECORD> records;
};

AUDIO_READ_RESULT read_recording(const char* file_name,
                                 const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS,
                                 const AUDIO_PROGRESS* progress = nullptr);
AUDIO_READ_RESULT read_recording(const uint8_t* data, size_t size,
                                 const DECODE_LIMITS& limits = DEFAULT_DECODE_LIMITS);
