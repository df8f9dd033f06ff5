// Writes tapes for the examples, tests and benchmarks: an original tape shaped like a saved
// program and three reads of it, each damaged the way real reads go wrong.
//
//   make_tapes demo DIR       original.cas, read1.cas, read2.cas, read3.hex in DIR
//   make_tapes big-hex DIR    read1.hex, read2.hex, read3.hex in DIR: a full tape of the
//                             longest records, about 3 MB of text each, for timing the reader
//   make_tapes big-cas DIR    the same three reads as CAS files
//   make_tapes resync DIR     read1.cas, read2.cas, read3.cas: 512 long records per read, alike
//                             but for their last bytes and no two equal, so every merge step
//                             resynchronises
//   make_tapes identical DIR  read1.cas, read2.cas, read3.cas: three equal reads of the same size
//   make_tapes small DIR      tiny.cas, empty.cas, odd.cas: a few hundred bytes each, for
//                             seeding fuzzers and for tests that try every byte of a file
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tape/cas_file.h"
#include "tape/hex_file.h"
#include "tape/tape.h"

namespace {

constexpr uint8_t CONTROL_FULL = 0xFC;
constexpr uint8_t CONTROL_PARTIAL = 0xFA;
constexpr uint8_t CONTROL_END = 0xFE;
constexpr uint32_t BLOCK_DATA = 128;

struct RANDOM {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

std::unique_ptr<CAS_FILE> new_image() {
    std::unique_ptr<CAS_FILE> image(new CAS_FILE);
    tape_init(*image);
    return image;
}

void seal(CAS_RECORD& record) {
    record.data[record.length - 1] = record_checksum(record);
}

// A standard block: two sync bytes, the control byte, 128 data bytes, the checksum.
void make_block(CAS_RECORD& record, uint8_t control, const uint8_t* data, uint32_t used) {
    record_clear(record);
    record.length = STD_RECORD_LENGTH;
    record.data[0] = 0x55;
    record.data[1] = 0x55;
    record.data[2] = control;
    std::memcpy(record.data + 3, data, used);
    if (control == CONTROL_PARTIAL) record.data[3 + BLOCK_DATA - 1] = static_cast<uint8_t>(used);
    seal(record);
}

// A program of `bytes` bytes saved as full blocks, a partial one and the end block.
void make_program(CAS_FILE& image, const char* name, uint32_t bytes, uint32_t seed) {
    std::snprintf(image.name, sizeof image.name, "%s", name);
    image.baud = 600;
    RANDOM random{seed};
    uint8_t block[BLOCK_DATA];
    uint32_t left = bytes;
    while (image.count < MAX_RECORDS - 1) {
        const uint32_t used = left < BLOCK_DATA ? left : BLOCK_DATA;
        for (uint32_t i = 0; i < BLOCK_DATA; ++i)
            block[i] = i < used ? random.next() & 0xFF : 0;
        CAS_RECORD& record = image.records[image.count];
        make_block(record, used == BLOCK_DATA ? CONTROL_FULL : CONTROL_PARTIAL, block, used);
        record.gap = image.count == 0 ? 20000 : 250;
        ++image.count;
        left -= used;
        if (used < BLOCK_DATA) break;
    }
    std::memset(block, 0, sizeof block);
    make_block(image.records[image.count], CONTROL_END, block, 0);
    image.records[image.count].gap = 250;
    ++image.count;
}

void copy_image(const CAS_FILE& from, CAS_FILE& to) {
    std::memcpy(to.name, from.name, sizeof to.name);
    to.baud = from.baud;
    to.count = from.count;
    for (uint32_t i = 0; i < from.count; ++i)
        to.records[i] = from.records[i];
}

// Real reads never see the same gap twice; keep each within its band.
void jitter_gaps(CAS_FILE& image, uint32_t seed) {
    RANDOM random{seed};
    for (uint32_t i = 0; i < image.count; ++i) {
        uint32_t& gap = image.records[i].gap;
        const uint32_t spread = gap >= 20000 ? 2000 : gap >= 3000 ? 500 : 60;
        gap = gap - spread / 2 + random.next() % spread;
    }
}

void damage(CAS_RECORD& record, uint32_t at, uint8_t mask) {
    record.data[at] ^= mask;
}

void drop_record(CAS_FILE& image, uint32_t index) {
    for (uint32_t i = index; i + 1 < image.count; ++i)
        image.records[i] = image.records[i + 1];
    --image.count;
    record_clear(image.records[image.count]);
}

void insert_record(CAS_FILE& image, uint32_t index, const CAS_RECORD& record) {
    if (image.count == MAX_RECORDS) return;
    for (uint32_t i = image.count; i > index; --i)
        image.records[i] = image.records[i - 1];
    image.records[index] = record;
    ++image.count;
}

bool write_or_say(const CAS_FILE& image, const std::string& path) {
    if (write_cas(image, path.c_str()) == 0) return true;
    std::fprintf(stderr, "make_tapes: cannot write %s\n", path.c_str());
    return false;
}

bool write_hex_or_say(const CAS_FILE& image, const std::string& path) {
    if (write_hex(image, path.c_str()) == 0) return true;
    std::fprintf(stderr, "make_tapes: cannot write %s\n", path.c_str());
    return false;
}

int make_demo(const std::string& dir) {
    std::unique_ptr<CAS_FILE> original = new_image();
    make_program(*original, "TRITAPE DEMO PROGRAM", 37 * BLOCK_DATA + 61, 1);

    std::unique_ptr<CAS_FILE> reads[3] = {new_image(), new_image(), new_image()};
    for (int r = 0; r < 3; ++r) {
        copy_image(*original, *reads[r]);
        jitter_gaps(*reads[r], 100 + r);
    }
    CAS_FILE& a = *reads[0];
    CAS_FILE& b = *reads[1];
    CAS_FILE& c = *reads[2];
    damage(b.records[4], 40, 0x10);  // one read damaged
    damage(a.records[9], 17, 0x01);  // two reads damaged
    damage(c.records[9], 90, 0x80);
    damage(a.records[14], 20, 0x04);  // all three damaged, at different bytes
    damage(b.records[14], 60, 0x40);
    damage(c.records[14], 100, 0x02);
    drop_record(b, 20);  // one read lost a record

    CAS_RECORD noise;  // a burst the decoder took for a short record
    record_clear(noise);
    noise.length = 17;
    noise.gap = 180;
    for (uint32_t i = 0; i < noise.length; ++i)
        noise.data[i] = static_cast<uint8_t>(0x5A ^ i);
    insert_record(c, 27, noise);

    return write_or_say(*original, dir + "/original.cas") && write_or_say(a, dir + "/read1.cas") &&
                   write_or_say(b, dir + "/read2.cas") && write_hex_or_say(c, dir + "/read3.hex")
               ? 0
               : 1;
}

// Every slot filled with a record of the longest length, each sealed with its checksum.
void make_full_tape(CAS_FILE& image, uint32_t seed) {
    std::snprintf(image.name, sizeof image.name, "%s", "TRITAPE BIG HEX TAPE");
    RANDOM random{seed};
    for (uint32_t i = 0; i < MAX_RECORDS; ++i) {
        CAS_RECORD& record = image.records[i];
        record_clear(record);
        record.length = MAX_RECORD_DATA;
        record.gap = i == 0 ? 20000 : 250;
        for (uint32_t j = 0; j + 1 < record.length; ++j) {
            record.data[j] = static_cast<uint8_t>(random.next());
        }
        seal(record);
    }
    image.count = MAX_RECORDS;
}

constexpr uint32_t LONG_RECORD = MAX_RECORD_DATA;
constexpr uint32_t LONG_RECORD_TAIL = 8;  // bytes that tell the records apart, checksum included

// A full image of long records sharing all but their tails; read and the position go into the
// tail, so no record equals any other of any read.
void make_long_records(CAS_FILE& image, uint32_t read) {
    std::snprintf(image.name, sizeof image.name, "%s", "TRITAPE MERGE BENCHMARK");
    image.baud = 600;
    RANDOM random{7};
    uint8_t shared[LONG_RECORD - LONG_RECORD_TAIL];
    for (uint8_t& byte : shared)
        byte = random.next() & 0xFF;
    for (uint32_t i = 0; i < MAX_RECORDS; ++i) {
        CAS_RECORD& record = image.records[i];
        record_clear(record);
        record.length = LONG_RECORD;
        record.gap = i == 0 ? 20000 : 250;
        std::memcpy(record.data, shared, sizeof shared);
        uint8_t* tail = record.data + sizeof shared;
        tail[0] = static_cast<uint8_t>(read);
        tail[1] = static_cast<uint8_t>(i >> 8);
        tail[2] = static_cast<uint8_t>(i & 0xFF);
        seal(record);
    }
    image.count = MAX_RECORDS;
}

int make_big(const std::string& dir, bool hex) {
    std::unique_ptr<CAS_FILE> original = new_image();
    make_full_tape(*original, 7);

    std::unique_ptr<CAS_FILE> reads[3] = {new_image(), new_image(), new_image()};
    bool written = true;
    for (uint32_t r = 0; r < 3; ++r) {
        CAS_FILE& read = *reads[r];
        copy_image(*original, read);
        jitter_gaps(read, 200 + r);
        // A damaged byte here and there, never in the same record in two reads.
        RANDOM random{300 + r};
        for (uint32_t i = r; i < read.count; i += 37) {
            const uint32_t at = random.next() % MAX_RECORD_DATA;
            damage(read.records[i], at, static_cast<uint8_t>(1u << random.next() % 8));
        }
        const std::string path = dir + "/read" + std::to_string(r + 1) + (hex ? ".hex" : ".cas");
        written = (hex ? write_hex_or_say(read, path) : write_or_say(read, path)) && written;
    }
    return written ? 0 : 1;
}

int make_long_reads(const std::string& dir, bool identical) {
    std::unique_ptr<CAS_FILE> reads[3] = {new_image(), new_image(), new_image()};
    for (uint32_t r = 0; r < 3; ++r)
        make_long_records(*reads[r], identical ? 0 : r);
    return write_or_say(*reads[0], dir + "/read1.cas") &&
                   write_or_say(*reads[1], dir + "/read2.cas") &&
                   write_or_say(*reads[2], dir + "/read3.cas")
               ? 0
               : 1;
}

// Tapes small enough that a test or a fuzzer can afford to vary every byte.
int make_small(const std::string& dir) {
    uint8_t block[BLOCK_DATA];
    for (uint32_t i = 0; i < BLOCK_DATA; ++i)
        block[i] = static_cast<uint8_t>(i * 7);

    std::unique_ptr<CAS_FILE> tiny = new_image();
    std::snprintf(tiny->name, sizeof tiny->name, "TINY");
    make_block(tiny->records[0], CONTROL_FULL, block, BLOCK_DATA);
    tiny->records[0].gap = 20000;
    make_block(tiny->records[1], CONTROL_PARTIAL, block, 5);
    tiny->records[1].gap = 250;
    damage(tiny->records[1], 50, 0x08);
    CAS_RECORD& noise = tiny->records[2];
    noise.length = 9;
    noise.gap = 3000;
    for (uint32_t i = 0; i < noise.length; ++i)
        noise.data[i] = static_cast<uint8_t>(0xA5 ^ i);
    tiny->count = 3;

    std::unique_ptr<CAS_FILE> empty = new_image();
    std::snprintf(empty->name, sizeof empty->name, "EMPTY TAPE");
    empty->baud = 1200;

    // Lengths and gaps at the edges: an empty record, a one-byte one, the longest gap.
    std::unique_ptr<CAS_FILE> odd = new_image();
    std::memset(odd->name, 'N', MAX_NAME);
    odd->records[0].gap = 0xFFFF;
    odd->records[1].length = 1;
    odd->records[1].data[0] = 0x64;
    odd->count = 2;

    return write_or_say(*tiny, dir + "/tiny.cas") && write_or_say(*empty, dir + "/empty.cas") &&
                   write_or_say(*odd, dir + "/odd.cas")
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "demo") == 0) return make_demo(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "small") == 0) return make_small(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "big-hex") == 0) return make_big(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "big-cas") == 0) return make_big(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "resync") == 0) return make_long_reads(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "identical") == 0) return make_long_reads(argv[2], true);
    std::fprintf(stderr, "Use: make_tapes demo|small|big-hex|big-cas|resync|identical DIR\n");
    return 2;
}
