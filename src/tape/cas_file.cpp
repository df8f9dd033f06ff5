// A CAS file is a run of chunks, each an 8-byte header followed by its data:
//
//   offset 0  4 bytes  type: "FUJI" (description), "baud", "data" (one record), others
//   offset 4  2 bytes  data length, little-endian
//   offset 6  2 bytes  auxiliary value, little-endian: the baud rate, or a record's gap in ms
//   offset 8           the data
//
// The first chunk must be the description. After it chunks are told apart by their first
// letter and walked by their length, so chunks we do not know ("fsk ", a second "FUJI") are
// passed over instead of ending the tape.
#include "tape/cas_file.h"

#include <cstring>

#include "tape/image_file.h"

namespace {

constexpr size_t HEADER_SIZE = 8;

struct CHUNK_HEADER {
    uint8_t type;     // first letter only
    uint32_t length;  // 0..65535
    uint32_t aux;     // 0..65535
};

// False when the input ends inside the header.
bool read_header(BYTE_SOURCE& source, CHUNK_HEADER& header) {
    uint8_t bytes[HEADER_SIZE];
    if (source_read(source, bytes, HEADER_SIZE) != HEADER_SIZE) return false;
    header.type = bytes[0];
    header.length = bytes[4] | static_cast<uint32_t>(bytes[5]) << 8;
    header.aux = bytes[6] | static_cast<uint32_t>(bytes[7]) << 8;
    return true;
}

// False when the input ends inside the data.
bool read_record(BYTE_SOURCE& source, const CHUNK_HEADER& header, CAS_FILE& image) {
    CAS_RECORD& record = image.records[image.count];
    const uint32_t keep = header.length < MAX_RECORD_DATA ? header.length : MAX_RECORD_DATA;
    const size_t got = source_read(source, record.data, keep);
    if (!end_read_record(image, header.aux, keep, static_cast<uint32_t>(got))) return false;
    const uint32_t rest = header.length - keep;
    return source_skip(source, rest) == rest;
}

void put_u16(BYTE_SINK& sink, uint32_t value) {
    sink_put(sink, static_cast<uint8_t>(value & 255));
    sink_put(sink, static_cast<uint8_t>((value >> 8) & 255));
}

}  // namespace

void read_cas(CAS_FILE& image, BYTE_SOURCE& source) {
    if (source_get(source) != 'F') return;
    uint8_t rest[HEADER_SIZE - 1];
    if (source_read(source, rest, sizeof rest) != sizeof rest) return;
    const uint32_t name_length = rest[3] | static_cast<uint32_t>(rest[4]) << 8;
    const uint32_t keep = name_length < MAX_NAME ? name_length : MAX_NAME;
    const size_t got = source_read(source, reinterpret_cast<uint8_t*>(image.name), keep);
    image.name[got] = '\0';
    if (got < keep || source_skip(source, name_length - keep) != name_length - keep) return;

    bool baud_seen = false;
    CHUNK_HEADER header;
    while (image.count < MAX_RECORDS && read_header(source, header)) {
        if (header.type == 'd') {
            if (!read_record(source, header, image)) return;
            continue;
        }
        if (header.type == 'b' && !baud_seen) {
            image.baud = header.aux;
            baud_seen = true;
        }
        if (source_skip(source, header.length) != header.length) return;
    }
}

int read_cas(CAS_FILE& image, const char* file_name) {
    return read_image_file(image, file_name, read_cas);
}

void write_cas(const CAS_FILE& image, BYTE_SINK& sink) {
    const void* nul = std::memchr(image.name, '\0', MAX_NAME);
    const size_t name_length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - image.name) : MAX_NAME;
    sink_write(sink, "FUJI", 4);
    put_u16(sink, static_cast<uint32_t>(name_length));
    put_u16(sink, 0);
    sink_write(sink, image.name, name_length);

    sink_write(sink, "baud", 4);
    put_u16(sink, 0);
    put_u16(sink, image.baud);

    const uint32_t count = image.count < MAX_RECORDS ? image.count : MAX_RECORDS;
    for (uint32_t i = 0; i < count; ++i) {
        const CAS_RECORD& record = image.records[i];
        const uint32_t length = record.length < MAX_RECORD_DATA ? record.length : MAX_RECORD_DATA;
        sink_write(sink, "data", 4);
        put_u16(sink, length);
        // The field holds 16 bits: a longer gap is written as the longest one it can hold.
        put_u16(sink, record.gap > 0xFFFF ? 0xFFFF : record.gap);
        sink_write(sink, record.data, length);
    }
}

int write_cas(const CAS_FILE& image, const char* file_name) {
    return write_image_file(image, file_name, write_cas);
}
