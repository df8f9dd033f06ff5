// A CAS file is a run of chunks, each an 8-byte header followed by its data:
//
//   offset 0  4 bytes  type: "FUJI" (description), "baud", "data" (one record), others
//   offset 4  2 bytes  data length, little-endian
//   offset 6  2 bytes  auxiliary value, little-endian: the baud rate, or a record's gap in ms
//   offset 8           the data
//
// The first chunk must be the description. After it chunks are told apart by their first
// letter and walked by their length, so chunks we do not know ("fsk ", a second "FUJI") are
// passed over, and counted, instead of ending the tape. A baud chunk sets the rate of the
// records after it; records before the first one take its rate, and 600 is the rate of a
// file that has none.
#include "tape/cas_file.h"

#include <cstring>

namespace {

constexpr size_t HEADER_SIZE = 8;

struct CHUNK_HEADER {
    uint8_t type[4];
    uint32_t length;  // 0..65535
    uint32_t aux;     // 0..65535
};

enum HEADER_READ { HEADER_OK, HEADER_NONE, HEADER_CUT };

HEADER_READ read_header(BYTE_SOURCE& source, CHUNK_HEADER& header) {
    uint8_t bytes[HEADER_SIZE];
    const size_t got = source_read(source, bytes, HEADER_SIZE);
    if (got != HEADER_SIZE) {
        std::memcpy(header.type, bytes, got < 4 ? got : 4);
        return got == 0 ? HEADER_NONE : HEADER_CUT;
    }
    std::memcpy(header.type, bytes, 4);
    header.length = bytes[4] | static_cast<uint32_t>(bytes[5]) << 8;
    header.aux = bytes[6] | static_cast<uint32_t>(bytes[7]) << 8;
    return HEADER_OK;
}

void note_skipped(READ_RESULT& result, const uint8_t type[4], uint32_t place) {
    ++result.skipped_total;
    for (uint32_t k = 0; k < result.skipped_kinds; ++k) {
        SKIPPED_CHUNKS& kind = result.skipped[k];
        if (std::memcmp(kind.type, type, 4) == 0) {
            ++kind.count;
            kind.last = place;
            return;
        }
    }
    if (result.skipped_kinds == MAX_NOTED_CHUNK_TYPES) {
        ++result.skipped_others;
        return;
    }
    SKIPPED_CHUNKS& kind = result.skipped[result.skipped_kinds++];
    std::memcpy(kind.type, type, 4);
    kind.count = 1;
    kind.first = place;
    kind.last = place;
}

void set_rates(TAPE_IMAGE& image, uint32_t baud) {
    for (TAPE_RECORD& record : image.records)
        record.baud = baud;
}

void put_u16(BYTE_SINK& sink, uint32_t value) {
    sink_put(sink, static_cast<uint8_t>(value & 255));
    sink_put(sink, static_cast<uint8_t>((value >> 8) & 255));
}

void put_header(BYTE_SINK& sink, const char* type, uint32_t length, uint32_t aux) {
    sink_write(sink, type, 4);
    put_u16(sink, length);
    put_u16(sink, aux);
}

}  // namespace

READ_RESULT read_cas(TAPE_IMAGE& image, BYTE_SOURCE& source) {
    READ_RESULT result;
    if (source_get(source) != 'F') return result;
    uint8_t rest[HEADER_SIZE - 1];
    if (source_read(source, rest, sizeof rest) != sizeof rest) return result;
    const uint32_t name_length = rest[3] | static_cast<uint32_t>(rest[4]) << 8;
    const uint32_t keep = name_length < MAX_NAME ? name_length : MAX_NAME;
    const size_t got = source_read(source, reinterpret_cast<uint8_t*>(image.name), keep);
    image.name[got] = '\0';
    if (name_length > MAX_NAME) result.name_length = name_length;
    if (got < keep || source_skip(source, name_length - keep) != name_length - keep) {
        return result;
    }

    bool baud_seen = false;
    uint32_t baud = UNKNOWN_BAUD;
    uint32_t place = 1;
    CHUNK_HEADER header;
    for (;;) {
        const HEADER_READ header_read = read_header(source, header);
        if (header_read == HEADER_NONE) break;
        ++place;
        if (header_read == HEADER_CUT) {
            // Only a data chunk's header cut short loses a record.
            if (header.type[0] == 'd' && result.limit == LIMIT_NONE) {
                note_record_ended(result, RECORD_CUT_DROPPED, place, 0, 0);
            }
            break;
        }
        if (header.type[0] == 'd') {
            if (result.limit == LIMIT_NONE) {
                result.limit = tape_limit(image, header.length);
                result.limit_place = result.limit == LIMIT_NONE ? 0 : place;
            }
            if (result.limit != LIMIT_NONE) {
                // A full image reads no further records, but counts them for the note.
                ++result.records_not_read;
                if (source_skip(source, header.length) != header.length) break;
                continue;
            }
            TAPE_RECORD* record = tape_add_unfilled_record(image, header.length, header.aux, baud);
            const uint32_t got_data =
                static_cast<uint32_t>(source_read(source, record->data, header.length));
            const READ_END end = end_read_record(image, got_data);
            if (end != RECORD_COMPLETE) {
                note_record_ended(result, end, place, header.length, got_data);
                break;
            }
            continue;
        }
        if (header.type[0] == 'b') {
            if (!baud_seen) {
                image.baud = header.aux;
                set_rates(image, header.aux);
                baud_seen = true;
            }
            baud = header.aux;
        } else {
            note_skipped(result, header.type, place);
        }
        if (source_skip(source, header.length) != header.length) break;
    }
    if (!baud_seen) set_rates(image, DEFAULT_BAUD);
    return result;
}

bool looks_like_cas(const uint8_t* head, size_t size) {
    if (size < HEADER_SIZE || std::memcmp(head, "FUJI", 4) != 0) return false;
    return std::memchr(head + 4, 0, 4) != nullptr;
}

uint32_t fit_gaps_to_cas(TAPE_IMAGE& image) {
    uint32_t cut = 0;
    for (TAPE_RECORD& record : image.records) {
        if (record.gap > MAX_CAS_GAP) {
            record.gap = MAX_CAS_GAP;
            ++cut;
        }
    }
    return cut;
}

void write_cas(const TAPE_IMAGE& image, BYTE_SINK& sink) {
    const void* nul = std::memchr(image.name, '\0', MAX_NAME);
    const size_t name_length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - image.name) : MAX_NAME;
    put_header(sink, "FUJI", static_cast<uint32_t>(name_length), 0);
    sink_write(sink, image.name, name_length);

    // A rate is written where it changes; an unknown one goes on at the rate before it.
    uint32_t written = image.records.empty() ? image.baud : image.records.front().baud;
    if (written == UNKNOWN_BAUD) written = DEFAULT_BAUD;
    put_header(sink, "baud", 0, written);
    for (const TAPE_RECORD& record : image.records) {
        if (record.baud != UNKNOWN_BAUD && record.baud != written) {
            written = record.baud;
            put_header(sink, "baud", 0, written);
        }
        // The field holds 16 bits: a longer gap is written as the longest one it can hold.
        put_header(sink, "data", record.length,
                   record.gap > MAX_CAS_GAP ? MAX_CAS_GAP : record.gap);
        sink_write(sink, record.data, record.length);
    }
}
