// A cassette channel for tests and benchmarks: plays a tape image (a CAS file) or a recording
// through a worn deck and writes the recording it makes.
//
//   simulate_channel [OPTION...] INPUT OUTPUT
//
//   --seed N            every random choice (default 1): the noise, the phases of wow and
//                       flutter, the dropouts' places, the sounds; three passes of one tape
//                       with three seeds differ as three plays do
//   --level X           tone amplitude, of full scale (0.5)
//   --snr DB            white noise over the whole band, DB below the tone's power
//   --speed X           tape speed (1.08: 8% fast)
//   --wow PCT[@HZ]      slow speed wobble, peak percent (at 0.5 Hz)
//   --flutter PCT[@HZ]  fast speed wobble (at 10 Hz)
//   --lowpass HZ        first-order low-pass, as worn heads
//   --dc X              DC offset, relative to the tone's amplitude
//   --invert            inverted polarity
//   --hum X[@HZ]        mains hum, relative to the tone's amplitude (at 50 Hz)
//   --clip X            hard clipping at X times the tone's amplitude
//   --pal               tones and rate 0.9% low, as a PAL machine makes them
//   --dropout S:MS      silence for MS milliseconds from S seconds of tape; repeatable
//   --dropouts N:MS     N such dropouts at times drawn from the seed over the whole tape
//   --weak S:MS:DB      the tape's tones DB weaker for MS milliseconds from S seconds of tape
//                       (worn oxide, a crease: the same in every pass); repeatable
//   --weaks N:MS:DB     N such stretches at times drawn from the tape seed over the whole tape
//   --tape-seed N       the tape's own random choices, the weak stretches' places (default 1):
//                       the same tape in every pass, whatever --seed
//   --tail S            S more seconds of mark tone after the tape
//   --insert SOUND:S:SECONDS  SOUND in place of the tape's tones from S seconds of tape on:
//                       silence, hiss, pulses (turbo-like square pulses), voice, music,
//                       clicks or motor; repeatable
//   --other voice|silence  a stereo recording: this on the other channel
//   --data left|right   the data's channel in a stereo recording (right)
//   --rate HZ           sample rate (44100)
//   --format F          u8, 16, 24, 32 or float (16)
//   --container C       wav, wavex, rf64, flac or ogg (wav)
//   --max-gap MS        gaps of a CAS input longer than this are shortened to it
//   --repeat N          a CAS input's records N times over, for long recordings
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "channel.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

namespace {

bool split_at(const char* text, double& value, double& second) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    if (end == text) return false;
    if (*end == '@' || *end == ':') second = std::strtod(end + 1, &end);
    return *end == '\0';
}

int usage() {
    std::fprintf(stderr, "use: simulate_channel [OPTION...] INPUT OUTPUT (see the source)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ChannelOptions o;
    uint32_t max_gap = 0;
    uint32_t repeat = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        double x = 0, y = 0;
        auto take = [&](double& out) {
            if (!v || !split_at(v, out, y)) return false;
            ++i;
            return true;
        };
        if (a == "--invert") {
            o.invert = true;
        } else if (a == "--pal") {
            o.pal = true;
        } else if (a == "--seed" && take(x)) {
            o.seed = static_cast<uint32_t>(x);
        } else if (a == "--level" && take(o.amplitude)) {
        } else if (a == "--snr" && take(o.snr_db)) {
            o.noise = true;
        } else if (a == "--speed" && take(o.speed)) {
        } else if (a == "--wow" && (y = o.wow_hz, take(x))) {
            o.wow = x / 100;
            o.wow_hz = y;
        } else if (a == "--flutter" && (y = o.flutter_hz, take(x))) {
            o.flutter = x / 100;
            o.flutter_hz = y;
        } else if (a == "--lowpass" && take(o.lowpass_hz)) {
        } else if (a == "--dc" && take(o.dc)) {
        } else if (a == "--hum" && (y = o.hum_hz, take(o.hum))) {
            o.hum_hz = y;
        } else if (a == "--clip" && take(o.clip)) {
        } else if (a == "--dropout" && take(x)) {
            o.dropouts.push_back(SimDropout{x, y});
        } else if (a == "--weak" && v) {
            ++i;
            char* end = nullptr;
            SimWeak weak{std::strtod(v, &end), 0, 0};
            if (*end == ':') weak.ms = std::strtod(end + 1, &end);
            if (*end == ':') weak.db = std::strtod(end + 1, &end);
            if (end == v || *end != '\0' || weak.ms <= 0) return usage();
            o.weak.push_back(weak);
        } else if (a == "--weaks" && v) {
            ++i;
            char* end = nullptr;
            const double n = std::strtod(v, &end);
            if (*end == ':') o.random_weak_ms = std::strtod(end + 1, &end);
            if (*end == ':') o.random_weak_db = std::strtod(end + 1, &end);
            if (end == v || *end != '\0' || n < 0 || o.random_weak_ms <= 0) return usage();
            o.random_weak = static_cast<uint32_t>(n);
        } else if (a == "--tape-seed" && take(x)) {
            o.tape_seed = static_cast<uint32_t>(x);
        } else if (a == "--dropouts" && take(x)) {
            o.random_dropouts = static_cast<uint32_t>(x);
            o.random_dropout_ms = y;
        } else if (a == "--rate" && take(x)) {
            o.rate = static_cast<uint32_t>(x);
        } else if (a == "--repeat" && take(x)) {
            repeat = static_cast<uint32_t>(x);
        } else if (a == "--max-gap" && take(x)) {
            max_gap = static_cast<uint32_t>(x);
        } else if (a == "--tail" && take(o.tail)) {
        } else if (a == "--insert" && v) {
            ++i;
            static const char* const NAMES[] = {"silence", "hiss",   "pulses", "voice",
                                                "music",   "clicks", "motor"};
            const char* colon = std::strchr(v, ':');
            int found = -1;
            for (int k = 0; k < 7 && colon; ++k) {
                if (std::strncmp(v, NAMES[k], static_cast<size_t>(colon - v)) == 0 &&
                    std::strlen(NAMES[k]) == static_cast<size_t>(colon - v)) {
                    found = k;
                }
            }
            if (found < 0 || !split_at(colon + 1, x, y)) return usage();
            o.inserts.push_back(SimInsert{static_cast<SimSound>(found), x, y});
        } else if (a == "--other" && v) {
            ++i;
            if (std::strcmp(v, "voice") == 0) {
                o.other = OTHER_VOICE;
            } else if (std::strcmp(v, "silence") == 0) {
                o.other = OTHER_SILENCE;
            } else {
                return usage();
            }
        } else if (a == "--data" && v) {
            ++i;
            o.data_channel = std::strcmp(v, "left") == 0 ? 0 : 1;
        } else if (a == "--format" && v) {
            ++i;
            static const char* const NAMES[] = {"u8", "16", "24", "32", "float"};
            bool found = false;
            for (int f = 0; f < 5; ++f) {
                if (std::strcmp(v, NAMES[f]) == 0) {
                    o.samples = static_cast<SimSamples>(f);
                    found = true;
                }
            }
            if (!found) return usage();
        } else if (a == "--container" && v) {
            ++i;
            static const char* const NAMES[] = {"wav", "wavex", "rf64", "flac", "ogg"};
            bool found = false;
            for (int c = 0; c < 5; ++c) {
                if (std::strcmp(v, NAMES[c]) == 0) {
                    o.container = static_cast<SimContainer>(c);
                    found = true;
                }
            }
            if (!found) return usage();
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) return usage();

    uint8_t head[AUDIO_MAGIC_BYTES] = {};
    size_t head_length = 0;
    if (std::FILE* f = std::fopen(files[0], "rb")) {
        head_length = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    SimResult result;
    if (is_recording_content(head, head_length)) {
        result = simulate_recording(files[0], o, files[1]);
    } else {
        std::unique_ptr<TapeImage> image(new TapeImage);
        if (read_cas(*image, files[0]).error != 0 || image->records.empty()) {
            std::fprintf(stderr, "simulate_channel: cannot read %s as a CAS file\n", files[0]);
            return 1;
        }
        o.title = image->name;
        std::vector<AudioRecordView> views;
        for (uint32_t n = 0; n < repeat; ++n) {
            for (const TapeRecord& r : image->records) {
                const uint32_t gap = max_gap && r.gap > max_gap ? max_gap : r.gap;
                views.push_back(AudioRecordView{r.data, r.length, gap, r.baud});
            }
        }
        result = simulate_records(views.data(), views.size(), o, files[1]);
    }
    if (result.error || result.format_error) {
        std::fprintf(stderr, "simulate_channel: cannot write %s: %s\n", files[1],
                     result.format_error ? result.format_error : std::strerror(result.error));
        return 1;
    }
    return 0;
}
