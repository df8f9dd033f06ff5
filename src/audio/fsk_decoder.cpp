#include "audio/fsk_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "tape/soft_values.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double TONE_SPACING = MARK_HZ - SPACE_HZ;
// Windows whose length is a whole number of periods of the tones' difference put each
// detector's null on the other tone.
constexpr double LONG_WINDOW_PERIODS = 2.0;
constexpr double SHORT_WINDOW_PERIODS = 1.0;
// Syncs are taken this far beyond the rates a deck carries, for a deck a little off.
constexpr double RATE_MARGIN = 0.02;
// Without it, noise about the crossing point cuts the sync bytes into many edges; off speed,
// where each detector hears something of the other tone, it has to be this wide.
constexpr double HYSTERESIS = 0.5;
constexpr double GLITCH_BITS = 0.25;        // of the shortest bit: a flip undone sooner was noise
constexpr uint32_t SYNC_EDGES = SYNC_BITS;  // 0x55 0x55: twenty bits that alternate
constexpr int SYNC_ROUNDS = 3;              // of fitting the clock to the sync's changes of tone
// A sync is taken with this many of its bits heard the wrong way over their own length, once its
// edges or its bits found it, when faintly so (the tones' lean under SYNC_WRONG_LEAN): deep in
// noise one of twenty often is. A bit heard clearly the wrong way is a clock put off by a bit.
constexpr uint32_t SYNC_WRONG_BITS = 1;
constexpr double SYNC_WRONG_LEAN = 0.5;
// A start two bits off a sync's hears bits at one end of it off the sync: the first two on what
// came before it, or the last two on the byte after it.
constexpr uint32_t SYNC_END_BITS = 2;
// A record's rate: the previous record's within this share of it, else 600 within this one.
constexpr double TAKE_TOLERANCE = 0.01;
constexpr double SNAP_TOLERANCE = 0.03;
constexpr int TONE_PARTS = 4;  // a bit is summed in parts, each turned back by its tone's drift
// The clock moves this part of the way to each start bit, so one that noise moved does not
// move it far.
constexpr double PHASE_GAIN = 0.5;
constexpr double BYTE_RATE_GAIN = 0.15;  // of a byte's bit length, taken into the clock's
constexpr double BIT_SWING = 0.15;       // the clock's bit length stays this close to the sync's
// The clock's bit length counts in a byte's fit as a change of tone seen at the next start bit.
constexpr double FIT_PRIOR = 1.0;
// The next byte's start bit is looked for at this many steps a bit on either side of the
// clock; it weighs as this many changes of tone when its stop and start bits read clearly.
constexpr int NEXT_STEPS = 4;
constexpr double NEXT_WEIGHT = 2.0;
constexpr double NEXT_REACH = 0.7;  // bits off the clock a next start bit may be
// A start bit this far to space (of the two tones' power) is clear; a weaker one frames its
// byte but fails it.
constexpr double START_CLEAR = 0.3;
// Where a start bit was expected, this far to mark is a pause between bytes, or the end; half a
// bit this far to mark before a late start bit is no part of one.
constexpr double IDLE_SHARE = 0.5;
constexpr uint8_t GAP_BYTE = 0xFF;     // a byte framed on the gap's mark tone
constexpr double DROPOUT_SHARE = 0.1;  // of a bit's usual power: the signal has gone
constexpr double LEVEL_STEP = 4;       // between the halves of a bit: the tape's level changed
constexpr double ENERGY_GAIN = 0.125;
constexpr uint32_t DROPOUT_BYTES = 8;  // an ordinary record's clock runs no further
// Bits past a byte's expected start that framing it looks at: a start bit two bits late, its
// ten bits, the next start bit a bit late and the window about it.
constexpr double BYTE_REACH = 14.0;
constexpr uint32_t RING_BITS = 24;  // at the slowest rate: a sync and the bits after it
// Where noise cuts a sync's changes of tone into more edges than its bits, the sync is looked
// for bit by bit once its last bit is in: at the last sync's bit length, a start every
// PROBE_STEP bits.
constexpr double PROBE_STEP = 0.25;
constexpr uint32_t RENORMALISE_EVERY = 4096;
constexpr uint64_t REBASE_EVERY = uint64_t{1} << 20;
constexpr float SAMPLE_LIMIT = 1e4f;
// Data-like signal: a block whose tones hold this share of its power, not all of it mark.
constexpr uint32_t BLOCKS_PER_SECOND = 50;
constexpr double BAND_SHARE = 0.12;
constexpr double SPACE_SHARE = 0.25;     // at least: with less it is a leader or a gap
constexpr double HOLE_SECONDS = 0.2;     // anything else in a stretch for no longer than this
constexpr double GAP_SECONDS = 1.0;      // mark between a stretch's blocks for no longer than this
constexpr double STRETCH_SECONDS = 1.0;  // of data-like blocks, for a stretch to be noted

struct Tones {
    double mark;
    double space;
};

// Two doubles as one SSE2 register on x86-64 (any target has the extension's plain form).
typedef double Pair __attribute__((vector_size(16)));

Pair load_pair(const double* at) {
    Pair p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

void store_pair(double* at, Pair p) {
    std::memcpy(at, &p, sizeof p);
}

uint64_t oldest_edge(const EdgeTrack& track) {
    return track.edges > EDGE_RING ? track.edges - EDGE_RING : 0;
}

double edge_time(const EdgeTrack& track, uint64_t k) {
    return track.time[k % EDGE_RING];
}

bool mark_after(uint64_t k) {
    return k % 2 == 1;
}

// The first edge kept at or after t, or track.edges when there is none.
uint64_t edge_at_or_after(const EdgeTrack& track, double t) {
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

// The tones' drift for a deck whose speed is now scale times what it was at the sync: the
// phase each part of a bit-long window is turned back by.
void set_turn(FskDecoder& d, double scale) {
    const double error = (1 + d.tone_error) * scale - 1;
    const double hz[2] = {MARK_HZ, SPACE_HZ};
    d.turning = error != 0;
    for (int tone = 0; tone < 2; ++tone) {
        // A tone above its detector's turns the sums back.
        const double turn = -error * TWO_PI * hz[tone] / d.sample_rate;
        for (int q = 0; q < TONE_PARTS; ++q) {
            const double angle = turn * d.bit_samples * (q + 0.5) / TONE_PARTS;
            d.part_turn[tone][q][0] = std::cos(angle);
            d.part_turn[tone][q][1] = std::sin(angle);
        }
    }
}

// The sample nearest t (without a call into the library: this is on every bit's path).
int64_t nearest_sample(double t) {
    return static_cast<int64_t>(std::floor(t + 0.5));
}

// The running sums before sample k, which must be within the ring's reach.
const double* sums_before(const FskDecoder& d, int64_t k) {
    if (k >= static_cast<int64_t>(d.n)) return d.sums;
    return &d.ring[(static_cast<uint64_t>(k) & d.ring_mask) * 4];
}

// Each tone's power over the samples [a, b), as far as they are in and still kept. Off speed,
// the stretch (about a bit long) is summed in parts, each turned back by the phase its tone
// drifts through against the detector's, so that it is judged as one coherent sum at the
// tone's own frequency.
Tones tones(const FskDecoder& d, double a, double b) {
    const int64_t newest = static_cast<int64_t>(d.n);
    const int64_t oldest = newest - static_cast<int64_t>(d.ring_mask);
    int64_t from = nearest_sample(a), to = nearest_sample(b);
    if (from < oldest) from = oldest;
    if (from < 0) from = 0;
    if (to > newest) to = newest;
    if (to <= from) return Tones{0, 0};
    const double* x = sums_before(d, from);
    if (!d.turning) {
        const double* y = sums_before(d, to);
        const double mi = y[0] - x[0], mq = y[1] - x[1], si = y[2] - x[2], sq = y[3] - x[3];
        return Tones{mi * mi + mq * mq, si * si + sq * sq};
    }
    double total[4] = {0, 0, 0, 0};
    const int64_t length = to - from;
    for (int q = 0; q < TONE_PARTS; ++q) {
        const double* y = sums_before(d, from + length * (q + 1) / TONE_PARTS);
        for (int tone = 0; tone < 2; ++tone) {
            const double re = y[2 * tone] - x[2 * tone], im = y[2 * tone + 1] - x[2 * tone + 1];
            const double c = d.part_turn[tone][q][0], s = d.part_turn[tone][q][1];
            total[2 * tone] += re * c + im * s;
            total[2 * tone + 1] += im * c - re * s;
        }
        x = y;
    }
    return Tones{total[0] * total[0] + total[1] * total[1],
                 total[2] * total[2] + total[3] * total[3]};
}

// The deck's speed error, as the tones' drift against their detectors shows it over the parts
// of the sync's bits: for each tone the phase from part to part, in proportion to its
// frequency.
void measure_turn(FskDecoder& d, double t0, double p) {
    double z[2][2] = {{0, 0}, {0, 0}};  // per tone: each part times the previous one's conjugate
    const double part = p / TONE_PARTS;
    for (uint32_t k = 0; k < SYNC_EDGES; ++k) {
        const int tone = k % 2 == 1 ? 0 : 1;
        double previous[2] = {0, 0};
        const double a = t0 + k * p;
        const double* x = sums_before(d, nearest_sample(a));
        for (int q = 1; q <= TONE_PARTS; ++q) {
            const double* y = sums_before(d, nearest_sample(a + q * part));
            const double re = y[2 * tone] - x[2 * tone], im = y[2 * tone + 1] - x[2 * tone + 1];
            if (q > 1) {
                z[tone][0] += re * previous[0] + im * previous[1];
                z[tone][1] += im * previous[0] - re * previous[1];
            }
            previous[0] = re;
            previous[1] = im;
            x = y;
        }
    }
    // One speed error for both tones, weighted by how clearly each measured it.
    const double hz[2] = {MARK_HZ, SPACE_HZ};
    double scale = 0, weight = 0;
    for (int tone = 0; tone < 2; ++tone) {
        const double w = std::hypot(z[tone][0], z[tone][1]);
        if (w <= 0) continue;
        const double turn = std::atan2(z[tone][1], z[tone][0]) / part;
        scale -= w * turn / (TWO_PI * hz[tone] / d.sample_rate);
        weight += w;
    }
    d.tone_error = weight > 0 ? scale / weight : 0;
    d.bit_samples = p;
    set_turn(d, 1.0);
}

// A bit's tones, over exactly its length.
Tones bit_tones(const FskDecoder& d, double a, double p) {
    return tones(d, a, a + p);
}

// (mark - space) / (mark + space): 1 all mark, -1 all space, 0 when nothing is there.
double lean(const Tones& t) {
    const double total = t.mark + t.space;
    return total > 0 ? (t.mark - t.space) / total : 0;
}

// Power per sample squared of a bit's tones, which does not depend on the bit's length.
double strength(const Tones& t, double p) {
    return (t.mark + t.space) / (p * p);
}

// How far after t (in bits, -0.5 to 0.5) the tone changes, from_mark or to it, judged on a
// bit-long window centred on t: the share f of the first tone in it gives lean
// (2f - 1) / (2f^2 - 2f + 1), whose inverse this is.
double change_offset(const FskDecoder& d, double t, double p, bool from_mark, double* level) {
    const Tones w = tones(d, t - p / 2, t + p / 2);
    if (level) *level = strength(w, p);
    double l = lean(w);
    if (!from_mark) l = -l;
    if (std::fabs(l) < 1e-9) return 0;
    return (1 - std::sqrt(1 - l * l)) / (2 * l);
}

// Whether the tones' strength in the half bit after t and in the half before differ by more than
// LEVEL_STEP: where a weak stretch of tape begins or ends, the lean about t is the louder
// side's, whatever the change's place.
bool level_step(const FskDecoder& d, double t, double p) {
    const double before = strength(tones(d, t - p / 2, t), p);
    const double after = strength(tones(d, t, t + p / 2), p);
    return before > LEVEL_STEP * after || after > LEVEL_STEP * before;
}

void begin_hunt(FskDecoder& d, double end);
void record_starts(FskDecoder& d, double t0);

bool sum_ok(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
    return standard_checksum_ok(bytes.data() + from, length);
}

// Keeps bytes [from, to) of the record as one record.
void keep_record(FskDecoder& d, size_t from, size_t to, double gap) {
    DecodeResult& r = d.result;
    if (r.data_limit) return;
    if (r.records.size() >= d.limits.records) {
        r.record_limit = true;
        return;
    }
    const size_t length = to - from;
    if (d.kept_bytes + length > d.limits.data) {
        r.data_limit = true;
        return;
    }
    uint32_t failed = 0;
    for (const uint32_t k : d.failed)
        failed += k >= from && k < to;
    DecodedRecord record;
    record.bytes.assign(d.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        d.bytes.begin() + static_cast<std::ptrdiff_t>(to));
    record.gap_ms = static_cast<uint32_t>(std::lround(gap * 1000.0 / d.sample_rate));
    record.baud = d.record_baud;
    record.framing_errors = failed;
    d.kept_bytes += length;
    r.framing_errors += failed;
    const bool good = failed == 0 && sum_ok(record.bytes, 0, length);
    if (good) ++r.good_records;
    // What was heard of a damaged record's bits, for a vote over several recordings.
    const size_t values = length * SOFT_BITS_PER_BYTE;
    if (!good && d.kept_soft + values > MAX_SOFT_VALUES) r.soft_limit = true;
    if (!good && !r.soft_limit) {
        // Coded only here: most records are intact and keep none.
        record.soft.reserve(values);
        for (size_t k = from * SOFT_BITS_PER_BYTE; k < to * SOFT_BITS_PER_BYTE; ++k)
            record.soft.push_back(soft_code(d.soft[k]));
        d.kept_soft += values;
    }
    // A record's sync measures the recording's level and noise (a record split from it shares
    // its sync and is not counted again).
    if (from == 0) {
        d.levels.push_back(static_cast<float>(d.sync_level));
        d.sync_noises.push_back(static_cast<float>(d.sync_noise));
    }
    d.last_baud = d.record_baud;
    r.records.push_back(std::move(record));
}

// Whether the bytes a standard record was read on with past its 132nd are a longer record's,
// to be kept with it however its checksum fails: no record's sync begins there, and at least
// half of them were framed cleanly (noise after a damaged block is not).
bool goes_on_as_longer(const FskDecoder& d, size_t length) {
    if (d.bytes[STD_RECORD_LENGTH] == STD_SYNC_BYTE &&
        (length == STD_RECORD_LENGTH + 1 || d.bytes[STD_RECORD_LENGTH + 1] == STD_SYNC_BYTE)) {
        return false;
    }
    size_t failed = 0;
    for (const uint32_t k : d.failed)
        failed += k >= STD_RECORD_LENGTH;
    return 2 * failed <= length - STD_RECORD_LENGTH;
}

// A last byte not framed that reads all mark is the gap's tone after the record, where noise
// dipped towards space as the clock looked for the next start bit: no byte of the tape. A
// standard block's 132nd byte is its checksum, whatever it reads.
void drop_gap_byte(FskDecoder& d) {
    const size_t length = d.bytes.size();
    // A record cut at its limit ends there, not at the gap.
    if (d.record_cut || d.bytes.back() != GAP_BYTE || d.failed.empty() ||
        d.failed.back() != length - 1 || (d.standard && length <= STD_RECORD_LENGTH)) {
        return;
    }
    d.bytes.pop_back();
    d.soft.resize(d.bytes.size() * SOFT_BITS_PER_BYTE);
    d.failed.pop_back();
}

// The record is over at end: it is kept (a standard one read past its 132 bytes is split
// again where its checksum says, unless its bytes go on as a longer record's), or counted as a
// fragment when no byte after its sync was framed.
void end_record(FskDecoder& d, double end) {
    drop_gap_byte(d);
    if (d.record_cut) ++d.result.records_cut;
    const size_t length = d.bytes.size();
    size_t failed_after_sync = 0;
    for (const uint32_t k : d.failed)
        failed_after_sync += k >= 2;
    if (length - 2 == failed_after_sync && !d.record_cut) {
        ++d.result.fragments;
    } else {
        // A standard block's start right after the 132nd byte is the next block, come with no
        // gap, whatever the longer reading's checksum says.
        const bool block_follows = length >= STD_RECORD_LENGTH + 3 &&
                                   d.bytes[STD_RECORD_LENGTH] == STD_SYNC_BYTE &&
                                   d.bytes[STD_RECORD_LENGTH + 1] == STD_SYNC_BYTE &&
                                   is_standard_control(d.bytes[STD_RECORD_LENGTH + 2]);
        if (!d.reading_on || length <= STD_RECORD_LENGTH ||
            (!block_follows && (sum_ok(d.bytes, 0, length) || goes_on_as_longer(d, length)))) {
            keep_record(d, 0, length, d.gap_samples);
        } else {
            // The block as a standard one, and whatever records followed it with no gap, split
            // by the same rules.
            keep_record(d, 0, STD_RECORD_LENGTH, d.gap_samples);
            size_t at = STD_RECORD_LENGTH;
            while (length - at >= 3 && d.bytes[at] == STD_SYNC_BYTE &&
                   d.bytes[at + 1] == STD_SYNC_BYTE) {
                size_t to = length;
                const size_t next = at + STD_RECORD_LENGTH;
                const bool another = length >= next + 3 && d.bytes[next] == STD_SYNC_BYTE &&
                                     d.bytes[next + 1] == STD_SYNC_BYTE &&
                                     is_standard_control(d.bytes[next + 2]);
                if (is_standard_control(d.bytes[at + 2]) && length - at > STD_RECORD_LENGTH &&
                    (another || sum_ok(d.bytes, at, STD_RECORD_LENGTH) ||
                     !sum_ok(d.bytes, at, length - at))) {
                    to = at + STD_RECORD_LENGTH;
                }
                keep_record(d, at, to, 0);
                at = to;
            }
        }
    }
    d.state = HUNTING;
    begin_hunt(d, end);
}

// A byte and its data bits' values (none heard when null).
void put_byte(FskDecoder& d, uint8_t value, bool framed, const float* soft) {
    if (d.bytes.size() < d.limits.record_bytes) {
        if (!framed) d.failed.push_back(static_cast<uint32_t>(d.bytes.size()));
        d.bytes.push_back(value);
        if (soft) {
            d.soft.insert(d.soft.end(), soft, soft + SOFT_BITS_PER_BYTE);
        } else {
            d.soft.resize(d.soft.size() + SOFT_BITS_PER_BYTE, 0);
        }
    } else {
        d.record_cut = true;
    }
    ++d.framed;
}

// The bit length the clock keeps, within its swing of the sync's, and the tones' drift with it.
void set_bit(FskDecoder& d, double bit) {
    const double lo = d.sync_bit_samples * (1 - BIT_SWING),
                 hi = d.sync_bit_samples * (1 + BIT_SWING);
    d.bit_samples = bit < lo ? lo : bit > hi ? hi : bit;
    if (d.turning) set_turn(d, d.sync_bit_samples / d.bit_samples);
}

// Drops the bytes read through a dropout that did not end: the record ended where it began.
void end_in_dropout(FskDecoder& d) {
    const uint32_t drop = d.run_through - 1;
    const double end = d.next - drop * BITS_PER_BYTE * d.bit_samples;
    const size_t keep = d.bytes.size() > drop ? d.bytes.size() - drop : 0;
    d.bytes.resize(keep < 2 ? 2 : keep);
    d.soft.resize(d.bytes.size() * SOFT_BITS_PER_BYTE);
    while (!d.failed.empty() && d.failed.back() >= d.bytes.size())
        d.failed.pop_back();
    end_record(d, end);
}

struct BitsRead {
    uint32_t value;
    bool stop;
    double power;                     // the bits' strength, summed
    double weakest;                   // the weakest bit's
    double soft[SOFT_BITS_PER_BYTE];  // each data bit's mark power less space power
};

// A bit's mark power less its space power, per sample squared: a tone's value does not depend
// on the bit's length.
double bit_value(const Tones& t, double p) {
    return (t.mark - t.space) / (p * p);
}

// The ten bits of a byte framed at base, each length long.
BitsRead read_bits(const FskDecoder& d, double base, double length) {
    BitsRead r{0, false, 0, HUGE_VAL, {}};
    for (uint32_t k = 0; k < BITS_PER_BYTE; ++k) {
        const Tones t = bit_tones(d, base + k * length, length);
        const double l = lean(t), strong = strength(t, length);
        r.power += strong;
        if (strong < r.weakest) r.weakest = strong;
        if (k == BITS_PER_BYTE - 1) {
            r.stop = l > 0;
        } else if (k > 0) {
            if (l > 0) r.value |= 1u << (k - 1);
            r.soft[k - 1] = bit_value(t, length);
        }
    }
    return r;
}

// Least squares of a change of tone's position on its bit number, weighted.
struct LineFit {
    double w, k, kk, t, kt;
    void observe(double bit, double position, double weight) {
        w += weight;
        k += weight * bit;
        kk += weight * bit * bit;
        t += weight * position;
        kt += weight * bit * position;
    }
};

// Where the byte starting at start lies: a first reading on the clock finds its changes of
// tone, and a line through them (each weighed by how clearly its two bits read), the next
// byte's start bit when it follows at once, and the clock's own bit length puts the bits where
// they are. Flutter moves the bits within a byte, and a run of like bits gives no change to
// follow: the line puts them back.
BitsRead frame_bits(const FskDecoder& d, double start, double seen, bool seen_change, double& base,
                    double& length) {
    const double floor = DROPOUT_SHARE * d.energy;
    const double p = d.bit_samples;
    LineFit fit{0, 0, 0, 0, 0};
    if (seen_change) fit.observe(0, seen, 1);
    double before_lean = -1;
    for (uint32_t k = 0; k < BITS_PER_BYTE; ++k) {
        const double at = start + k * p;
        const double l = lean(bit_tones(d, at, p));
        if (k >= 1 && (l > 0) != (before_lean > 0)) {
            double level = 0;
            const double offset = change_offset(d, at, p, before_lean > 0, &level);
            if (level >= floor) {
                const double clear = std::fmin(std::fabs(before_lean), std::fabs(l));
                fit.observe(k, at + offset * p, clear * clear);
            }
        }
        before_lean = l;
    }
    // The next byte's start bit: the only change from mark to space within a bit of where the
    // clock puts it (the stop bit is mark, and so is the bit before it or the start of the stop
    // bit is a change the other way). Found by the pair of bits it makes, which noise in the
    // data bits does not move.
    const double predicted = start + BITS_PER_BYTE * p;
    double best = -HUGE_VAL, best_at = predicted;
    for (int j = -NEXT_STEPS; j <= NEXT_STEPS; ++j) {
        const double t = predicted + j * p / NEXT_STEPS;
        const double pair = lean(bit_tones(d, t - p, p)) - lean(bit_tones(d, t, p));
        if (pair > best) {
            best = pair;
            best_at = t;
        }
    }
    {
        double level = 0;
        const double offset = change_offset(d, best_at, p, true, &level);
        // Without a stop bit, the change from the last data bit to it, a bit early, would
        // pass for the next start bit: one that far off is not taken.
        if (level >= floor && !level_step(d, best_at, p) &&
            std::fabs(best_at + offset * p - predicted) <= NEXT_REACH * p) {
            fit.observe(BITS_PER_BYTE, best_at + offset * p, NEXT_WEIGHT * best * best / 4);
        }
    }
    const double prior = FIT_PRIOR * BITS_PER_BYTE * BITS_PER_BYTE;
    const double det = fit.w * (fit.kk + prior) - fit.k * fit.k;
    base = start;
    length = p;
    if (fit.w <= 0 || det <= 0) return read_bits(d, start, p);
    length = (fit.w * (fit.kt + prior * p) - fit.k * fit.t) / det;
    base = (fit.t - length * fit.k) / fit.w;
    return read_bits(d, base, length);
}

// How a byte framed from a start bit at s fits the line: its stop bit heard as mark and the next
// byte's start bit as space, 0 to 2.
int frame_fit(const FskDecoder& d, double s, double p) {
    const double stop = (BITS_PER_BYTE - 1) * p, next = BITS_PER_BYTE * p;
    return (lean(bit_tones(d, s + stop, p)) > 0) + (lean(bit_tones(d, s + next, p)) < 0);
}

// Frames the byte whose start bit is expected at d.next, or ends the record.
void read_byte(FskDecoder& d) {
    const double e = d.next;
    const double p = d.bit_samples;
    const bool in_block = d.standard && d.framed < STD_RECORD_LENGTH;
    // The byte after a failed block's 132nd is read only when it comes where the clock says.
    const bool after_block = d.reading_on && d.framed == STD_RECORD_LENGTH;
    double level = 0;
    double offset = change_offset(d, e, p, true, &level);
    // A change heard in a dropout, or where the level steps (a weak stretch of tape begins or
    // ends), tells nothing of where it lies: the clock keeps its place.
    if (level < DROPOUT_SHARE * d.energy || level_step(d, e, p)) offset = 0;
    double seen = e + offset * p;
    const double space = -lean(bit_tones(d, seen, p));
    bool found = space >= START_CLEAR;
    bool framed = found;
    double start = e + PHASE_GAIN * offset * p;
    if (!found && after_block) {
        end_record(d, e);
        return;
    }
    if (!found) {
        // A start bit a little late: after a pause between bytes, or after a weak spike of
        // space. A clear one up to a bit late is taken, or up to two in an ordinary record
        // when the line rests at mark where the start bit was expected.
        const bool dropout = level < DROPOUT_SHARE * d.energy;
        const bool resting = !dropout && lean(bit_tones(d, e, p)) > IDLE_SHARE;
        // A weak start bit whose second half is mark is a spike, not the start bit.
        const bool spike = space > 0 && lean(tones(d, seen + p / 2, seen + p)) > 0;
        const int steps = resting && !in_block ? 4 : resting || spike ? 2 : 0;
        for (int j = 1; j <= steps && !found; ++j) {
            const double t = e + 0.5 * j * p;
            const double late = change_offset(d, t, p, true, nullptr);
            if (std::fabs(late) >= 0.5 - 1e-9) continue;
            // A clear start bit, after clear mark: not the second half of one under way.
            const double at = t + late * p;
            if (-lean(bit_tones(d, at, p)) < START_CLEAR ||
                !(lean(tones(d, at - p / 2, at)) > IDLE_SHARE)) {
                continue;
            }
            // After a weak start bit, noise over the bits that follow it may make one of them
            // look like the start (a one, then a zero): the later start is taken only when its
            // byte fits the line as well as the weak one's.
            if (!resting && frame_fit(d, seen, p) > frame_fit(d, at, p)) break;
            found = framed = true;
            start = seen = at;
        }
        if (!found && space > 0) {
            found = true;  // a weak start bit where the clock expects one: framed, but failed
        } else if (!found) {
            start = e;
            if (resting && !in_block) {
                end_record(d, e);
                return;
            }
        }
    }
    if (found) {
        d.run_through = 0;
    } else if (!in_block && ++d.run_through > DROPOUT_BYTES) {
        end_in_dropout(d);
        return;
    }

    double base = start, length = p;
    const BitsRead bits = frame_bits(d, start, seen, found, base, length);
    const double at = base + BITS_PER_BYTE * length;
    set_bit(d, p + BYTE_RATE_GAIN * (length - p));
    if (!bits.stop) framed = false;
    if (bits.weakest < DROPOUT_SHARE * d.energy) {
        framed = false;
    } else {
        d.energy += ENERGY_GAIN * (bits.power / BITS_PER_BYTE - d.energy);
    }
    float soft[SOFT_BITS_PER_BYTE];
    for (uint32_t k = 0; k < SOFT_BITS_PER_BYTE; ++k)
        soft[k] = static_cast<float>(bits.soft[k]);
    put_byte(d, static_cast<uint8_t>(bits.value), framed, soft);
    d.next = at;
    d.deadline = at + BYTE_REACH * d.bit_samples;
    if (d.framed == 3 && d.bytes.size() == 3) d.standard = is_standard_control(d.bytes[2]);
    if (in_block && d.framed == STD_RECORD_LENGTH) {
        // A block ends at its 132nd byte when its checksum holds there (two blocks with no
        // gap between them stay two); otherwise it may be a longer record with the same
        // control byte, read on while its bytes go on.
        d.reading_on =
            d.bytes.size() == STD_RECORD_LENGTH && !sum_ok(d.bytes, 0, STD_RECORD_LENGTH);
        if (!d.reading_on) end_record(d, at);
    }
}

// Whether a sync's bit k was heard as the sync has it (a one when k is odd), from its mark less
// space.
bool heard_as_sync(double mark_less_space, uint32_t k) {
    return (mark_less_space > 0) == (k % 2 == 1);
}

// Fits the clock to the sync's twenty changes of tone (least squares over the offsets, a few
// rounds; without fit_length its place alone, at bit length p) and checks that every bit reads
// as 0x55 0x55 frames it.
bool confirm_sync(FskDecoder& d, double& t0, double& p, bool fit_length = true) {
    d.tone_error = 0;
    d.turning = false;
    for (int round = 0; round <= SYNC_ROUNDS; ++round) {
        // The last round is judged with the tones' drift measured.
        if (round == SYNC_ROUNDS) measure_turn(d, t0, p);
        double sk = 0, skk = 0, se = 0, ske = 0;
        for (uint32_t k = 0; k < SYNC_EDGES; ++k) {
            // Bit k is a one when k is odd; before bit 0 the line rests at mark.
            const double e = change_offset(d, t0 + k * p, p, k % 2 == 0, nullptr) * p;
            sk += k;
            skk += static_cast<double>(k) * k;
            se += e;
            ske += k * e;
        }
        const double m = SYNC_EDGES;
        const double slope = fit_length ? (m * ske - sk * se) / (m * skk - sk * sk) : 0;
        t0 += (se - slope * sk) / m;
        p += slope;
    }
    double power = 0;
    uint32_t wrong = 0;
    for (uint32_t k = 0; k < SYNC_EDGES; ++k) {
        const Tones t = bit_tones(d, t0 + k * p, p);
        if (!heard_as_sync(t.mark - t.space, k) &&
            (++wrong > SYNC_WRONG_BITS || std::fabs(lean(t)) >= SYNC_WRONG_LEAN)) {
            return false;
        }
        power += strength(t, p);
        d.sync_value[k] = bit_value(t, p);
    }
    d.energy = power / SYNC_EDGES;
    return d.energy > 0;
}

// Checks whether the SYNC_EDGES edges ending at edge k could be two 0x55 bytes: a sync to be
// confirmed once its last bit is in.
bool try_sync(FskDecoder& d, int which, uint64_t k) {
    const EdgeTrack& track = d.track[which];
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
    if (p < d.shortest_bit_samples || p > d.longest_bit_samples) return false;
    for (uint32_t j = 0; j + 1 < SYNC_EDGES; ++j) {
        const double one = t[j + 1] - t[j];
        if (one < 0.5 * p || one > 1.5 * p) return false;
    }
    d.state = SYNC_PENDING;
    d.pending_start = t[0];
    d.pending_bit_samples = p;
    d.deadline = t[SYNC_EDGES - 1] + 2 * p;
    return true;
}

// Tries the edges not tried yet, track by track, until a sync is pending.
void hunt(FskDecoder& d) {
    for (int which = 0; which < 2 && d.state == HUNTING; ++which) {
        EdgeTrack& track = d.track[which];
        if (track.tried < oldest_edge(track)) track.tried = oldest_edge(track);
        while (track.tried < track.edges && d.state == HUNTING)
            try_sync(d, which, track.tried++);
    }
}

// The sync whose last bit has just come in, looked for bit by bit: one is pending when found.
// Kept out of the loop over the samples, which it slows more when inlined there than its calls
// cost.
[[gnu::noinline]] void probe(FskDecoder& d) {
    const double p = d.probe_bit_samples, now = static_cast<double>(d.n);
    d.probe_due = now + PROBE_STEP * p;
    const double t0 = now - SYNC_EDGES * p;
    if (t0 < d.last_end) return;
    // A steady tone (a leader, a gap) holds no sync: the probe sleeps until the next edge.
    bool edge_since = false;
    for (const EdgeTrack& track : d.track)
        edge_since = edge_since || (track.edges > 0 && edge_time(track, track.edges - 1) >= t0);
    if (!edge_since) {
        d.probe_due = HUGE_VAL;
        return;
    }
    // Judged as the hunt's edges are, without the last record's drift.
    const bool turning = d.turning;
    d.turning = false;
    // A bit may be heard the wrong way, as the confirmation takes it (which judges how faintly),
    // but not at an end: tried at every start in turn, the search would otherwise take one two
    // bits early, its first bits on the leader or on silence, before the sync's own, or two bits
    // late, its last on the next byte, where the sync's own failed.
    bool sync = true;
    uint32_t wrong = 0;
    for (uint32_t k = 0; k < SYNC_EDGES && sync; ++k) {
        const Tones t = bit_tones(d, t0 + k * p, p);
        if (heard_as_sync(t.mark - t.space, k)) continue;
        sync = k >= SYNC_END_BITS && k + SYNC_END_BITS < SYNC_EDGES && ++wrong <= SYNC_WRONG_BITS;
    }
    d.turning = turning;
    if (!sync) return;
    d.state = SYNC_PENDING;
    d.pending_start = t0;
    d.pending_bit_samples = p;
    d.deadline = now - 1;
}

// Looks for a record in the edges already seen after end.
void begin_hunt(FskDecoder& d, double end) {
    d.last_end = end;
    for (EdgeTrack& track : d.track)
        track.tried = edge_at_or_after(track, end);
    hunt(d);
}

// The record's level and noise from its sync's bits, each a clear one or zero: their values' mean
// is a clear bit's, and the spread about it says how strong the noise is. A bit's mark power
// less its space power, at level e with noise of power s in each detector (per sample squared),
// spreads as 2 e s + 2 s^2; where nothing is heard it spreads as 2 s^2. The edges of bits that
// alternate swell the spread, so a gap's noise is taken where there is one.
void measure_sync(FskDecoder& d) {
    double sum = 0;
    for (uint32_t k = 0; k < SYNC_EDGES; ++k)
        sum += k % 2 == 1 ? d.sync_value[k] : -d.sync_value[k];
    const double level = sum / SYNC_EDGES;
    double spread = 0;
    for (uint32_t k = 0; k < SYNC_EDGES; ++k) {
        const double y = (k % 2 == 1 ? d.sync_value[k] : -d.sync_value[k]) - level;
        spread += y * y;
    }
    spread /= SYNC_EDGES - 1;
    const double s = (std::sqrt(level * level + 2 * spread) - level) / 2;
    d.sync_level = level;
    d.sync_noise = s * d.bit_samples;  // s is the noise power per sample over a bit's length
}

// The pending sync's last bit is in: a record starts, or the hunt goes on.
void settle_sync(FskDecoder& d) {
    double t0 = d.pending_start, p = d.pending_bit_samples;
    d.state = HUNTING;
    bool confirmed = confirm_sync(d, t0, p);
    // Deep in noise one edge heard off its place can tilt the fit's bit length and refuse a sync
    // whose bits read right at the last sync's: judged again there, its place fitted alone.
    if (!confirmed && d.probe_bit_samples > 0) {
        t0 = d.pending_start;
        p = d.probe_bit_samples;
        confirmed = confirm_sync(d, t0, p, false);
    }
    if (!confirmed || t0 < d.last_end - p) {
        hunt(d);
        return;
    }
    record_starts(d, t0);
    d.probe_bit_samples = p;
    d.state = IN_RECORD;
    d.standard = false;
    d.reading_on = false;
    d.record_cut = false;
    d.bit_samples = d.sync_bit_samples = p;
    if (d.turning) set_turn(d, 1.0);
    d.record_start = t0;
    d.gap_samples = t0 - (d.last_end < 0 ? 0 : d.last_end);
    if (d.gap_samples < 0) d.gap_samples = 0;
    d.record_baud = taken_rate(d.sample_rate / p, d.last_baud);
    d.bytes.clear();
    d.soft.clear();
    d.failed.clear();
    d.framed = 0;
    d.run_through = 0;
    measure_sync(d);
    // The sync bytes' data bits are sync bits 1 to 8 and 11 to 18; one heard the wrong way is
    // kept as not heard, since the bytes are 0x55 whatever it says.
    float soft[2][SOFT_BITS_PER_BYTE];
    for (uint32_t k = 0; k < SOFT_BITS_PER_BYTE; ++k) {
        for (uint32_t byte = 0; byte < 2; ++byte) {
            const uint32_t bit = byte * BITS_PER_BYTE + 1 + k;
            const double value = d.sync_value[bit];
            soft[byte][k] = heard_as_sync(value, bit) ? static_cast<float>(value) : 0.0f;
        }
    }
    put_byte(d, STD_SYNC_BYTE, true, soft[0]);
    put_byte(d, STD_SYNC_BYTE, true, soft[1]);
    d.next = t0 + SYNC_EDGES * p;
    d.deadline = d.next + BYTE_REACH * p;
}

void start_track(EdgeTrack& track, uint32_t window) {
    track.window = window;
    track.mark = true;
    track.edges = 0;
    track.tried = 0;
    for (double& t : track.time)
        t = 0;
}

// Takes the running sums back to zero, so they never grow large enough to lose precision.
void rebase(FskDecoder& d) {
    for (size_t i = 0; i < d.ring.size(); i += 4) {
        for (int j = 0; j < 4; ++j)
            d.ring[i + j] -= d.sums[j];
    }
    for (double& s : d.sums)
        s = 0;
}

// The sliced line of one track changed at sample d.n - 1.
void flip(FskDecoder& d, int which) {
    EdgeTrack& track = d.track[which];
    const double now = static_cast<double>(d.n - 1);
    track.mark = !track.mark;
    if (d.probe_due == HUGE_VAL) d.probe_due = now;
    // A flip undone at once was a spike of noise: both edges go.
    if (track.edges > 0 && now - edge_time(track, track.edges - 1) < d.glitch) {
        --track.edges;
        if (track.tried > track.edges) track.tried = track.edges;
        return;
    }
    track.time[track.edges % EDGE_RING] = now;
    ++track.edges;
}

// The stretch being followed ends: noted when its data-like blocks come to a second.
void close_stretch(FskDecoder& d) {
    if (!d.active) return;
    d.active = false;
    if (d.active_data < STRETCH_SECONDS * d.sample_rate) return;
    DecodeResult& r = d.result;
    ++r.stretch_count;
    if (r.stretches.size() < MAX_STRETCHES) {
        r.stretches.push_back(
            TimeSpan{d.active_start / d.sample_rate, d.active_end / d.sample_rate});
    }
}

// A record starts at t0: the stretch ends before it, without the blocks of the record's own
// sync, which were data-like before the sync was found.
void record_starts(FskDecoder& d, double t0) {
    if (d.active && d.run_start >= t0 - 2.0 * d.block) {
        d.active_data -= d.run_data;
        d.active_end = d.prior_end;
    }
    close_stretch(d);
}

// The noise a mark block held, counted in its bin (the few blocks a record's first bytes reach
// into move the median little).
void count_noise(FskDecoder& d, double noise) {
    const double db = 10 * std::log10(noise);
    double bin = std::floor((db - NOISE_LOWEST_DB) / NOISE_BIN_DB);
    if (!(bin >= 0)) bin = 0;  // and for no noise at all
    if (bin > NOISE_BINS - 1) bin = NOISE_BINS - 1;
    ++d.noise_bins[static_cast<uint32_t>(bin)];
    ++d.noise_blocks;
}

// The middle of the noise counted, its bin's middle.
double noise_median(const FskDecoder& d) {
    uint64_t below = 0;
    uint32_t bin = 0;
    while (bin + 1 < NOISE_BINS && 2 * (below + d.noise_bins[bin]) <= d.noise_blocks)
        below += d.noise_bins[bin++];
    return std::pow(10.0, (NOISE_LOWEST_DB + (bin + 0.5) * NOISE_BIN_DB) / 10);
}

using Complex = std::complex<double>;

// A product of two complex numbers, without the library's care for infinities (which costs
// a call a product).
Complex times(const Complex& a, const Complex& b) {
    return Complex(a.real() * b.real() - a.imag() * b.imag(),
                   a.real() * b.imag() + a.imag() * b.real());
}

// The noise per sample over the tiles windows of w samples laid end to end from first, in a
// block of steady mark tone: what the space detector holds there, less what it still hears of
// the tone. A window of two periods of the tones' spacing puts the mark tone on that
// detector's null only at the tone's own frequency and only for its half that turns the
// detector's way; off speed, and for the half that turns against it, some of the tone comes
// through (a deck 3% slow read 50 times the noise of a recording 20 dB under its tones). Both
// halves follow the mark detector's windows, turned on as the two detectors drift apart (the
// one) or together (the other), so they are fitted to them and taken out, and two windows'
// worth of freedom with them.
double gap_noise(const FskDecoder& d, int64_t first, uint32_t tiles, uint32_t w) {
    double space = 0, mark = 0;
    Complex mark_pair(0, 0), space_along(0, 0), space_against(0, 0);
    Complex along(1, 0), against(1, 0);
    const Complex along_step(d.window_turn[0], d.window_turn[1]);
    const Complex against_step(d.window_turn[2], d.window_turn[3]);
    for (uint32_t t = 0; t < tiles; ++t) {
        const double* x = sums_before(d, first + static_cast<int64_t>(t) * w);
        const double* y = sums_before(d, first + static_cast<int64_t>(t + 1) * w);
        const Complex m(y[0] - x[0], y[1] - x[1]), s(y[2] - x[2], y[3] - x[3]);
        const Complex a = times(m, along), b = times(std::conj(m), against);
        space += std::norm(s);
        mark += std::norm(m);
        mark_pair += times(std::conj(a), b);
        space_along += times(std::conj(a), s);
        space_against += times(std::conj(b), s);
        along = times(along, along_step);
        against = times(against, against_step);
    }
    // Least squares over the two halves; where there is noise they never turn quite alike.
    const double det = mark * mark - std::norm(mark_pair);
    if (!(det > 0)) return space / tiles / w;
    const Complex c_along = (mark * space_along - times(mark_pair, space_against)) / det;
    const Complex c_against =
        (mark * space_against - times(std::conj(mark_pair), space_along)) / det;
    const double fitted = std::real(times(std::conj(space_along), c_along) +
                                    times(std::conj(space_against), c_against));
    return std::max(space - fitted, 0.0) / (tiles - 2) / w;
}

// A block of samples ends at d.n. While a record is read its blocks are its own; otherwise a
// block is data-like when the tones hold a good share of its power (hiss spreads its own over
// the whole band) and the space tone a good share of theirs, and mark-like (a leader or a
// gap) when the tones are nearly all mark. A stretch is data-like blocks with the
// gaps of mark between them, as a turbo part's blocks have; anything else longer than a
// moment, or a longer gap, ends it, and so does a record that starts.
void end_block(FskDecoder& d) {
    const uint32_t w = d.track[0].window;
    const double n = d.block;
    const double end = static_cast<double>(d.n), start = end - n;
    d.block_power /= n;
    if (d.state == IN_RECORD) {
        d.block_power = 0;
        d.block_left = d.block;
        return;
    }
    // The block's tones, over windows of the long track's length laid end to end. A tone of
    // amplitude a gives a window sum of a w / 2, whose square is scaled back to a^2 / 2.
    double mark = 0, space = 0;
    const int64_t first = static_cast<int64_t>(d.n) - d.block;
    const uint32_t tiles = d.block / w;
    for (uint32_t t = 0; t < tiles; ++t) {
        const double* x = sums_before(d, first + static_cast<int64_t>(t) * w);
        const double* y = sums_before(d, first + static_cast<int64_t>(t + 1) * w);
        mark += (y[0] - x[0]) * (y[0] - x[0]) + (y[1] - x[1]) * (y[1] - x[1]);
        space += (y[2] - x[2]) * (y[2] - x[2]) + (y[3] - x[3]) * (y[3] - x[3]);
    }
    const double band = tiles ? (mark + space) * 2.0 / (static_cast<double>(w) * w) / tiles : 0;
    const double space_share = mark + space > 0 ? space / (mark + space) : 0;
    const bool tones = band >= BAND_SHARE * d.block_power;
    const bool data = tones && space_share >= SPACE_SHARE;
    // A leader's or a gap's mark tone: what the space detector holds there is the noise.
    if (tones && !data && tiles > 2) count_noise(d, gap_noise(d, first, tiles, w));
    if (data) {
        if (!d.active) {
            d.active = true;
            d.active_start = d.run_start = d.prior_end = start;
            d.active_data = d.run_data = 0;
        } else if (start > d.active_end) {
            d.prior_end = d.active_end;
            d.run_start = start;
            d.run_data = 0;
        }
        d.active_data += n;
        d.run_data += n;
        d.active_end = end;
    } else if (d.active) {
        const double since = end - d.active_end;
        if (since > (tones ? GAP_SECONDS : HOLE_SECONDS) * d.sample_rate) close_stretch(d);
    }
    d.block_power = 0;
    d.block_left = d.block;
}

// The pending sync or the record's next byte, once its samples are in.
void step(FskDecoder& d) {
    while (d.state != HUNTING && static_cast<double>(d.n) > d.deadline) {
        if (d.state == SYNC_PENDING) {
            settle_sync(d);
        } else {
            read_byte(d);
        }
    }
}

// The sample after which the decoder has work that no edge or block brings.
double due(const FskDecoder& d) {
    if (d.state != HUNTING) return d.deadline;
    return d.probe_bit_samples > 0 ? d.probe_due : HUGE_VAL;
}

// The middle value (of an even count, the upper one); 0 for none.
double median(std::vector<float> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

uint32_t taken_rate(double measured, uint32_t previous) {
    if (previous && std::fabs(measured - previous) <= TAKE_TOLERANCE * previous) return previous;
    if (std::fabs(measured - DEFAULT_BAUD) <= SNAP_TOLERANCE * DEFAULT_BAUD) return DEFAULT_BAUD;
    const long rounded = std::lround(measured);
    if (rounded < static_cast<long>(MIN_AUDIO_BAUD)) return MIN_AUDIO_BAUD;
    if (rounded > static_cast<long>(MAX_AUDIO_BAUD)) return MAX_AUDIO_BAUD;
    return static_cast<uint32_t>(rounded);
}

void decoder_start(FskDecoder& d, uint32_t sample_rate, const DecodeLimits& limits) {
    d.sample_rate = sample_rate;
    d.limits = limits;
    d.n = 0;
    const double hz[2] = {MARK_HZ, SPACE_HZ};
    for (int i = 0; i < 2; ++i) {
        d.osc[2 * i] = 1;
        d.osc[2 * i + 1] = 0;
        d.step[2 * i] = std::cos(TWO_PI * hz[i] / sample_rate);
        d.step[2 * i + 1] = std::sin(TWO_PI * hz[i] / sample_rate);
    }
    for (double& s : d.sums)
        s = 0;
    const uint32_t long_window =
        static_cast<uint32_t>(std::lround(sample_rate * LONG_WINDOW_PERIODS / TONE_SPACING));
    const uint32_t short_window =
        static_cast<uint32_t>(std::lround(sample_rate * SHORT_WINDOW_PERIODS / TONE_SPACING));
    const double slowest = sample_rate / (MIN_AUDIO_BAUD * (1 - RATE_MARGIN));
    const double fastest = sample_rate / (MAX_AUDIO_BAUD * (1 + RATE_MARGIN));
    d.shortest_bit_samples = fastest;
    d.glitch = GLITCH_BITS * fastest;
    d.longest_bit_samples = slowest;
    start_track(d.track[0], long_window);
    start_track(d.track[1], short_window);
    uint32_t size = 1;
    while (size < RING_BITS * slowest * (1 + BIT_SWING) + long_window)
        size *= 2;
    d.ring.assign(static_cast<size_t>(size) * 4, 0.0);
    d.ring_mask = size - 1;

    d.block = sample_rate / BLOCKS_PER_SECOND;
    // The space detector against the mark detector over a long window: apart, and together.
    const double apart = TWO_PI * (SPACE_HZ - MARK_HZ) / sample_rate * long_window;
    const double together = TWO_PI * (SPACE_HZ + MARK_HZ) / sample_rate * long_window;
    d.window_turn[0] = std::cos(apart);
    d.window_turn[1] = std::sin(apart);
    d.window_turn[2] = std::cos(together);
    d.window_turn[3] = std::sin(together);
    d.block_left = d.block;
    d.block_power = 0;
    d.active = false;
    d.active_start = d.active_end = d.active_data = 0;
    d.run_start = d.run_data = d.prior_end = 0;

    d.state = HUNTING;
    d.pending_start = d.pending_bit_samples = 0;
    d.standard = false;
    d.reading_on = false;
    d.bit_samples = d.sync_bit_samples = 1;
    d.next = 0;
    d.deadline = 0;
    d.energy = 0;
    d.probe_due = 0;
    d.probe_bit_samples = 0;
    d.run_through = 0;
    d.last_end = -1;
    d.record_start = 0;
    d.gap_samples = 0;
    d.record_baud = 0;
    d.last_baud = 0;
    d.record_cut = false;
    d.bytes.clear();
    d.soft.clear();
    d.failed.clear();
    d.kept_bytes = 0;
    d.kept_soft = 0;
    d.sync_level = d.sync_noise = 0;
    for (double& v : d.sync_value)
        v = 0;
    d.levels.clear();
    d.sync_noises.clear();
    for (uint32_t& count : d.noise_bins)
        count = 0;
    d.noise_blocks = 0;
    d.framed = 0;
    d.tone_error = 0;
    d.turning = false;
    d.result = DecodeResult{{}, 0, false, false, 0, 0, 0, {}, 0, 0, 0, false};
}

void decoder_feed(FskDecoder& d, const float* samples, size_t count, size_t stride) {
    // The hot loop keeps its state in locals, pairs of doubles (a tone's in-phase and
    // quadrature parts) that the compiler holds in registers, and hands it back to the decoder
    // only around the rare calls that need it.
    const uint64_t long_window = d.track[0].window, short_window = d.track[1].window;
    const uint64_t mask = d.ring_mask;
    double* const ring = d.ring.data();
    Pair osc_mark = load_pair(d.osc), osc_space = load_pair(d.osc + 2);
    const Pair turn_mark_c = {d.step[0], d.step[0]}, turn_mark_s = {-d.step[1], d.step[1]};
    const Pair turn_space_c = {d.step[2], d.step[2]}, turn_space_s = {-d.step[3], d.step[3]};
    Pair sum_mark = load_pair(d.sums), sum_space = load_pair(d.sums + 2);
    bool mark_long = d.track[0].mark, mark_short = d.track[1].mark;
    double block_power = d.block_power;
    uint32_t block_left = d.block_left;
    double due_at = due(d);
    uint64_t n = d.n;
    size_t i = 0;
    while (i < count) {
        // Up to the next sample that renormalises the oscillators, with no test inside.
        size_t end = i + (RENORMALISE_EVERY - n % RENORMALISE_EVERY);
        if (end > count) end = count;
        for (; i < end; ++i) {
            float x = samples[i * stride];
            // NaN and huge values from a damaged float file must not poison the sums.
            if (!(std::fabs(x) <= SAMPLE_LIMIT)) x = 0;
            double* slot = ring + (n & mask) * 4;
            store_pair(slot, sum_mark);
            store_pair(slot + 2, sum_space);
            const Pair xx = {x, x};
            sum_mark += xx * osc_mark;
            sum_space += xx * osc_space;
            const double* old_long = ring + ((n + 1 - long_window) & mask) * 4;
            const double* old_short = ring + ((n + 1 - short_window) & mask) * 4;
            const Pair lm = sum_mark - load_pair(old_long),
                       ls = sum_space - load_pair(old_long + 2);
            const Pair sm = sum_mark - load_pair(old_short),
                       ss = sum_space - load_pair(old_short + 2);
            const Pair lm2 = lm * lm, ls2 = ls * ls, sm2 = sm * sm, ss2 = ss * ss;
            const double ml = lm2[0] + lm2[1], sl = ls2[0] + ls2[1];
            const double ms = sm2[0] + sm2[1], sps = ss2[0] + ss2[1];
            const bool flip_long =
                mark_long ? ml - sl < -HYSTERESIS * (ml + sl) : ml - sl > HYSTERESIS * (ml + sl);
            const bool flip_short = mark_short ? ms - sps < -HYSTERESIS * (ms + sps)
                                               : ms - sps > HYSTERESIS * (ms + sps);
            block_power += static_cast<double>(x) * x;
            const Pair swapped_mark = {osc_mark[1], osc_mark[0]};
            const Pair swapped_space = {osc_space[1], osc_space[0]};
            osc_mark = osc_mark * turn_mark_c + swapped_mark * turn_mark_s;
            osc_space = osc_space * turn_space_c + swapped_space * turn_space_s;
            ++n;
            const bool block_done = --block_left == 0;
            if (flip_long || flip_short || block_done || static_cast<double>(n) > due_at) {
                d.n = n;
                store_pair(d.sums, sum_mark);
                store_pair(d.sums + 2, sum_space);
                if (flip_long) {
                    flip(d, 0);
                    mark_long = !mark_long;
                }
                if (flip_short) {
                    flip(d, 1);
                    mark_short = !mark_short;
                }
                if (d.state == HUNTING && (flip_long || flip_short)) hunt(d);
                step(d);
                if (block_done) {
                    d.block_power = block_power;
                    end_block(d);
                    block_power = 0;
                    block_left = d.block_left;
                }
                if (d.state == HUNTING && static_cast<double>(n) > due(d)) {
                    probe(d);
                    step(d);
                }
                due_at = due(d);
            }
        }
        if (n % RENORMALISE_EVERY == 0) {
            const Pair m2 = osc_mark * osc_mark, s2 = osc_space * osc_space;
            const double m = 1.0 / std::sqrt(m2[0] + m2[1]), s = 1.0 / std::sqrt(s2[0] + s2[1]);
            osc_mark *= Pair{m, m};
            osc_space *= Pair{s, s};
        }
        if (n % REBASE_EVERY == 0) {
            d.n = n;
            store_pair(d.sums, sum_mark);
            store_pair(d.sums + 2, sum_space);
            rebase(d);
            sum_mark = load_pair(d.sums);
            sum_space = load_pair(d.sums + 2);
        }
    }
    d.n = n;
    store_pair(d.osc, osc_mark);
    store_pair(d.osc + 2, osc_space);
    store_pair(d.sums, sum_mark);
    store_pair(d.sums + 2, sum_space);
    d.track[0].mark = mark_long;
    d.track[1].mark = mark_short;
    d.block_power = block_power;
    d.block_left = block_left;
}

void decoder_finish(FskDecoder& d) {
    const double end = static_cast<double>(d.n);
    if (d.state == SYNC_PENDING) settle_sync(d);
    while (d.state == IN_RECORD) {
        if (d.standard && d.framed < STD_RECORD_LENGTH && d.next + 10.0 * d.bit_samples > end) {
            // Cut short by the end of the recording: the missing bytes read as 0, unframed.
            while (d.framed < STD_RECORD_LENGTH)
                put_byte(d, 0, false, nullptr);
            end_record(d, end);
            break;
        }
        if (d.next + 10.0 * d.bit_samples > end) {
            end_record(d, d.next < end ? d.next : end);
            break;
        }
        read_byte(d);
    }
    close_stretch(d);
    d.result.soft_level = median(d.levels);
    // The gaps' noise where a gap was heard, else the syncs' (which their bits' edges swell).
    d.result.soft_noise = d.noise_blocks > 0 ? noise_median(d) : median(d.sync_noises);
}
