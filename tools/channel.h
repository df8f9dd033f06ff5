// A channel simulator for tests and benchmarks: the tones of a run of records (or a recording)
// as a worn deck would play them, written as a recording. Every random choice comes from the
// seed, so any case can be made again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/fsk.h"

enum SimContainer { SIM_WAV, SIM_WAVEX, SIM_RF64, SIM_FLAC, SIM_OGG };
enum SimSamples { SIM_U8, SIM_16, SIM_24, SIM_32, SIM_FLOAT };
enum SimOther { OTHER_NONE, OTHER_SILENCE, OTHER_VOICE };

struct SimDropout {
    double at;  // tape seconds
    double ms;
};

// A weak stretch of the tape itself (worn oxide, a crease): the tones db weaker for ms
// milliseconds from at seconds of tape, in every pass of the tape alike; the noise added after
// it is the pass's own.
struct SimWeak {
    double at;
    double ms;
    double db;
};

// Sounds that take the place of the tape's tones for a while: what a recording holds besides
// data (hiss, a pause, clicks, a motor, speech, music) and data this decoder does not read
// (square pulses of a turbo system).
enum SimSound {
    SOUND_SILENCE,
    SOUND_HISS,
    SOUND_PULSES,
    SOUND_VOICE,
    SOUND_MUSIC,
    SOUND_CLICKS,
    SOUND_MOTOR
};

struct SimInsert {
    SimSound sound;
    double at;  // tape seconds
    double seconds;
};

// Levels are relative to the tone's amplitude; 0 turns an impairment off.
struct ChannelOptions {
    uint32_t seed = 1;
    double amplitude = 0.5;  // of full scale
    bool noise = false;
    double snr_db = 20;  // tone power to white noise power over the whole band
    double speed = 1;
    double wow = 0;  // peak speed change, as a fraction
    double wow_hz = 0.5;
    double flutter = 0;
    double flutter_hz = 10;
    double lowpass_hz = 0;  // first order, as worn heads
    double dc = 0;
    bool invert = false;
    double hum = 0;
    double hum_hz = 50;
    double clip = 0;  // clipping level
    bool pal = false;
    std::vector<SimDropout> dropouts;
    uint32_t random_dropouts = 0;  // more dropouts, this many, at times drawn from the seed
    double random_dropout_ms = 0;
    std::vector<SimWeak> weak;
    // More weak stretches, this many, at times drawn from tape_seed: the tape's own, the same in
    // every pass whatever the pass's seed.
    uint32_t random_weak = 0;
    double random_weak_ms = 0;
    double random_weak_db = 0;
    uint32_t tape_seed = 1;
    std::vector<SimInsert> inserts;
    double tail = 0;  // seconds of mark tone after the tape, for inserts to take the place of
    SimOther other = OTHER_NONE;  // anything else makes a stereo recording
    int data_channel = 1;         // 0 left, 1 right
    uint32_t rate = 44100;
    SimContainer container = SIM_WAV;
    SimSamples samples = SIM_16;
    std::string title;  // written in the file's metadata where the container has room
};

constexpr double PAL_TONE_SCALE = 5278.0 / 5327.0;

struct SimResult {
    int error;                 // errno, 0 if none
    const char* format_error;  // libsndfile's reason, or null
};

SimResult simulate_records(const AudioRecordView* records, size_t count,
                           const ChannelOptions& options, const char* output);
// The first channel of a recording (the right one of a stereo recording) as the source.
SimResult simulate_recording(const char* input, const ChannelOptions& options, const char* output);
