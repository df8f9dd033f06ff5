// The pieces of the rescue simulation that make and judge tapes: a seeded generator, the
// original tape, three damaged reads of it, CAS bytes in and out, and the fair and whole
// verdicts. Kept apart from the tape model, which is being rewritten, and from any reader or
// writer of the tool: only the file bytes are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using SimBytes = std::vector<uint8_t>;

constexpr uint32_t SIM_STD_LENGTH = 132;     // 55 55 fc, 128 data bytes, checksum
constexpr uint32_t SIM_MAX_LENGTH = 0xFFFF;  // a CAS chunk's length field
constexpr uint32_t SIM_MAX_NOISE = 64;
constexpr uint32_t SIM_PPM = 1000000;  // rates are parts per million

// splitmix64: a few lines, and the same numbers on every platform.
struct SimRandom {
    uint64_t state;
};

inline uint64_t sim_mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline uint64_t sim_next(SimRandom& random) {
    random.state += 0x9E3779B97F4A7C15ull;
    return sim_mix64(random.state);
}

// 0..n-1 for n >= 1; the modulo bias is below 2^-40 for the ranges used here.
inline uint32_t sim_below(SimRandom& random, uint32_t n) {
    return static_cast<uint32_t>(sim_next(random) % n);
}

inline bool sim_chance(SimRandom& random, uint32_t ppm) {
    return sim_below(random, SIM_PPM) < ppm;
}

// An independent stream for each part of one tape, so a read does not shift when another
// read's faults change.
inline SimRandom sim_stream(uint64_t seed, uint64_t lane) {
    return SimRandom{sim_mix64(seed ^ sim_mix64(lane + 1))};
}

// The tape's seed from the run's seed, the mix's name and the tape's index: printed for a
// failing tape, it makes that tape again alone.
inline uint64_t sim_tape_seed(uint64_t seed, const char* mix, uint64_t index) {
    uint64_t name = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char* c = mix; *c; ++c)
        name = (name ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
    return sim_mix64(sim_mix64(seed ^ name) + index);
}

// 8-bit sum with end-around carry, taken step by step as the tape's checksum is defined.
inline uint8_t sim_checksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum);
}

inline void sim_seal(SimBytes& bytes) {
    if (!bytes.empty()) bytes.back() = sim_checksum(bytes.data(), bytes.size() - 1);
}

struct SimRecord {
    SimBytes bytes;
    uint32_t gap;  // ms before the record
};

struct SimShape {
    uint32_t length;   // of each record after the boot records, 2..SIM_MAX_LENGTH
    uint32_t records;  // how many of them
    uint32_t boot;     // standard records before them
};

// Rates per record of one read, in parts per million. A damaged record is cut short instead
// of having a bit flipped in cut_share of the cases.
struct SimRates {
    uint32_t damage;
    uint32_t drop;
    uint32_t noise;
    uint32_t cut_share;
};

enum SimFaultKind : uint8_t { FAULT_NOISE, FAULT_DROP, FAULT_FLIP, FAULT_CUT };

// What one read did to one original record (or before it, for noise).
struct SimFault {
    SimFaultKind kind;
    uint32_t record;  // index in the original
    uint32_t at;      // FLIP: the byte; CUT, NOISE: the length
    uint32_t bit;     // FLIP: the bit; NOISE: 1 when its checksum agrees
};

struct SimRead {
    std::vector<SimRecord> records;
    std::vector<uint8_t> intact;  // per original record: 1 when this read holds it unchanged
    std::vector<SimFault> faults;
    // A read of the held mode: how many records in a million it lost, and its speed in parts
    // per million off true.
    uint32_t loss = 0;
    int32_t speed = 0;
};

// Real reads never see the same gap twice; keep each within its band.
inline uint32_t sim_jitter(SimRandom& random, uint32_t gap) {
    const uint32_t spread = gap >= 20000 ? 2000 : gap >= 3000 ? 500 : 60;
    return gap - spread / 2 + sim_below(random, spread + 1);
}

inline SimBytes sim_random_record(SimRandom& random, uint32_t length) {
    SimBytes bytes(length);
    uint32_t from = 0;
    if (length == SIM_STD_LENGTH) {
        bytes[0] = 0x55;
        bytes[1] = 0x55;
        bytes[2] = 0xFC;
        from = 3;
    }
    for (uint32_t i = from; i + 1 < length; ++i)
        bytes[i] = static_cast<uint8_t>(sim_next(random));
    sim_seal(bytes);
    return bytes;
}

// The original tape: boot standard records, then the others, all distinct. False when the
// length leaves too few distinct records to draw from.
inline bool sim_make_original(const SimShape& shape, uint64_t seed, std::vector<SimRecord>& out) {
    out.clear();
    SimRandom random = sim_stream(seed, 0);
    std::set<SimBytes> seen;
    const uint32_t total = shape.boot + shape.records;
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t length = i < shape.boot ? SIM_STD_LENGTH : shape.length;
        SimBytes bytes;
        int tries = 0;
        do {
            if (++tries > 64) return false;
            bytes = sim_random_record(random, length);
        } while (!seen.insert(bytes).second);
        // A leader before the tape, a short one between the boot records and the rest.
        const uint32_t gap = i == 0 ? 20000 : i == shape.boot ? 3000 : 250;
        out.push_back(SimRecord{bytes, gap});
    }
    return true;
}

// A noise block: 1 to SIM_MAX_NOISE bytes of anything.
inline SimBytes sim_noise(SimRandom& random) {
    SimBytes noise(1 + sim_below(random, SIM_MAX_NOISE));
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(sim_next(random));
    return noise;
}

// Damages the copy of original record i, at least 2 bytes long: cut short (a cut_share ppm
// chance) or one bit flipped; the fault goes on the list.
inline void sim_damage(SimRandom& random, uint32_t cut_share, uint32_t i, SimBytes& bytes,
                       std::vector<SimFault>& faults) {
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (sim_chance(random, cut_share)) {
        const uint32_t cut = 1 + sim_below(random, length - 1);
        bytes.resize(cut);
        faults.push_back(SimFault{FAULT_CUT, i, cut, 0});
    } else {
        const uint32_t at = sim_below(random, length);
        const uint32_t bit = sim_below(random, 8);
        bytes[at] ^= static_cast<uint8_t>(1u << bit);
        faults.push_back(SimFault{FAULT_FLIP, i, at, bit});
    }
}

// One read of the original, record by record: noise before it, then dropped, damaged or
// intact.
inline void sim_make_read(const std::vector<SimRecord>& original, const SimRates& rates,
                          uint64_t seed, uint32_t read, SimRead& out) {
    out.records.clear();
    out.faults.clear();
    out.intact.assign(original.size(), 0);
    SimRandom random = sim_stream(seed, read + 1);
    for (uint32_t i = 0; i < original.size(); ++i) {
        const SimRecord& record = original[i];
        if (sim_chance(random, rates.noise)) {
            SimBytes noise = sim_noise(random);
            const uint32_t length = static_cast<uint32_t>(noise.size());
            out.records.push_back(SimRecord{noise, sim_jitter(random, record.gap)});
            out.faults.push_back(SimFault{FAULT_NOISE, i, length, 0});
        }
        const uint32_t draw = sim_below(random, SIM_PPM);
        if (draw < rates.drop) {
            out.faults.push_back(SimFault{FAULT_DROP, i, 0, 0});
            continue;
        }
        SimRecord copy{record.bytes, sim_jitter(random, record.gap)};
        const uint32_t length = static_cast<uint32_t>(copy.bytes.size());
        if (draw - rates.drop < rates.damage && length >= 2) {
            sim_damage(random, rates.cut_share, i, copy.bytes, out.faults);
        } else {
            out.intact[i] = 1;
        }
        out.records.push_back(copy);
    }
}

// The held mode: reads as a decoder gives them from recordings. Each read loses a share of its
// records drawn from [loss_min, loss_max] and runs at a speed of its own; gaps are measured on
// its clock with jitter, a lost record's time goes into the next gap, and a noise block sits
// inside the gap it was caught in. Rates in parts per million.
struct SimHeldRates {
    uint32_t loss_min, loss_max;
    uint32_t speed;   // largest deviation of a read's speed
    uint32_t jitter;  // largest deviation of a gap
    uint32_t noise;   // chance of a noise block before a record
    uint32_t sealed;  // share of noise blocks whose last byte is their checksum
    uint32_t damage;  // chance of a kept record being damaged
    uint32_t cut_share;
};

constexpr uint32_t SIM_BAUD = 600;

// Milliseconds a record of this many bytes takes at the nominal rate: ten bits a byte.
inline double sim_duration_ms(size_t length) {
    return 10000.0 * static_cast<double>(length) / SIM_BAUD;
}

// A value within +-spread ppm of 1, evenly.
inline double sim_factor(SimRandom& random, uint32_t spread) {
    const int64_t offset = static_cast<int64_t>(sim_below(random, 2 * spread + 1)) - spread;
    return 1.0 + static_cast<double>(offset) / SIM_PPM;
}

inline uint32_t sim_ms(double ms) {
    return ms <= 0 ? 0 : ms >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms + 0.5);
}

// One read of the held mode. Records keep the nominal rate (a decoder takes a rate within 3%
// of 600 as 600), so a read's speed shows in its gaps: times on its clock are true times
// divided by its speed.
inline void sim_make_held_read(const std::vector<SimRecord>& original, const SimHeldRates& rates,
                               uint64_t seed, uint32_t read, SimRead& out) {
    out.records.clear();
    out.faults.clear();
    out.intact.assign(original.size(), 0);
    SimRandom random = sim_stream(seed, read + 1);
    out.loss = rates.loss_min + sim_below(random, rates.loss_max - rates.loss_min + 1);
    const double speed = sim_factor(random, rates.speed);
    out.speed = static_cast<int32_t>((speed - 1.0) * SIM_PPM + (speed >= 1.0 ? 0.5 : -0.5));
    double carried = 0;  // ms of lost records and their gaps, not yet given to a record
    for (uint32_t i = 0; i < original.size(); ++i) {
        const SimRecord& record = original[i];
        double gap = carried + record.gap * sim_factor(random, rates.jitter) / speed;
        carried = 0;
        if (sim_chance(random, rates.noise)) {
            SimBytes noise = sim_noise(random);
            const uint32_t length = static_cast<uint32_t>(noise.size());
            const bool sealed = sim_chance(random, rates.sealed);
            if (sealed) sim_seal(noise);
            // Somewhere in the first half of the gap; what it takes comes out of the rest.
            const double before = gap * (0.1 + 0.4 * sim_below(random, 1001) / 1000.0);
            out.records.push_back(SimRecord{noise, sim_ms(before)});
            out.faults.push_back(SimFault{FAULT_NOISE, i, length, sealed ? 1u : 0u});
            gap -= before + sim_duration_ms(length) / speed;
            if (gap < 0) gap = 0;
        }
        if (sim_chance(random, out.loss)) {
            out.faults.push_back(SimFault{FAULT_DROP, i, 0, 0});
            carried = gap + sim_duration_ms(record.bytes.size()) / speed;
            continue;
        }
        SimRecord copy{record.bytes, sim_ms(gap)};
        const uint32_t length = static_cast<uint32_t>(copy.bytes.size());
        if (length >= 2 && sim_chance(random, rates.damage)) {
            sim_damage(random, rates.cut_share, i, copy.bytes, out.faults);
        } else {
            out.intact[i] = 1;
        }
        out.records.push_back(copy);
    }
}

// Every original record intact in at least two of the three reads.
inline bool sim_is_fair(const SimRead reads[3], size_t originals) {
    for (size_t i = 0; i < originals; ++i) {
        int holders = 0;
        for (int r = 0; r < 3; ++r) {
            if (i < reads[r].intact.size() && reads[r].intact[i]) ++holders;
        }
        if (holders < 2) return false;
    }
    return true;
}

// Exactly the original records, in order, byte for byte; gaps are not compared.
inline bool sim_is_whole(const std::vector<SimRecord>& original,
                         const std::vector<SimBytes>& output) {
    if (output.size() != original.size()) return false;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] != original[i].bytes) return false;
    }
    return true;
}

// Every original record is there, in order, though others may stand between them.
inline bool sim_keeps_all(const std::vector<SimRecord>& original,
                          const std::vector<SimBytes>& output) {
    size_t next = 0;
    for (size_t i = 0; i < output.size() && next < original.size(); ++i) {
        if (output[i] == original[next].bytes) ++next;
    }
    return next == original.size();
}

// What the held mode counts on one tape: the original records some read holds intact, how
// many of them the output holds byte for byte in the original order (the longest such run),
// records back that no read held intact (rebuilt by the vote), and the output's records that
// are not in that run: noise, a record twice, one out of place.
struct SimHeldCount {
    uint32_t held = 0;
    uint32_t held_back = 0;
    uint32_t others_back = 0;
    uint32_t extra = 0;
    bool all_held = false;  // every original record held by some read
    bool whole = false;
};

inline SimHeldCount sim_count_held(const std::vector<SimRecord>& original, const SimRead reads[3],
                                   const std::vector<SimBytes>& output) {
    SimHeldCount count;
    std::vector<uint8_t> held(original.size(), 0);
    for (size_t i = 0; i < original.size(); ++i) {
        for (int r = 0; r < 3; ++r)
            held[i] |= i < reads[r].intact.size() ? reads[r].intact[i] : 0;
        count.held += held[i];
    }
    count.all_held = count.held == original.size();
    count.whole = sim_is_whole(original, output);
    // The originals are distinct: each output record is at most one of them, and the longest
    // increasing run of their indices is what came back in order.
    std::map<SimBytes, uint32_t> index;
    for (uint32_t i = 0; i < original.size(); ++i)
        index.emplace(original[i].bytes, i);
    std::vector<uint32_t> seq;
    for (const SimBytes& bytes : output) {
        const auto found = index.find(bytes);
        if (found != index.end()) seq.push_back(found->second);
    }
    // tail_at[n]: where the run of n + 1 that ends lowest ends; parent: the one before.
    std::vector<size_t> parent(seq.size(), SIZE_MAX), tail_at;
    for (size_t k = 0; k < seq.size(); ++k) {
        size_t lo = 0, hi = tail_at.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (seq[tail_at[mid]] < seq[k]) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo > 0) parent[k] = tail_at[lo - 1];
        if (lo == tail_at.size()) {
            tail_at.push_back(k);
        } else {
            tail_at[lo] = k;
        }
    }
    uint32_t in_order = 0;
    for (size_t k = tail_at.empty() ? SIZE_MAX : tail_at.back(); k != SIZE_MAX; k = parent[k]) {
        ++in_order;
        if (held[seq[k]]) {
            ++count.held_back;
        } else {
            ++count.others_back;
        }
    }
    count.extra = static_cast<uint32_t>(output.size()) - in_order;
    return count;
}

inline void sim_put_chunk(SimBytes& out, const char* type, const uint8_t* data, size_t length,
                          uint32_t aux) {
    out.insert(out.end(), type, type + 4);
    out.push_back(static_cast<uint8_t>(length & 255));
    out.push_back(static_cast<uint8_t>((length >> 8) & 255));
    out.push_back(static_cast<uint8_t>(aux & 255));
    out.push_back(static_cast<uint8_t>((aux >> 8) & 255));
    if (length > 0) out.insert(out.end(), data, data + length);
}

// A CAS file: the description, baud 600, a data chunk per record with its gap.
inline SimBytes sim_cas_bytes(const std::string& description,
                              const std::vector<SimRecord>& records) {
    SimBytes out;
    sim_put_chunk(out, "FUJI", reinterpret_cast<const uint8_t*>(description.data()),
                  description.size(), 0);
    sim_put_chunk(out, "baud", nullptr, 0, 600);
    for (const SimRecord& record : records) {
        const uint32_t gap = record.gap > 0xFFFF ? 0xFFFF : record.gap;
        sim_put_chunk(out, "data", record.bytes.data(), record.bytes.size(), gap);
    }
    return out;
}

// The data chunks' bytes of a CAS file; false when a chunk runs past the end.
inline bool sim_cas_records(const SimBytes& file, std::vector<SimBytes>& records) {
    records.clear();
    size_t pos = 0;
    while (pos < file.size()) {
        if (file.size() - pos < 8) return false;
        const size_t length = file[pos + 4] | static_cast<size_t>(file[pos + 5]) << 8;
        const bool data = std::memcmp(&file[pos], "data", 4) == 0;
        pos += 8;
        if (file.size() - pos < length) return false;
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(pos);
        if (data) records.emplace_back(first, first + static_cast<std::ptrdiff_t>(length));
        pos += length;
    }
    return true;
}
