// Writes tapes for the examples, tests and benchmarks: an original tape shaped like a saved
// program and three reads of it, each damaged the way real reads go wrong.
//
//   make_tapes demo DIR       original.cas, read1.cas, read2.cas, read3.hex in DIR
//   make_tapes big-hex DIR [MIB]
//                             read1.hex, read2.hex, read3.hex in DIR: MIB (default 1) MiB of
//                             records of 2048 bytes, 512 a MiB, about 3 MB of text a MiB, for
//                             timing the reader; past the 8 MiB an image holds, for timing it
//                             over the records it passes by
//   make_tapes big-cas DIR [MIB]
//                             the same three reads as CAS files
//   make_tapes resync DIR     read1.cas, read2.cas, read3.cas: 512 long records per read, alike
//                             but for their last bytes and no two equal, so every merge step
//                             resynchronises
//   make_tapes identical DIR  read1.cas, read2.cas, read3.cas: three equal reads of the same size
//   make_tapes full DIR       read1.cas, read2.cas, read3.cas: each holds more standard records
//                             than the 8 MiB an image keeps, a damaged byte here and there
//   make_tapes small DIR      tiny.cas, empty.cas, odd.cas: a few hundred bytes each, for
//                             seeding fuzzers and for tests that try every byte of a file
//   make_tapes copier DIR     copier.cas: a tape shaped like a copier's, 4 standard loader
//                             blocks and 73 records of 147 bytes whose third byte is anything,
//                             record 44's fc, for the decoding benchmarks
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tape/byte_sink.h"
#include "tape/hex_file.h"
#include "tape/image_file.h"
#include "tape/tape.h"

namespace {

constexpr uint32_t BLOCK_DATA = 128;
constexpr uint32_t BENCH_RECORDS = 512;
constexpr uint32_t LONG_RECORD = 2048;

struct TapeRandom {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Tapes are made as plain records, edited freely, and turned into an image to be written.
struct Record {
    std::vector<uint8_t> data;
    uint32_t gap;
    uint32_t baud;
};

struct Tape {
    std::string name;
    uint32_t baud;
    std::vector<Record> records;
};

uint8_t checksum(const std::vector<uint8_t>& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        sum += data[i];
        if (sum > 255) sum = (sum & 255) + 1;
    }
    return static_cast<uint8_t>(sum);
}

void seal(Record& record) {
    record.data.back() = checksum(record.data);
}

// A standard block: two sync bytes, the control byte, 128 data bytes, the checksum.
Record make_block(uint8_t control, const uint8_t* data, uint32_t used, uint32_t gap) {
    Record record{std::vector<uint8_t>(STD_RECORD_LENGTH, 0), gap, DEFAULT_BAUD};
    record.data[0] = 0x55;
    record.data[1] = 0x55;
    record.data[2] = control;
    std::memcpy(record.data.data() + 3, data, used);
    if (control == CONTROL_PARTIAL) record.data[3 + BLOCK_DATA - 1] = static_cast<uint8_t>(used);
    seal(record);
    return record;
}

// A program of `bytes` bytes saved as full blocks, a partial one and the end block.
Tape make_program(const char* name, uint32_t bytes, uint32_t seed) {
    Tape tape{name, DEFAULT_BAUD, {}};
    TapeRandom random{seed};
    uint8_t block[BLOCK_DATA];
    uint32_t left = bytes;
    for (;;) {
        const uint32_t used = left < BLOCK_DATA ? left : BLOCK_DATA;
        for (uint32_t i = 0; i < BLOCK_DATA; ++i)
            block[i] = i < used ? random.next() & 0xFF : 0;
        tape.records.push_back(make_block(used == BLOCK_DATA ? CONTROL_FULL : CONTROL_PARTIAL,
                                          block, used, tape.records.empty() ? 20000 : 250));
        left -= used;
        if (used < BLOCK_DATA) break;
    }
    std::memset(block, 0, sizeof block);
    tape.records.push_back(make_block(CONTROL_END, block, 0, 250));
    return tape;
}

// Real reads never see the same gap twice; keep each within its band.
void jitter_gaps(Tape& tape, uint32_t seed) {
    TapeRandom random{seed};
    for (Record& record : tape.records) {
        uint32_t& gap = record.gap;
        const uint32_t spread = gap >= 20000 ? 2000 : gap >= 3000 ? 500 : 60;
        gap = gap - spread / 2 + random.next() % spread;
    }
}

void damage(Record& record, uint32_t at, uint8_t mask) {
    record.data[at] ^= mask;
}

bool write_or_say(const Tape& tape, const std::string& path, bool hex = false) {
    std::unique_ptr<TapeImage> image(new TapeImage);
    std::snprintf(image->name, sizeof image->name, "%s", tape.name.c_str());
    image->baud = tape.baud;
    for (const Record& record : tape.records) {
        const uint32_t length = static_cast<uint32_t>(record.data.size());
        TapeRecord* added = tape_add_record(*image, length, record.gap, record.baud);
        if (!added) {
            std::fprintf(stderr, "make_tapes: %s holds more than an image can\n", path.c_str());
            return false;
        }
        if (length > 0) std::memcpy(added->data, record.data.data(), length);
    }
    if ((hex ? write_hex(*image, path.c_str()) : write_cas(*image, path.c_str())) == 0) return true;
    std::fprintf(stderr, "make_tapes: cannot write %s\n", path.c_str());
    return false;
}

// CAS files written chunk by chunk, for tapes larger than an image holds.
bool write_raw_cas(const Tape& tape, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_tapes: cannot write %s\n", path.c_str());
        return false;
    }
    auto header = [file](const char* type, size_t length, uint32_t aux) {
        const uint8_t bytes[8] = {uint8_t(type[0]),      uint8_t(type[1]),
                                  uint8_t(type[2]),      uint8_t(type[3]),
                                  uint8_t(length & 255), uint8_t(length >> 8 & 255),
                                  uint8_t(aux & 255),    uint8_t(aux >> 8 & 255)};
        std::fwrite(bytes, 1, sizeof bytes, file);
    };
    header("FUJI", tape.name.size(), 0);
    std::fwrite(tape.name.data(), 1, tape.name.size(), file);
    header("baud", 0, tape.baud);
    for (const Record& record : tape.records) {
        header("data", record.data.size(), record.gap);
        std::fwrite(record.data.data(), 1, record.data.size(), file);
    }
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

int make_demo(const std::string& dir) {
    const Tape original = make_program("TRITAPE DEMO PROGRAM", 37 * BLOCK_DATA + 61, 1);

    Tape reads[3] = {original, original, original};
    for (int r = 0; r < 3; ++r)
        jitter_gaps(reads[r], 100 + r);
    Tape& a = reads[0];
    Tape& b = reads[1];
    Tape& c = reads[2];
    damage(b.records[4], 40, 0x10);  // one read damaged
    damage(a.records[9], 17, 0x01);  // two reads damaged
    damage(c.records[9], 90, 0x80);
    damage(a.records[14], 20, 0x04);  // all three damaged, at different bytes
    damage(b.records[14], 60, 0x40);
    damage(c.records[14], 100, 0x02);
    b.records.erase(b.records.begin() + 20);  // one read lost a record

    Record noise{std::vector<uint8_t>(17), 180, DEFAULT_BAUD};  // a burst taken for a record
    for (uint32_t i = 0; i < noise.data.size(); ++i)
        noise.data[i] = static_cast<uint8_t>(0x5A ^ i);
    c.records.insert(c.records.begin() + 27, noise);

    return write_or_say(original, dir + "/original.cas") && write_or_say(a, dir + "/read1.cas") &&
                   write_or_say(b, dir + "/read2.cas") && write_or_say(c, dir + "/read3.hex", true)
               ? 0
               : 1;
}

// Records of one length, each sealed with its checksum.
Tape make_sealed_tape(const char* name, uint32_t count, uint32_t length, uint32_t seed) {
    Tape tape{name, DEFAULT_BAUD, {}};
    TapeRandom random{seed};
    for (uint32_t i = 0; i < count; ++i) {
        Record record{std::vector<uint8_t>(length), i == 0 ? 20000u : 250u, DEFAULT_BAUD};
        for (uint32_t j = 0; j + 1 < length; ++j)
            record.data[j] = static_cast<uint8_t>(random.next());
        seal(record);
        tape.records.push_back(record);
    }
    return tape;
}

constexpr uint32_t LONG_RECORD_TAIL = 8;  // bytes that tell the records apart, checksum included

// Long records sharing all but their tails; read and the position go into the tail, so no
// record equals any other of any read.
Tape make_long_records(uint32_t read) {
    Tape tape{"TRITAPE MERGE BENCHMARK", DEFAULT_BAUD, {}};
    TapeRandom random{7};
    std::vector<uint8_t> shared(LONG_RECORD - LONG_RECORD_TAIL);
    for (uint8_t& byte : shared)
        byte = random.next() & 0xFF;
    for (uint32_t i = 0; i < BENCH_RECORDS; ++i) {
        Record record{shared, i == 0 ? 20000u : 250u, DEFAULT_BAUD};
        record.data.resize(LONG_RECORD);
        uint8_t* tail = record.data.data() + shared.size();
        tail[0] = static_cast<uint8_t>(read);
        tail[1] = static_cast<uint8_t>(i >> 8);
        tail[2] = static_cast<uint8_t>(i & 0xFF);
        seal(record);
        tape.records.push_back(record);
    }
    return tape;
}

// Three reads of the original, each with a damaged byte in every 37th record, never in the
// same record in two reads.
void damaged_reads(const Tape& original, Tape reads[3]) {
    for (uint32_t r = 0; r < 3; ++r) {
        reads[r] = original;
        jitter_gaps(reads[r], 200 + r);
        TapeRandom random{300 + r};
        for (size_t i = r; i < reads[r].records.size(); i += 37) {
            Record& record = reads[r].records[i];
            const uint32_t at = random.next() % static_cast<uint32_t>(record.data.size());
            damage(record, at, static_cast<uint8_t>(1u << random.next() % 8));
        }
    }
}

// A hex dump written a piece of PIECE_RECORDS records at a time through the tool's writer, each
// piece's description line left out but the first's, for tapes larger than an image holds.
bool write_raw_hex(const Tape& tape, const std::string& path) {
    constexpr size_t PIECE_RECORDS = 1024;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_tapes: cannot write %s\n", path.c_str());
        return false;
    }
    bool written = true;
    std::unique_ptr<ByteSink> sink(new ByteSink);
    for (size_t first = 0; first < tape.records.size() && written; first += PIECE_RECORDS) {
        std::unique_ptr<TapeImage> image(new TapeImage);
        std::snprintf(image->name, sizeof image->name, "%s", tape.name.c_str());
        image->baud = tape.baud;
        size_t text = 64;
        for (size_t i = first; i < tape.records.size() && i < first + PIECE_RECORDS; ++i) {
            const Record& record = tape.records[i];
            const uint32_t length = static_cast<uint32_t>(record.data.size());
            TapeRecord* added = tape_add_record(*image, length, record.gap, record.baud);
            if (length > 0) std::memcpy(added->data, record.data.data(), length);
            text += 3 * static_cast<size_t>(length) + 32;
        }
        std::vector<uint8_t> memory(text);
        sink_to_memory(*sink, memory.data(), memory.size());
        write_hex(*image, *sink);
        sink_flush(*sink);
        const uint8_t* bytes = memory.data();
        size_t size = sink->written;
        if (first > 0) {
            const uint8_t* line_end =
                static_cast<const uint8_t*>(std::memchr(bytes, '\n', size)) + 1;
            size -= static_cast<size_t>(line_end - bytes);
            bytes = line_end;
        }
        written = sink->error == 0 && std::fwrite(bytes, 1, size, file) == size;
    }
    written = std::fclose(file) == 0 && written;
    if (!written) std::fprintf(stderr, "make_tapes: cannot write %s\n", path.c_str());
    return written;
}

int make_big(const std::string& dir, bool hex, uint32_t mib) {
    Tape reads[3];
    damaged_reads(make_sealed_tape("TRITAPE BIG HEX TAPE", BENCH_RECORDS * mib, LONG_RECORD, 7),
                  reads);
    // What fits an image goes through it; more is written piece by piece.
    const bool fits = static_cast<uint64_t>(BENCH_RECORDS) * mib * LONG_RECORD <= MAX_IMAGE_DATA;
    bool written = true;
    for (uint32_t r = 0; r < 3; ++r) {
        const std::string path = dir + "/read" + std::to_string(r + 1) + (hex ? ".hex" : ".cas");
        const bool done = fits  ? write_or_say(reads[r], path, hex)
                          : hex ? write_raw_hex(reads[r], path)
                                : write_raw_cas(reads[r], path);
        written = done && written;
    }
    return written ? 0 : 1;
}

// Standard blocks past the 8 MiB an image holds (63,550 of them fit).
int make_full(const std::string& dir) {
    Tape original{"TRITAPE FULL TAPE", DEFAULT_BAUD, {}};
    TapeRandom random{11};
    uint8_t block[BLOCK_DATA];
    for (uint32_t i = 0; i < 64000; ++i) {
        for (uint8_t& byte : block)
            byte = static_cast<uint8_t>(random.next());
        original.records.push_back(make_block(CONTROL_FULL, block, BLOCK_DATA, i ? 250 : 20000));
    }
    Tape reads[3];
    damaged_reads(original, reads);
    bool written = true;
    for (uint32_t r = 0; r < 3; ++r)
        written =
            write_raw_cas(reads[r], dir + "/read" + std::to_string(r + 1) + ".cas") && written;
    return written ? 0 : 1;
}

int make_long_reads(const std::string& dir, bool identical) {
    bool written = true;
    for (uint32_t r = 0; r < 3; ++r) {
        written = write_or_say(make_long_records(identical ? 0 : r),
                               dir + "/read" + std::to_string(r + 1) + ".cas") &&
                  written;
    }
    return written ? 0 : 1;
}

// Four standard loader blocks, then records of 147 bytes sealed with their checksums; their
// third bytes are what a copier's are, mostly 00 and anything, one of them fc as a standard
// block's (a decoder must not cut that record at 132 bytes).
int make_copier(const std::string& dir) {
    Tape tape{"", DEFAULT_BAUD, {}};
    TapeRandom random{147};
    uint8_t block[BLOCK_DATA];
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint8_t& byte : block)
            byte = static_cast<uint8_t>(random.next());
        tape.records.push_back(make_block(CONTROL_FULL, block, BLOCK_DATA, i ? 250 : 20000));
    }
    for (uint32_t i = 4; i < 77; ++i) {
        Record record{std::vector<uint8_t>(147), 250, DEFAULT_BAUD};
        for (uint8_t& byte : record.data)
            byte = static_cast<uint8_t>(random.next());
        record.data[0] = 0x55;
        record.data[1] = 0x55;
        if (i == 44) {
            record.data[2] = CONTROL_FULL;
        } else if (i % 3 == 0) {
            record.data[2] = 0;
        }
        seal(record);
        tape.records.push_back(record);
    }
    return write_or_say(tape, dir + "/copier.cas") ? 0 : 1;
}

// Tapes small enough that a test or a fuzzer can afford to vary every byte.
int make_small(const std::string& dir) {
    uint8_t block[BLOCK_DATA];
    for (uint32_t i = 0; i < BLOCK_DATA; ++i)
        block[i] = static_cast<uint8_t>(i * 7);

    Tape tiny{"TINY", DEFAULT_BAUD, {}};
    tiny.records.push_back(make_block(CONTROL_FULL, block, BLOCK_DATA, 20000));
    tiny.records.push_back(make_block(CONTROL_PARTIAL, block, 5, 250));
    damage(tiny.records[1], 50, 0x08);
    Record noise{std::vector<uint8_t>(9), 3000, DEFAULT_BAUD};
    for (uint32_t i = 0; i < noise.data.size(); ++i)
        noise.data[i] = static_cast<uint8_t>(0xA5 ^ i);
    tiny.records.push_back(noise);

    const Tape empty{"EMPTY TAPE", 1200, {}};

    // Lengths and gaps at the edges: an empty record, a one-byte one, the longest gap.
    Tape odd{std::string(MAX_NAME, 'N'), DEFAULT_BAUD, {}};
    odd.records.push_back({{}, 0xFFFF, DEFAULT_BAUD});
    odd.records.push_back({{0x64}, 0, DEFAULT_BAUD});

    return write_or_say(tiny, dir + "/tiny.cas") && write_or_say(empty, dir + "/empty.cas") &&
                   write_or_say(odd, dir + "/odd.cas")
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "demo") == 0) return make_demo(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "small") == 0) return make_small(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "copier") == 0) return make_copier(argv[2]);
    if ((argc == 3 || argc == 4) &&
        (std::strcmp(argv[1], "big-hex") == 0 || std::strcmp(argv[1], "big-cas") == 0)) {
        const bool hex = std::strcmp(argv[1], "big-hex") == 0;
        const long mib = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
        if (mib >= 1 && mib <= 1024) return make_big(argv[2], hex, static_cast<uint32_t>(mib));
    }
    if (argc == 3 && std::strcmp(argv[1], "full") == 0) return make_full(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "resync") == 0) return make_long_reads(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "identical") == 0) return make_long_reads(argv[2], true);
    std::fprintf(stderr,
                 "Use: make_tapes demo|small|big-hex|big-cas|full|resync|identical|copier DIR\n"
                 "     make_tapes big-hex|big-cas DIR MIB\n");
    return 2;
}
