/*
 * Renders tape records, or an existing recording, into an audio file with the faults of a worn
 * tape and its player. Both public functions prepare a ToneSource and pass it to simulate, which
 * makes one output frame at a time: it reads the source, applies inserts, dropouts and weak
 * stretches, filters and clips, adds hum, offset and noise, and collects the frames in a Writer's
 * block. Two clocks run side by side: t is time in the output, while the tape position advances by
 * a speed that wavers. The random generators are seeded from the options, so a run can be
 * repeated.
 */
#include "channel.h"

#include <cerrno>
#include <cmath>
#include <memory>

#include "audio/fsk_modulator.h"
#include "audio/sndfile_library.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr size_t BLOCK_FRAMES = 4096;

struct ChannelRandom {
    // Must not be zero: the shifts and exclusive-ors would keep it zero for good.
    uint64_t state;
    double uniform() {  // (0, 1]
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The top 53 bits of the product, as many as a double holds, scaled by 2^-53 give 0 up to
        // just below 1. Adding one more step moves the range so that 0 cannot come out, which
        // gaussian needs because the logarithm of 0 is not finite.
        return ((state * 2685821657736338717ull) >> 11) * (1.0 / 9007199254740992.0) +
               1.0 / 9007199254740992.0;
    }
    // The Box-Muller transform: two uniform draws make one normally distributed value with mean 0
    // and variance 1.
    double gaussian() {
        return std::sqrt(-2.0 * std::log(uniform())) * std::cos(TWO_PI * uniform());
    }
};

// The tape's tones as the deck's head picks them up, at tape time t.
struct ToneSource {
    FskModulator modulator;
    // Null selects the modulator. Otherwise the samples belong to the caller and must outlive the
    // call to simulate.
    const std::vector<float>* recording;
    double recording_rate;
    double length;  // tape seconds
};

double source_at(ToneSource& source, double t) {
    if (!source.recording) return modulator_next(source.modulator, t);
    const std::vector<float>& r = *source.recording;
    const double x = t * source.recording_rate;
    const size_t i = static_cast<size_t>(x);
    // Interpolation needs a sample on either side. With 100 samples, position 98.5 is the mean of
    // the last two, while 99 and beyond are silent. Adding to i avoids size() - 1, which would
    // wrap on an empty recording.
    if (i + 1 >= r.size()) return 0;
    const double f = x - static_cast<double>(i);
    return r[i] * (1 - f) + r[i + 1] * f;
}

// A formant voice: glottal pulses at a wandering pitch through three resonators, in syllables,
// with hiss bursts like sibilants, which reach into the tones' band.
struct Voice {
    ChannelRandom random;
    double rate;
    // Fraction of the current pitch period gone by; a pulse falls when it reaches 1.
    double pulse_phase;
    // For each of the three resonators, its last output and the one before; hiss holds the same
    // for the sibilants.
    double y[3][2];
    double hiss[2];
};

double resonate(double x, double* y, double hz, double bandwidth, double rate) {
    // A two-pole resonator. The bandwidth sets how quickly it rings down: 90 Hz at 44100 samples a
    // second gives r of about 0.987. The centre frequency enters through a1, and r stays below 1
    // for a positive bandwidth, so the ringing dies away.
    const double r = std::exp(-TWO_PI * bandwidth / rate);
    const double a1 = 2 * r * std::cos(TWO_PI * hz / rate), a2 = -r * r;
    const double out = (1 - r) * x + a1 * y[0] + a2 * y[1];
    // The older output has to be saved before the newest one overwrites it.
    y[1] = y[0];
    y[0] = out;
    return out;
}

double voice_at(Voice& v, double t) {
    const double pitch = 130 + 40 * std::sin(TWO_PI * 0.3 * t) + 15 * std::sin(TWO_PI * 2.1 * t);
    // The phase is summed up step by step, so the pitch can wander between 75 and 185 Hz without a
    // jump in the pulses.
    v.pulse_phase += pitch / v.rate;
    double pulse = 0;
    if (v.pulse_phase >= 1) {
        // Subtracting 1 instead of clearing keeps the part of a sample by which the pulse came
        // late, so the mean pitch stays right.
        v.pulse_phase -= 1;
        pulse = 1;
    }
    const double syllable = std::sin(TWO_PI * 3.3 * t);
    // The negative half of each cycle is cut to silence, which leaves a gap between syllables.
    const double envelope = syllable > 0 ? syllable : 0;
    // The sine is below the threshold for about 1.7 of every 5.9 seconds.
    const double phrase = std::sin(TWO_PI * 0.17 * t) > -0.6 ? 1.0 : 0.0;  // pauses for breath
    const double f2 = 1200 + 500 * std::sin(TWO_PI * 1.7 * t);
    double voiced = resonate(pulse, v.y[0], 700, 90, v.rate) * 3 +
                    resonate(pulse, v.y[1], f2, 110, v.rate) * 2 +
                    resonate(pulse, v.y[2], 2600, 160, v.rate);
    double sibilant = 0;
    // True for about a fifth of every 1.1 seconds. The generator and the hiss resonator stand
    // still in between.
    if (std::sin(TWO_PI * 0.9 * t + 1) > 0.8) {
        sibilant = resonate(v.random.gaussian(), v.hiss, 5000, 1500, v.rate) * 0.5;
    }
    return phrase * (envelope * voiced * 40 + sibilant);
}

// The sounds of inserts, each its own generator so that one does not disturb another.
struct Sounds {
    ChannelRandom random;
    Voice voice;
    double rate;
    double pulse_left;  // seconds of the square pulse's current half period
    double pulse_half;
    double pulse_level;
    double rumble;
    double click_next;
    double click_age;
    double hat[2];
};

// Turbo-like square pulses: each bit one square period, 0.25 ms for a zero, 0.5 ms for a one.
double pulses_at(Sounds& s) {
    // Counts down one output sample; an edge falls where the time runs out.
    s.pulse_left -= 1 / s.rate;
    if (s.pulse_left <= 0) {
        // A new length is drawn only when a high half ends, so the low half and the high half
        // after it belong to one bit and are equally long. A half of 0.125 ms makes the 0.25 ms
        // period of a zero.
        if (s.pulse_level > 0) s.pulse_half = s.random.uniform() < 0.5 ? 0.000125 : 0.00025;
        s.pulse_level = -s.pulse_level;
        // Added to what is left, which is zero or less, so the edges do not drift when a half
        // period is no whole number of samples.
        s.pulse_left += s.pulse_half;
    }
    return s.pulse_level;
}

// A few notes at a time, each with its overtones, changing twice a second, and a hi-hat.
double music_at(Sounds& s, double t) {
    static const double SCALE[] = {130.8, 146.8, 164.8, 196.0, 220.0, 261.6,
                                   293.7, 329.6, 392.0, 440.0, 523.3};
    const uint64_t beat = static_cast<uint64_t>(t * 2);
    double out = 0;
    for (uint64_t voice = 0; voice < 3; ++voice) {
        // Steps of 7 through 11 notes visit each note before one repeats. The first beat takes
        // entries 0, 3 and 6: 130.8 Hz halved to 65.4, 196.0 and 293.7.
        const double hz = SCALE[(beat * 7 + voice * 3) % 11] * (voice == 0 ? 0.5 : 1);
        for (int h = 1; h <= 4; ++h)
            out += 0.25 / h * std::sin(TWO_PI * hz * h * t);
    }
    // The fraction of a quarter second, so the hi-hat sounds for the first 50 ms of each.
    const double in_beat = t * 4 - std::floor(t * 4);
    if (in_beat < 0.2) out += 0.3 * resonate(s.random.gaussian(), s.hat, 8000, 3000, s.rate);
    // Everything fades within each half second, down to about 0.14 of its level, and starts afresh
    // with the next notes.
    return out * std::exp(-2 * (t * 2 - std::floor(t * 2)));
}

// Clicks now and then: a sharp edge ringing down.
double clicks_at(Sounds& s, double t) {
    // The first click comes at once, as click_next starts at zero; later ones follow after 0.2 to
    // 0.8 seconds.
    if (t >= s.click_next) {
        s.click_age = 0;
        s.click_next = t + 0.2 + 0.6 * s.random.uniform();
    }
    s.click_age += 1 / s.rate;
    return std::exp(-s.click_age * 4000) * std::cos(TWO_PI * 3000 * s.click_age);
}

// A motor: hum at 100 Hz and its overtones over a low rumble.
double motor_at(Sounds& s, double t) {
    // A one-pole low-pass at 400 Hz turns white noise into the rumble.
    s.rumble += (1 - std::exp(-TWO_PI * 400 / s.rate)) * (s.random.gaussian() - s.rumble);
    return 0.3 * std::sin(TWO_PI * 100 * t) + 0.15 * std::sin(TWO_PI * 200 * t) +
           0.1 * std::sin(TWO_PI * 300 * t) + 2 * s.rumble;
}

double sound_at(Sounds& s, SimSound sound, double t) {
    switch (sound) {
        case SOUND_SILENCE:
            return 0;
        case SOUND_HISS:
            return 0.3 * s.random.gaussian();
        case SOUND_PULSES:
            return pulses_at(s);
        case SOUND_VOICE:
            return voice_at(s.voice, t);
        case SOUND_MUSIC:
            return music_at(s, t);
        case SOUND_CLICKS:
            return clicks_at(s, t);
        case SOUND_MOTOR:
            return motor_at(s, t);
    }
    return 0;
}

struct Writer {
    const SndfileLibrary* sndfile;
    SNDFILE* file;
    uint32_t channels;
    // Interleaved samples, with room for two channels; with one channel only the first half is
    // used.
    float block[BLOCK_FRAMES * 2];
    size_t frames;
};

int sf_format(const ChannelOptions& o) {
    int container = SF_FORMAT_WAV;
    if (o.container == SIM_WAVEX) container = SF_FORMAT_WAVEX;
    if (o.container == SIM_RF64) container = SF_FORMAT_RF64;
    // FLAC has neither unsigned 8-bit nor floating-point samples, so SIM_U8 becomes signed 8-bit,
    // and whatever is neither that nor 24-bit is written as 16-bit.
    if (o.container == SIM_FLAC)
        return SF_FORMAT_FLAC | (o.samples == SIM_24   ? SF_FORMAT_PCM_24
                                 : o.samples == SIM_U8 ? SF_FORMAT_PCM_S8
                                                       : SF_FORMAT_PCM_16);
    if (o.container == SIM_OGG) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    // Indexed by o.samples, so the order must follow the values of that enumeration.
    static const int SAMPLE_FORMATS[] = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24,
                                         SF_FORMAT_PCM_32, SF_FORMAT_FLOAT};
    return container | SAMPLE_FORMATS[o.samples];
}

// The count is in frames, not floats, so it is the same for one and two channels. Fewer frames
// written than asked for is a failure.
bool flush(Writer& w) {
    const sf_count_t n = static_cast<sf_count_t>(w.frames);
    w.frames = 0;
    return w.sndfile->writef_float(w.file, w.block, n) == n;
}

SimResult simulate(ToneSource& source, const ChannelOptions& o, const char* output) {
    const SndfileLibrary* sndfile = sndfile_library();
    if (!sndfile) return SimResult{0, SNDFILE_MISSING};
    std::unique_ptr<Writer> w(new Writer);
    w->sndfile = sndfile;
    w->channels = o.other == OTHER_NONE ? 1 : 2;
    w->frames = 0;
    SF_INFO info{};
    info.samplerate = static_cast<int>(o.rate);
    info.channels = static_cast<int>(w->channels);
    info.format = sf_format(o);
    // Cleared so that an error left from earlier is not reported as the reason when the library
    // refuses the file for its own reasons.
    errno = 0;
    w->file = sndfile->open(output, SFM_WRITE, &info);
    if (!w->file) return SimResult{errno, sndfile->error_number(sndfile->error(nullptr))};
    // Samples beyond full scale are held at the limit when converted to integers, instead of
    // wrapping round to the other sign.
    sndfile->command(w->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (!o.title.empty()) sndfile->set_string(w->file, SF_STR_TITLE, o.title.c_str());

    ChannelRandom noise{0x9E3779B97F4A7C15ull ^ (o.seed * 0xBF58476D1CE4E5B9ull)};
    Voice voice{};
    voice.random = ChannelRandom{0xD1B54A32D192ED03ull ^ o.seed};
    voice.rate = o.rate;
    const double a = o.amplitude;
    // A sine of amplitude a has power a * a / 2. With a of 0.5 and 20 dB that is 0.125 / 100, so
    // sigma is about 0.035.
    const double sigma = std::sqrt(a * a / 2 / std::pow(10.0, o.snr_db / 10));
    // A factor of 1 makes the filter follow its input at once, which switches it off.
    const double smoothing = o.lowpass_hz > 0 ? 1 - std::exp(-TWO_PI * o.lowpass_hz / o.rate) : 1;
    // Each case starts the wow and flutter at a phase of its own.
    const double wow_phase = TWO_PI * noise.uniform(), flutter_phase = TWO_PI * noise.uniform();
    std::vector<SimDropout> dropouts = o.dropouts;
    // A generator of its own, so the number of dropouts does not change the noise.
    ChannelRandom places{0x94D049BB133111EBull ^ (o.seed * 0x2545F4914F6CDD1Dull)};
    for (uint32_t k = 0; k < o.random_dropouts; ++k)
        dropouts.push_back(SimDropout{places.uniform() * source.length, o.random_dropout_ms});
    std::vector<SimWeak> weak = o.weak;
    // Weak stretches follow tape_seed and not seed, so several runs can share one tape's weak
    // places while noise and random dropouts differ.
    ChannelRandom tape_places{0xD6E8FEB86659FD93ull ^ (o.tape_seed * 0x9E3779B97F4A7C15ull)};
    for (uint32_t k = 0; k < o.random_weak; ++k) {
        weak.push_back(
            SimWeak{tape_places.uniform() * source.length, o.random_weak_ms, o.random_weak_db});
    }
    // Decibels turned into amplitude factors once, before the loop; 20 dB gives 0.1.
    std::vector<double> weak_gain;
    for (const SimWeak& stretch : weak)
        weak_gain.push_back(std::pow(10.0, -stretch.db / 20));
    std::unique_ptr<Sounds> sounds(new Sounds{});
    sounds->random = ChannelRandom{0x2545F4914F6CDD1Dull ^ (o.seed * 0x9E3779B97F4A7C15ull)};
    sounds->voice.random = ChannelRandom{0xBF58476D1CE4E5B9ull ^ o.seed};
    sounds->voice.rate = o.rate;
    sounds->rate = o.rate;
    sounds->pulse_half = 0.000125;
    // Starts high with no time left, so the first pulse sample draws a bit length and goes low.
    sounds->pulse_level = 1;
    double tape = 0, lowpassed = 0;
    bool ok = true;
    const double length = source.length + o.tail;
    // Ends by tape position and not by sample count: at a speed of 1.25, ten seconds of tape make
    // eight seconds of output.
    for (uint64_t n = 0; ok && tape < length; ++n) {
        const double t = static_cast<double>(n) / o.rate;
        double x = source_at(source, tape);
        // An insert replaces the tones, and where two overlap the later one in the list wins. The
        // source is read all the same.
        for (const SimInsert& insert : o.inserts) {
            if (tape >= insert.at && tape < insert.at + insert.seconds) {
                x = sound_at(*sounds, insert.sound, tape);
            }
        }
        for (const SimDropout& drop : dropouts) {
            if (tape >= drop.at && tape < drop.at + drop.ms / 1000) x = 0;
        }
        // Overlapping weak stretches multiply, and they weaken inserts as well as tones.
        for (size_t k = 0; k < weak.size(); ++k) {
            if (tape >= weak[k].at && tape < weak[k].at + weak[k].ms / 1000) x *= weak_gain[k];
        }
        lowpassed += smoothing * (x - lowpassed);
        x = lowpassed * a;
        if (o.clip > 0) {
            // The limit is relative to the amplitude: a clip of 0.8 with an amplitude of 0.5 cuts
            // at 0.4. Hum, offset and noise come later and can go beyond it.
            const double level = o.clip * a;
            x = x > level ? level : x < -level ? -level : x;
        }
        if (o.invert) x = -x;
        // Runs on output time, so the wavering tape speed does not bend its pitch.
        if (o.hum > 0) {
            x += o.hum * a *
                 (std::sin(TWO_PI * o.hum_hz * t) + 0.3 * std::sin(TWO_PI * 3 * o.hum_hz * t));
        }
        x += o.dc * a;
        if (o.noise) x += sigma * noise.gaussian();

        float* frame = w->block + w->frames * w->channels;
        if (w->channels == 1) {
            frame[0] = static_cast<float>(x);
        } else {
            const double other = o.other == OTHER_VOICE ? a * voice_at(voice, t) : 0;
            // data_channel has to be 0 or 1, as the other channel is found by subtracting it from
            // 1.
            frame[o.data_channel] = static_cast<float>(x);
            frame[1 - o.data_channel] = static_cast<float>(other);
        }
        // Emptying the block as soon as it is full leaves room for the next frame.
        if (++w->frames == BLOCK_FRAMES) ok = flush(*w);
        const double speed =
            o.speed * (1 + o.wow * std::sin(TWO_PI * o.wow_hz * t + wow_phase) +
                       o.flutter * std::sin(TWO_PI * o.flutter_hz * t + flutter_phase));
        // Moved on only after the frame is made, so all effects of one frame use the same
        // position.
        tape += speed / o.rate;
    }
    if (ok && w->frames) ok = flush(*w);
    SimResult result{0, nullptr};
    // Asked for before the file is closed, because the message comes from the open handle.
    if (!ok) result = SimResult{errno ? errno : EIO, sndfile->strerror(w->file)};
    // The file is closed whatever happened, but a failure here is reported only if there was none
    // before.
    if (sndfile->close(w->file) != 0 && result.error == 0 && !result.format_error) {
        result = SimResult{EIO, nullptr};
    }
    return result;
}

}  // namespace

SimResult simulate_records(const AudioRecordView* records, size_t count,
                           const ChannelOptions& options, const char* output) {
    std::unique_ptr<ToneSource> source(new ToneSource);
    const double scale = options.pal ? PAL_TONE_SCALE : 1.0;
    // A PAL machine's slower clock lowers its rate as much as its tones.
    modulator_start(source->modulator, records, count, scale, scale);
    source->recording = nullptr;
    source->recording_rate = 0;
    // Uses the same scale as the modulator, so the length matches the slower tones.
    source->length = modulated_length(records, count, scale);
    return simulate(*source, options, output);
}

SimResult simulate_recording(const char* input, const ChannelOptions& options, const char* output) {
    const SndfileLibrary* sndfile = sndfile_library();
    if (!sndfile) return SimResult{0, SNDFILE_MISSING};
    SF_INFO info{};
    errno = 0;
    SNDFILE* file = sndfile->open(input, SFM_READ, &info);
    if (!file) return SimResult{errno, sndfile->error_number(sndfile->error(nullptr))};
    std::vector<float> samples;
    std::vector<float> frames(BLOCK_FRAMES * static_cast<size_t>(info.channels));
    // With two or more channels the second is taken, otherwise the only one.
    const int channel = info.channels >= 2 ? 1 : 0;
    for (;;) {
        const sf_count_t got = sndfile->readf_float(file, frames.data(), BLOCK_FRAMES);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i)
            samples.push_back(frames[static_cast<size_t>(i) * info.channels + channel]);
    }
    sndfile->close(file);
    // Scaled to a unit peak, so levels and noise mean what they mean for records.
    float peak = 0;
    for (float x : samples)
        peak = std::fabs(x) > peak ? std::fabs(x) : peak;
    // A silent recording has a peak of 0 and stays as it is, since dividing by it would give no
    // numbers.
    if (peak > 0) {
        for (float& x : samples)
            x /= peak;
    }
    std::unique_ptr<ToneSource> source(new ToneSource);
    // Points at the local vector, which lives until simulate has returned.
    source->recording = &samples;
    source->recording_rate = info.samplerate;
    source->length = static_cast<double>(samples.size()) / info.samplerate;
    return simulate(*source, options, output);
}
