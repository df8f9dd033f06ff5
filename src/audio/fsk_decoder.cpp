#include "audio/fsk_decoder.h"

#include <cmath>

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double TONE_SPACING = MARK_HZ - SPACE_HZ;
// Windows whose length is a whole number of periods of the tones' difference put each
// detector's null on the other tone.
constexpr double LONG_WINDOW_PERIODS = 2.0;
constexpr double SHORT_WINDOW_PERIODS = 1.0;
// The long window smears bits shorter than itself: records this fast are read on the short one.
constexpr double SHORT_WINDOW_BAUD = 800.0;
// Without it, noise about the crossing point cuts the sync bytes into many edges.
constexpr double HYSTERESIS = 0.2;
constexpr double SNAP_TOLERANCE = 0.03;
constexpr double PHASE_GAIN = 0.6;
constexpr double RATE_GAIN = 0.1;
constexpr double SYNC_TOLERANCE = 0.3;  // of two bits, edge to like edge
constexpr uint32_t SYNC_EDGES = 20;     // 0x55 0x55: twenty bits that alternate
constexpr uint32_t RENORMALISE_EVERY = 4096;
constexpr uint32_t RESUM_EVERY = 65536;
constexpr float SAMPLE_LIMIT = 1e4f;

uint64_t oldest_edge(const EDGE_TRACK& track) {
    return track.edges > EDGE_RING ? track.edges - EDGE_RING : 0;
}

double edge_time(const EDGE_TRACK& track, uint64_t k) {
    return track.time[k % EDGE_RING];
}

bool mark_after(uint64_t k) {
    return k % 2 == 1;
}

// The first edge kept at or after t, or track.edges when there is none.
uint64_t edge_at_or_after(const EDGE_TRACK& track, double t) {
    uint64_t lo = oldest_edge(track), hi = track.edges;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (edge_time(track, mid) < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The detectors' difference over [a, b] as a share of their sum: above 0 leans to mark. Bits
// are judged on it rather than on the sliced line, which noise can flip for a moment.
double mean_level(const FSK_DECODER& d, const EDGE_TRACK& track, double a, double b) {
    int64_t from = static_cast<int64_t>(std::ceil(a));
    int64_t to = static_cast<int64_t>(std::floor(b));
    const int64_t newest = static_cast<int64_t>(d.n);
    const int64_t oldest = newest - static_cast<int64_t>(track.level_mask);
    if (from < oldest) from = oldest;
    if (to > newest) to = newest;
    if (to < from) return 0;
    double difference = 0, total = 0;
    for (int64_t k = from; k <= to; ++k) {
        const float* at = &track.level[(static_cast<uint64_t>(k) & track.level_mask) * 2];
        difference += at[0];
        total += at[1];
    }
    return total > 0 ? difference / total : 0;
}

void begin_hunt(FSK_DECODER& d, double end);

void keep_record(FSK_DECODER& d) {
    DECODE_RESULT& r = d.result;
    if (d.record_cut) ++r.records_cut;
    if (r.data_limit) return;
    if (r.records.size() >= d.limits.records) {
        r.record_limit = true;
        return;
    }
    if (d.kept_bytes + d.bytes.size() > d.limits.data) {
        r.data_limit = true;
        return;
    }
    const uint32_t gap = static_cast<uint32_t>(std::lround(d.gap_samples * 1000.0 / d.rate));
    d.kept_bytes += d.bytes.size();
    r.records.push_back(DECODED_RECORD{d.bytes, gap, d.record_baud});
    if (audio_checksum_ok(d.bytes.data(), d.bytes.size())) ++r.good_records;
}

void end_record(FSK_DECODER& d, double end) {
    keep_record(d);
    d.in_record = false;
    begin_hunt(d, end);
}

void put_byte(FSK_DECODER& d, uint8_t value) {
    ++d.framed;
    if (d.bytes.size() < d.limits.record_bytes) {
        d.bytes.push_back(value);
    } else {
        d.record_cut = true;
    }
}

// Frames the byte after byte_start, or ends the record.
void read_byte(FSK_DECODER& d) {
    const EDGE_TRACK& track = d.track[d.record_track];
    const double p = d.bit;
    // A standard record's bytes follow each other with no pause, so its next start bit is
    // looked for near the clock only: an edge further off is noise or a zero bit, and taking
    // it would put every byte after it out of frame.
    const double expected = d.byte_start + 10.0 * p;
    const double lo = d.byte_start + 9.5 * p;
    const double hi = d.byte_start + (d.standard ? 11.0 : 12.0) * p;
    // Of the falling edges that begin a clear bit of space, the one nearest the clock: noise
    // can put a false edge before it, and zero bits put more after it.
    double start = -1, first_edge = -1, weak = -1;
    bool framed = true;
    for (uint64_t k = edge_at_or_after(track, lo); k < track.edges; ++k) {
        const double t = edge_time(track, k);
        if (t > hi) break;
        if (mark_after(k)) continue;
        if (first_edge < 0) first_edge = t;
        const double level = mean_level(d, track, t + 0.2 * p, t + 0.8 * p);
        if (level < -0.3) {
            if (start < 0 || std::fabs(t - expected) < std::fabs(start - expected)) start = t;
        } else if (level < 0 && weak < 0) {
            weak = t;
        }
    }
    if (start < 0) {
        framed = false;
        // Without a clear start bit a standard record's clock runs on (through a dropout, say);
        // a weak or short one still frames an ordinary record's byte, and none ends it.
        if (d.standard) {
            start = expected;
        } else if (weak >= 0 || first_edge >= 0) {
            start = weak >= 0 ? weak : first_edge;
        } else {
            end_record(d, expected);
            return;
        }
    }
    if (d.standard && start != expected) {
        // The clock follows the start bits, in phase and in rate, but only part of the way:
        // one edge that noise moved does not move it far.
        const double error = start - expected;
        start = expected + PHASE_GAIN * error;
        d.bit += RATE_GAIN * error / 10.0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const double centre = start + (i + 1.5) * p;
        if (mean_level(d, track, centre - 0.3 * p, centre + 0.3 * p) >= 0) value |= 1u << i;
    }
    const double stop = start + 9.5 * p;
    if (mean_level(d, track, stop - 0.3 * p, stop + 0.3 * p) < 0) framed = false;
    // A byte whose framing failed still gives its best value: the record keeps its length.
    if (!framed) ++d.result.framing_errors;
    put_byte(d, static_cast<uint8_t>(value));
    d.byte_start = start;
    d.deadline = start + 22.0 * p;
    if (d.framed == 3 && d.bytes.size() == 3) d.standard = is_standard_control(d.bytes[2]);
    if (d.standard && d.framed >= STANDARD_BYTES) end_record(d, start + 10.0 * p);
}

// Checks whether the SYNC_EDGES edges ending at edge k are two 0x55 bytes; starts the record.
bool try_sync(FSK_DECODER& d, int which, uint64_t k) {
    const EDGE_TRACK& track = d.track[which];
    if (!mark_after(k) || k + 1 < SYNC_EDGES || k + 1 - SYNC_EDGES < oldest_edge(track)) {
        return false;
    }
    const uint64_t first = k + 1 - SYNC_EDGES;
    double t[SYNC_EDGES];
    for (uint32_t j = 0; j < SYNC_EDGES; ++j)
        t[j] = edge_time(track, first + j);
    if (t[0] < d.last_end) return false;
    // Falling edge to falling edge, so a lag between the two kinds of edge cancels.
    const double two_bits = (t[SYNC_EDGES - 2] - t[0]) / ((SYNC_EDGES - 2) / 2);
    const double p = two_bits / 2;
    const double baud = d.rate / p;
    if (baud < MIN_AUDIO_BAUD - 0.5 || baud >= MAX_AUDIO_BAUD + 0.5) return false;
    if ((which == 0) != (baud < SHORT_WINDOW_BAUD)) return false;
    for (uint32_t j = 0; j + 2 < SYNC_EDGES; ++j) {
        if (std::fabs(t[j + 2] - t[j] - two_bits) > SYNC_TOLERANCE * two_bits) return false;
    }
    for (uint32_t j = 0; j + 1 < SYNC_EDGES; ++j) {
        const double one = t[j + 1] - t[j];
        if (one < 0.5 * p || one > 1.5 * p) return false;
    }
    d.in_record = true;
    d.record_track = which;
    d.standard = false;
    d.record_cut = false;
    d.bit = p;
    // The sliced line lags the signal by half a window: the first gap is measured from there.
    d.gap_samples = t[0] - (d.last_end < 0 ? track.window / 2.0 : d.last_end);
    if (d.gap_samples < 0) d.gap_samples = 0;
    d.record_baud = std::fabs(baud - NOMINAL_BAUD) <= SNAP_TOLERANCE * NOMINAL_BAUD
                        ? NOMINAL_BAUD
                        : static_cast<uint32_t>(std::lround(baud));
    d.bytes.clear();
    d.framed = 0;
    put_byte(d, 0x55);
    put_byte(d, 0x55);
    d.byte_start = t[SYNC_EDGES / 2];
    d.deadline = d.byte_start + 22.0 * p;
    return true;
}

// Looks for a record in the edges already seen after end.
void begin_hunt(FSK_DECODER& d, double end) {
    d.last_end = end;
    for (int which = 0; which < 2 && !d.in_record; ++which) {
        const EDGE_TRACK& track = d.track[which];
        for (uint64_t k = edge_at_or_after(track, end); k < track.edges && !d.in_record; ++k)
            try_sync(d, which, k);
    }
}

void start_track(EDGE_TRACK& track, uint32_t window, uint32_t glitch, uint32_t rate) {
    track.window = window;
    track.glitch = glitch;
    // Enough for the search window and a byte at the slowest rate, which a byte reads back.
    uint32_t size = 1;
    while (size < 24u * (rate / MIN_AUDIO_BAUD + 1))
        size *= 2;
    track.level.assign(static_cast<size_t>(size) * 2, 0.0f);
    track.level_mask = size - 1;
    for (double& s : track.sum)
        s = 0;
    track.mark = true;
    track.edges = 0;
    for (double& t : track.time)
        t = 0;
}

// Sums the window again from the ring, so rounding cannot build up over an hour.
void resum(FSK_DECODER& d) {
    for (EDGE_TRACK& track : d.track) {
        for (double& s : track.sum)
            s = 0;
        const uint32_t w = track.window < d.n ? track.window : static_cast<uint32_t>(d.n);
        for (uint32_t i = 1; i <= w; ++i) {
            const double* slot = &d.ring[((d.n - i) & d.ring_mask) * 4];
            for (int j = 0; j < 4; ++j)
                track.sum[j] += slot[j];
        }
    }
}

// The sliced line of one track changed at sample d.n.
void flip(FSK_DECODER& d, int which) {
    EDGE_TRACK& track = d.track[which];
    track.mark = !track.mark;
    // A flip undone at once was a spike of noise: both edges go.
    if (track.edges > 0 && d.n - edge_time(track, track.edges - 1) < track.glitch) {
        --track.edges;
        return;
    }
    track.time[track.edges % EDGE_RING] = static_cast<double>(d.n);
    ++track.edges;
    if (!d.in_record) try_sync(d, which, track.edges - 1);
}

// Keeps one track's level for sample n; true when its sliced line flips there.
inline bool level(EDGE_TRACK& track, const double* s, uint64_t n) {
    const double pm = s[0] * s[0] + s[1] * s[1];
    const double ps = s[2] * s[2] + s[3] * s[3];
    const double difference = pm - ps, total = pm + ps;
    float* at = &track.level[(n & track.level_mask) * 2];
    at[0] = static_cast<float>(difference);
    at[1] = static_cast<float>(total);
    const double swing = HYSTERESIS * total;
    return track.mark ? difference < -swing : difference > swing;
}

}  // namespace

bool audio_checksum_ok(const uint8_t* bytes, size_t length) {
    if (length == 0) return false;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; ++i) {
        sum += bytes[i];
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum) == bytes[length - 1];
}

void decoder_start(FSK_DECODER& d, uint32_t rate, const DECODE_LIMITS& limits) {
    d.rate = rate;
    d.limits = limits;
    d.n = 0;
    const double hz[2] = {MARK_HZ, SPACE_HZ};
    for (int i = 0; i < 2; ++i) {
        d.osc[2 * i] = 1;
        d.osc[2 * i + 1] = 0;
        d.step[2 * i] = std::cos(TWO_PI * hz[i] / rate);
        d.step[2 * i + 1] = std::sin(TWO_PI * hz[i] / rate);
    }
    const uint32_t long_window =
        static_cast<uint32_t>(std::lround(rate * LONG_WINDOW_PERIODS / TONE_SPACING));
    const uint32_t short_window =
        static_cast<uint32_t>(std::lround(rate * SHORT_WINDOW_PERIODS / TONE_SPACING));
    // Pulses shorter than a quarter of the shortest bit each window reads are noise.
    start_track(d.track[0], long_window, rate / (4 * static_cast<uint32_t>(SHORT_WINDOW_BAUD)),
                rate);
    start_track(d.track[1], short_window, rate / (4 * MAX_AUDIO_BAUD), rate);
    uint32_t size = 1;
    while (size <= long_window)
        size *= 2;
    d.ring.assign(static_cast<size_t>(size) * 4, 0.0);
    d.ring_mask = size - 1;
    d.in_record = false;
    d.record_track = 0;
    d.standard = false;
    d.bit = 1;
    d.byte_start = 0;
    d.deadline = 0;
    d.last_end = -1;
    d.gap_samples = 0;
    d.record_baud = 0;
    d.record_cut = false;
    d.bytes.clear();
    d.kept_bytes = 0;
    d.framed = 0;
    d.result = DECODE_RESULT{{}, 0, false, false, 0, 0};
}

void decoder_feed(FSK_DECODER& d, const float* samples, size_t count, size_t stride) {
    // The hot loop keeps its state in locals, which the compiler can hold in registers, and
    // hands it back to the decoder only around the rare calls that need it.
    const uint64_t long_window = d.track[0].window, short_window = d.track[1].window;
    const uint64_t mask = d.ring_mask;
    double* const ring = d.ring.data();
    double osc[4], step[4], sum_long[4], sum_short[4];
    for (int j = 0; j < 4; ++j) {
        osc[j] = d.osc[j];
        step[j] = d.step[j];
        sum_long[j] = d.track[0].sum[j];
        sum_short[j] = d.track[1].sum[j];
    }
    uint64_t n = d.n;
    for (size_t i = 0; i < count; ++i) {
        float x = samples[i * stride];
        // NaN and huge values from a damaged float file must not poison the sums.
        if (!(std::fabs(x) <= SAMPLE_LIMIT)) x = 0;
        double* slot = ring + (n & mask) * 4;
        const double* old_long = ring + ((n - long_window) & mask) * 4;
        const double* old_short = ring + ((n - short_window) & mask) * 4;
        double product[4];
        for (int j = 0; j < 4; ++j)
            product[j] = x * osc[j];
        for (int j = 0; j < 4; ++j) {
            sum_long[j] += product[j] - old_long[j];
            sum_short[j] += product[j] - old_short[j];
        }
        for (int j = 0; j < 4; ++j)
            slot[j] = product[j];
        for (int j = 0; j < 4; j += 2) {
            const double c = osc[j], s = osc[j + 1];
            osc[j] = c * step[j] - s * step[j + 1];
            osc[j + 1] = c * step[j + 1] + s * step[j];
        }
        const bool flip_long = level(d.track[0], sum_long, n);
        const bool flip_short = level(d.track[1], sum_short, n);
        if (flip_long || flip_short || (d.in_record && n >= d.deadline)) {
            d.n = n;
            if (flip_long) flip(d, 0);
            if (flip_short) flip(d, 1);
            while (d.in_record && n >= d.deadline)
                read_byte(d);
        }
        ++n;
        if (n % RENORMALISE_EVERY == 0) {
            for (int j = 0; j < 4; j += 2) {
                const double m = 1.0 / std::sqrt(osc[j] * osc[j] + osc[j + 1] * osc[j + 1]);
                osc[j] *= m;
                osc[j + 1] *= m;
            }
        }
        if (n % RESUM_EVERY == 0) {
            d.n = n;
            resum(d);
            for (int j = 0; j < 4; ++j) {
                sum_long[j] = d.track[0].sum[j];
                sum_short[j] = d.track[1].sum[j];
            }
        }
    }
    d.n = n;
    for (int j = 0; j < 4; ++j) {
        d.osc[j] = osc[j];
        d.track[0].sum[j] = sum_long[j];
        d.track[1].sum[j] = sum_short[j];
    }
}

void decoder_finish(FSK_DECODER& d) {
    const double end = static_cast<double>(d.n);
    while (d.in_record) {
        if (d.standard && d.byte_start + 20.0 * d.bit > end) {
            // Cut short by the end of the recording: the missing bytes read as 0.
            while (d.framed < STANDARD_BYTES)
                put_byte(d, 0);
            end_record(d, end);
            break;
        }
        read_byte(d);
    }
}
