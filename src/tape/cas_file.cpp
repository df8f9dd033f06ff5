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
//
// From a file, the chunks after the description are read with read(2) into one buffer of the
// image's own, sized by the file, and the records point into it: no byte is copied. (Not
// mapped: a file another program cuts short while it is read must end the read, as a short
// file does, not the process.) What lies between the records there (chunk headers, chunks
// that hold no record, records past the image's limits) is given back once it passes a bound,
// by moving the records read since down over it, so the buffer never holds much more than the
// image keeps, however long the file.
#include "tape/cas_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t HEADER_SIZE = 8;

struct ChunkHeader {
    uint8_t type[4];
    uint32_t length;  // 0..65535
    uint32_t aux;     // 0..65535
};

enum HeaderRead { HEADER_OK, HEADER_NONE, HEADER_CUT };

template <class Input>
HeaderRead read_header(Input& input, ChunkHeader& header) {
    uint8_t bytes[HEADER_SIZE];
    const size_t got = input.read(bytes, HEADER_SIZE);
    if (got != HEADER_SIZE) {
        std::memcpy(header.type, bytes, got < 4 ? got : 4);
        return got == 0 ? HEADER_NONE : HEADER_CUT;
    }
    std::memcpy(header.type, bytes, 4);
    header.length = bytes[4] | static_cast<uint32_t>(bytes[5]) << 8;
    header.aux = bytes[6] | static_cast<uint32_t>(bytes[7]) << 8;
    return HEADER_OK;
}

// Chunks from a byte source: the records' bytes are copied into the image.
struct SourceInput {
    ByteSource& source;
    TapeImage& image;

    size_t read(uint8_t* out, size_t n) { return source_read(source, out, n); }
    uint64_t skip(uint64_t n) { return source_skip(source, n); }
    // A record of length bytes from the input; got says how many came.
    TapeRecord* add_record(uint32_t length, uint32_t gap, uint32_t baud, uint32_t& got) {
        TapeRecord* record = tape_add_unfilled_record(image, length, gap, baud);
        got = static_cast<uint32_t>(source_read(source, record->data, length));
        return record;
    }
};

static_assert(CAS_BUFFER_LIMIT >= MAX_IMAGE_DATA + CAS_READ_STEP + CAS_READ_STEP +
                                      2 * (HEADER_SIZE + MAX_RECORD_DATA),
              "a buffer must hold what an image keeps, what may lie between, a read and a chunk");

// Chunks read from a file with read(2) into the image's own storage, where its records stay.
struct FileInput {
    FileInput(TapeImage& image_of, int fd_of, const uint8_t* buffered, size_t buffered_size)
        : image(image_of), fd(fd_of) {
        // Sized by what the file still holds, which its records' bytes cannot pass.
        struct stat st;
        size_t rest = CAS_READ_STEP;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const off_t at = lseek(fd, 0, SEEK_CUR);
            rest = at >= 0 && st.st_size > at ? static_cast<size_t>(st.st_size - at) : 0;
        }
        // And room to learn where the file ends.
        first_block = buffered_size + rest + HEADER_SIZE;
        if (buffered_size == 0) return;
        new_block(buffered_size);
        std::memcpy(block, buffered, buffered_size);
        filled = buffered_size;
    }

    size_t read(uint8_t* out, size_t n) {
        const size_t got = ensure(n);
        std::memcpy(out, block + pos, got);
        pos += got;
        between += got;
        return got;
    }

    uint64_t skip(uint64_t n) {
        uint64_t done = 0;
        while (done < n && ensure(1) > 0) {
            const uint64_t available = filled - pos;
            const uint64_t take = n - done < available ? n - done : available;
            pos += static_cast<size_t>(take);
            between += static_cast<size_t>(take);
            done += take;
        }
        return done;
    }

    TapeRecord* add_record(uint32_t length, uint32_t gap, uint32_t baud, uint32_t& got) {
        got = static_cast<uint32_t>(ensure(length));
        // A record the file cuts short keeps its length: room for all of it.
        if (capacity - pos < length) new_block(length);
        TapeRecord* record = tape_add_record_at(image, block + pos, length, gap, baud);
        pos += got;
        return record;
    }

    // The storage past the last record is free again; returns the errno of a failed read.
    int finish() {
        if (block) tape_storage_used_to(image, block + kept_end());
        return error;
    }

    TapeImage& image;
    const int fd;
    int error = 0;
    bool ended = false;  // read(2) said the end, or failed
    size_t first_block = 0;
    uint8_t* block = nullptr;
    size_t capacity = 0;
    size_t pos = 0;     // next byte not taken
    size_t filled = 0;  // bytes read into the block
    // The block's records from first_moved on lie from moved_to on, with between bytes that
    // are no record's bytes among and after them, up to pos.
    size_t first_moved = 0;
    size_t moved_to = 0;
    size_t between = 0;

private:
    // Where the last record of the block ends; the records before moved_to are the block's too.
    size_t kept_end() const {
        const TapeRecord* last = nullptr;
        for (size_t k = image.records.size(); k-- > first_moved;) {
            if (image.records[k].length > 0) {
                last = &image.records[k];
                break;
            }
        }
        return last ? static_cast<size_t>(last->data + last->length - block) : moved_to;
    }

    // Makes n bytes from pos on available in the block, as many as the file still holds, and
    // room for all n; returns how many are there.
    size_t ensure(size_t n) {
        if (filled - pos >= n) return n;
        if (!ended) {
            if (between >= CAS_READ_STEP) give_back();
            if (!block || capacity - pos < n) new_block(n);
            while (filled - pos < n && !ended)
                read_more();
        }
        return filled - pos < n ? filled - pos : n;
    }

    void read_more() {
        const size_t room = capacity - filled;
        const ssize_t got = ::read(fd, block + filled, room < CAS_READ_STEP ? room : CAS_READ_STEP);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got == 0) {
            ended = true;
        } else if (errno != EINTR) {
            error = errno ? errno : EIO;
            ended = true;
        }
    }

    // Moves the records read since the last move down over what lies between them, and the
    // bytes not yet taken after them.
    void give_back() {
        uint8_t* to = block + moved_to;
        for (size_t k = first_moved; k < image.records.size(); ++k) {
            TapeRecord& record = image.records[k];
            if (record.length == 0) continue;
            if (record.data != to) std::memmove(to, record.data, record.length);
            record.data = to;
            to += record.length;
        }
        const size_t rest = filled - pos;
        std::memmove(to, block + pos, rest);
        pos = static_cast<size_t>(to - block);
        filled = pos + rest;
        first_moved = image.records.size();
        moved_to = pos;
        between = 0;
        tape_storage_used_to(image, to);
    }

    // A block of its own for the bytes from pos on, with room for n of them; the records read
    // so far stay where they are.
    void new_block(size_t n) {
        size_t size = block ? 2 * capacity : first_block;
        if (size > CAS_BUFFER_LIMIT) size = CAS_BUFFER_LIMIT;
        if (size < n + CAS_READ_STEP) size = n + CAS_READ_STEP;
        const uint8_t* rest = block + pos;
        const size_t rest_size = filled - pos;
        if (block) tape_storage_used_to(image, block + kept_end());
        uint8_t* fresh = tape_reserve_block(image, size);
        if (rest_size > 0) std::memcpy(fresh, rest, rest_size);
        block = fresh;
        capacity = size;
        pos = 0;
        filled = rest_size;
        first_moved = image.records.size();
        moved_to = 0;
        between = 0;
    }
};

void note_skipped(ReadResult& result, const uint8_t type[4], uint32_t place) {
    ++result.skipped_total;
    for (uint32_t k = 0; k < result.skipped_kinds; ++k) {
        SkippedChunks& kind = result.skipped[k];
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
    SkippedChunks& kind = result.skipped[result.skipped_kinds++];
    std::memcpy(kind.type, type, 4);
    kind.count = 1;
    kind.first = place;
    kind.last = place;
}

void set_rates(TapeImage& image, uint32_t baud) {
    for (TapeRecord& record : image.records)
        record.baud = baud;
}

void put_u16(ByteSink& sink, uint32_t value) {
    sink_put(sink, static_cast<uint8_t>(value & 255));
    sink_put(sink, static_cast<uint8_t>((value >> 8) & 255));
}

void put_header(ByteSink& sink, const char* type, uint32_t length, uint32_t aux) {
    sink_write(sink, type, 4);
    put_u16(sink, length);
    put_u16(sink, aux);
}

// The chunks after the description.
template <class Input>
void read_chunks(TapeImage& image, Input& input, ReadResult& result) {
    bool baud_seen = false;
    uint32_t baud = UNKNOWN_BAUD;
    uint32_t place = 1;
    ChunkHeader header;
    for (;;) {
        const HeaderRead header_read = read_header(input, header);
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
                if (input.skip(header.length) != header.length) break;
                continue;
            }
            uint32_t got_data = 0;
            input.add_record(header.length, header.aux, baud, got_data);
            const ReadEnd end = end_read_record(image, got_data);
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
        if (input.skip(header.length) != header.length) break;
    }
    if (!baud_seen) set_rates(image, DEFAULT_BAUD);
}

}  // namespace

ReadResult read_cas(TapeImage& image, ByteSource& source) {
    ReadResult result;
    result.format = FORMAT_CAS;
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
    const int fd = source.file && !source.error ? fileno(source.file) : -1;
    if (fd < 0) {
        SourceInput input{source, image};
        read_chunks(image, input, result);
        return result;
    }
    // The file from here on goes straight into the image; the bytes the source holds first.
    FileInput input(image, fd, source.pos, static_cast<size_t>(source.end - source.pos));
    source.pos = source.end;
    read_chunks(image, input, result);
    const int error = input.finish();
    if (error && !source.error) source.error = error;
    return result;
}

bool looks_like_cas(const uint8_t* head, size_t size) {
    if (size < HEADER_SIZE || std::memcmp(head, "FUJI", 4) != 0) return false;
    return std::memchr(head + 4, 0, 4) != nullptr;
}

uint32_t fit_gaps_to_cas(TapeImage& image) {
    uint32_t cut = 0;
    for (TapeRecord& record : image.records) {
        if (record.gap > MAX_CAS_GAP) {
            record.gap = MAX_CAS_GAP;
            ++cut;
        }
    }
    return cut;
}

void write_cas(const TapeImage& image, ByteSink& sink) {
    const void* nul = std::memchr(image.name, '\0', MAX_NAME);
    const size_t name_length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - image.name) : MAX_NAME;
    put_header(sink, "FUJI", static_cast<uint32_t>(name_length), 0);
    sink_write(sink, image.name, name_length);

    // A rate is written where it changes; an unknown one goes on at the rate before it.
    uint32_t written = image.records.empty() ? image.baud : image.records.front().baud;
    if (written == UNKNOWN_BAUD) written = DEFAULT_BAUD;
    put_header(sink, "baud", 0, written);
    for (const TapeRecord& record : image.records) {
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
