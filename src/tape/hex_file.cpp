// A hex dump is a DOS text file. The first line is the description; every other line is one
// record, its gap, its length, each byte as two hex digits, the checksum of all bytes but
// the last, and "ok":
//
//   00250 4 55 55 fc 00 a7 ok
//
// The gap is decimal, with a 0 put in front below 10000 and one more below 1000 (7 is 007,
// 3000 is 03000). Lines end with CR LF.
//
// Reading, a CR byte is dropped wherever it stands and the first 0x1A ends the input. After
// the first line, line ends mean nothing: items are taken in turn, separated by space, TAB,
// LF, VT or FF, so a record may run over several lines. Numbers are unsigned decimal with an
// optional '+'. A data token gives one byte from its first two characters by a fixed
// arithmetic that is right for hex digits in either case; a lone character stands as if
// followed by the byte 0 (5 reads as 20). The checksum and "ok" are read and not compared:
// the classifier judges the bytes. Reading stops, keeping what it has, at the first gap
// that is not a number; a record that the end of the input cuts off before its length (its
// gap's last digit, or a lone '+', ending the input) is left out, and so noted.
#include "tape/hex_file.h"

#include <algorithm>
#include <cstring>

#include "tape/hex_blocks.h"

namespace {

constexpr uint8_t CTRL_Z = 0x1A;

// What a byte is to the reader.
enum ByteKind : uint8_t {
    PLAIN = 0,    // part of a number or a token
    SPACE = 1,    // separates items
    DROPPED = 2,  // CR: as if it were not there
    STOP = 3,     // 0x1A: the input ends before it
};

struct ReadTables {
    uint8_t kind[256];
    uint8_t value[256];  // a character's share of a data byte
};

constexpr ReadTables make_read_tables() {
    ReadTables tables{};
    for (int c = 0; c < 256; ++c) {
        tables.kind[c] = PLAIN;
        if (c <= '9') {
            tables.value[c] = static_cast<uint8_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            tables.value[c] = static_cast<uint8_t>(c - 'A' + 10);
        } else {
            tables.value[c] = static_cast<uint8_t>(c - 'a' + 10);
        }
    }
    tables.kind[static_cast<int>(' ')] = SPACE;
    tables.kind[static_cast<int>('\t')] = SPACE;
    tables.kind[static_cast<int>('\n')] = SPACE;
    tables.kind[static_cast<int>('\v')] = SPACE;
    tables.kind[static_cast<int>('\f')] = SPACE;
    tables.kind[static_cast<int>('\r')] = DROPPED;
    tables.kind[CTRL_Z] = STOP;
    return tables;
}

constexpr ReadTables CHARACTERS = make_read_tables();

constexpr uint16_t NOT_A_PAIR = 0x100;

struct PairTables {
    uint16_t byte[256 * 256];    // two plain characters, first in the low half: their byte
    uint16_t unless_space[256];  // 0 for a space, NOT_A_PAIR for anything else
};

constexpr PairTables make_pair_tables() {
    PairTables tables{};
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const bool plain = (CHARACTERS.kind[first] | CHARACTERS.kind[second]) == PLAIN;
            tables.byte[first | second << 8] =
                plain ? static_cast<uint8_t>((CHARACTERS.value[first] << 4) +
                                             CHARACTERS.value[second])
                      : NOT_A_PAIR;
        }
        tables.unless_space[first] = CHARACTERS.kind[first] == SPACE ? 0 : NOT_A_PAIR;
    }
    return tables;
}

constexpr PairTables PAIRS = make_pair_tables();

// The next byte that counts, left unread; -1 at the end of the input. A 0x1A is never
// passed, so everything after it stays unread.
inline int peek(ByteSource& source) {
    for (;;) {
        if (source.pos == source.end && !source_refill(source)) return -1;
        const uint8_t c = *source.pos;
        const uint8_t kind = CHARACTERS.kind[c];
        if (kind == DROPPED) {
            ++source.pos;
            continue;
        }
        return kind == STOP ? -1 : c;
    }
}

inline int skip_space(ByteSource& source) {
    int c;
    while ((c = peek(source)) >= 0 && CHARACTERS.kind[c] == SPACE)
        ++source.pos;
    return c;
}

void skip_token_rest(ByteSource& source) {
    int c;
    while ((c = peek(source)) >= 0 && CHARACTERS.kind[c] != SPACE)
        ++source.pos;
}

// The description: up to MAX_NAME characters of the first line; the rest of it is dropped.
// Returns the line's length when it is longer than that, else 0.
uint32_t read_name(ByteSource& source, char* name) {
    uint32_t stored = 0;
    int c;
    while (stored < MAX_NAME && (c = peek(source)) >= 0) {
        ++source.pos;
        if (c == '\n') {
            name[stored] = '\0';
            return 0;
        }
        name[stored++] = static_cast<char>(c);
    }
    name[stored] = '\0';
    // A line can be any length: pass over it a buffer at a time, counting what is not CR.
    uint64_t length = stored;
    while (source_refill(source)) {
        const size_t available = static_cast<size_t>(source.end - source.pos);
        const void* line_end = std::memchr(source.pos, '\n', available);
        size_t before =
            line_end ? static_cast<size_t>(static_cast<const uint8_t*>(line_end) - source.pos)
                     : available;
        const void* stop = std::memchr(source.pos, CTRL_Z, before);
        if (stop) before = static_cast<size_t>(static_cast<const uint8_t*>(stop) - source.pos);
        length += before - static_cast<size_t>(std::count(source.pos, source.pos + before, '\r'));
        if (stop) {
            source.pos += before;
            break;
        }
        if (line_end) {
            source.pos += before + 1;
            break;
        }
        source.pos = source.end;
    }
    if (length <= MAX_NAME) return 0;
    return length < UINT32_MAX ? static_cast<uint32_t>(length) : UINT32_MAX;
}

// NUMBER_SIGN is a '+' with no digit after it.
enum NumberRead { NUMBER_NONE, NUMBER_OK, NUMBER_AT_END, NUMBER_SIGN };

// An unsigned decimal number that fits in 32 bits; NUMBER_AT_END when its last digit ends
// the input.
NumberRead read_number(ByteSource& source, uint32_t& value) {
    int c = skip_space(source);
    if (c == '+') {
        ++source.pos;
        c = peek(source);
        if (c < '0' || c > '9') return NUMBER_SIGN;
    }
    if (c < '0' || c > '9') return NUMBER_NONE;
    uint64_t number = 0;
    do {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > UINT32_MAX) return NUMBER_NONE;
        ++source.pos;
        c = peek(source);
    } while (c >= '0' && c <= '9');
    value = static_cast<uint32_t>(number);
    return c < 0 ? NUMBER_AT_END : NUMBER_OK;
}

// The byte of the next token, or -1 when the input ends first.
int read_token(ByteSource& source) {
    const int first = skip_space(source);
    if (first < 0) return -1;
    ++source.pos;
    const int second = peek(source);
    uint8_t low = CHARACTERS.value[0];
    if (second >= 0 && CHARACTERS.kind[second] != SPACE) {
        low = CHARACTERS.value[second];
        ++source.pos;
        skip_token_rest(source);
    }
    return static_cast<uint8_t>((CHARACTERS.value[first] << 4) + low);
}

// Whether the four bytes at pos are a space, two plain characters and a space.
inline bool plain_token_at(const uint8_t* pos) {
    return CHARACTERS.kind[pos[0]] == SPACE &&
           ((PAIRS.byte[pos[1] | pos[2] << 8] | PAIRS.unless_space[pos[3]]) & NOT_A_PAIR) == 0;
}

// Reads up to n tokens into data; returns how many the input held.
uint32_t read_data(ByteSource& source, uint8_t* data, uint32_t n) {
    const bool blocks = hex_simd();
    // Kept in locals: stores to data could otherwise be taken to move the cursor.
    const uint8_t* pos = source.pos;
    const uint8_t* end = source.end;
    uint32_t i = 0;
    // After a token that stopped the blocks, the next few go one at a time, so that a dump
    // laid out otherwise does not pay for a block at every token.
    uint32_t blocks_from = 0;
    while (i < n) {
        // Nearly every token is a space and two plain characters, ended by the next space:
        // take runs of those, sixteen a step where the processor can.
        if (blocks && i >= blocks_from) {
            if (n - i >= HEX_BLOCK_TOKENS && static_cast<size_t>(end - pos) >= HEX_BLOCK_SPAN &&
                plain_token_at(pos)) {
                uint64_t line_feeds = 0;
                const uint32_t got = hex_decode_tokens(pos, end, data + i, n - i, line_feeds);
                source.pos = pos;
                pos += 3 * size_t{got};
                source_pass(source, pos, line_feeds);
                i += got;
                if (i == n) break;
            }
            // Blocks stop early only at a token that is not a plain one.
            if (n - i >= HEX_BLOCK_TOKENS && static_cast<size_t>(end - pos) >= HEX_BLOCK_SPAN) {
                blocks_from = i + HEX_BLOCK_TOKENS;
            }
        }
        // The rest of a run, as many as the buffer surely holds, a table look-up a token.
        if (end - pos >= 4 && CHARACTERS.kind[pos[0]] == SPACE) {
            const size_t fit = static_cast<size_t>(end - pos - 1) / 3;
            const uint32_t last = n - i < fit ? n : i + static_cast<uint32_t>(fit);
            uint8_t* out = data + i;
            uint8_t* const stop = data + last;
            while (out < stop) {
                const uint16_t pair = PAIRS.byte[pos[1] | pos[2] << 8];
                if ((pair | PAIRS.unless_space[pos[3]]) & NOT_A_PAIR) break;
                *out++ = static_cast<uint8_t>(pair);
                pos += 3;
            }
            i = static_cast<uint32_t>(out - data);
            if (i == n) break;
        }
        source.pos = pos;
        const int byte = read_token(source);
        pos = source.pos;
        end = source.end;
        if (byte < 0) break;
        data[i++] = static_cast<uint8_t>(byte);
    }
    source.pos = pos;
    return i;
}

// Tokens passed over at a time, read into a scratch buffer of this size.
constexpr uint32_t SKIP_RUN = 4096;

// Passes over up to n tokens; returns how many the input held. They go through read_data,
// whose runs of plain tokens are far quicker than a byte at a time.
uint64_t skip_tokens(ByteSource& source, uint64_t n) {
    uint8_t passed[SKIP_RUN];
    uint64_t done = 0;
    while (done < n) {
        const uint32_t want = n - done < SKIP_RUN ? static_cast<uint32_t>(n - done) : SKIP_RUN;
        const uint32_t got = read_data(source, passed, want);
        done += got;
        if (got < want) break;
    }
    return done;
}

// Whether anything but white space is left before the end of the input.
bool more_than_space(ByteSource& source) {
    return skip_space(source) >= 0;
}

// The input ended before the record at line had its length; a full image reads no further
// records, so there is nothing more to say.
void note_header_cut(ReadResult& result, uint32_t line) {
    if (result.limit == LIMIT_NONE) note_record_ended(result, RECORD_CUT_DROPPED, line, 0, 0);
}

// ---- writing

struct HexTable {
    char pairs[256][2];
};

constexpr HexTable make_hex_table() {
    constexpr char DIGITS[] = "0123456789abcdef";
    HexTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table.pairs[byte][0] = DIGITS[byte >> 4];
        table.pairs[byte][1] = DIGITS[byte & 15];
    }
    return table;
}

constexpr HexTable HEX = make_hex_table();

// The room a line's start (gap, length) or end (checksum, " ok", CR LF) needs.
constexpr size_t LINE_EDGE = 10 + 1 + 10 + 1 + 2 + 3 + 2;
// Bytes written between checks of the room left: three characters each.
constexpr size_t BYTES_PER_RUN = (BYTE_BUFFER_SIZE - LINE_EDGE) / 3;

inline uint8_t* put_hex(uint8_t* out, uint8_t byte) {
    out[0] = static_cast<uint8_t>(HEX.pairs[byte][0]);
    out[1] = static_cast<uint8_t>(HEX.pairs[byte][1]);
    return out + 2;
}

uint8_t* put_decimal(uint8_t* out, uint32_t value) {
    uint8_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Makes room for n more bytes in the sink's buffer.
inline void make_room(ByteSink& sink, size_t n) {
    if (static_cast<size_t>(sink.end - sink.pos) < n) sink_flush(sink);
}

void write_record(const TapeRecord& record, ByteSink& sink, bool blocks) {
    make_room(sink, LINE_EDGE);
    uint8_t* out = sink.pos;
    if (record.gap < 10000) *out++ = '0';
    if (record.gap < 1000) *out++ = '0';
    out = put_decimal(out, record.gap);
    *out++ = ' ';
    out = put_decimal(out, record.length);
    *out++ = ' ';
    // A record's line may be longer than the buffer: its bytes go out in runs.
    for (uint32_t i = 0; i < record.length;) {
        const uint32_t run_end = record.length - i > BYTES_PER_RUN
                                     ? i + static_cast<uint32_t>(BYTES_PER_RUN)
                                     : record.length;
        sink.pos = out;
        make_room(sink, 3 * (run_end - i) + LINE_EDGE);
        out = sink.pos;
        if (blocks) {
            const size_t done = hex_encode_blocks(record.data + i, run_end - i, out);
            i += static_cast<uint32_t>(done);
            out += 3 * done;
        }
        for (; i < run_end; ++i) {
            out = put_hex(out, record.data[i]);
            *out++ = ' ';
        }
    }
    out = put_hex(out, record_checksum(record));
    std::memcpy(out, " ok\r\n", 5);
    sink.pos = out + 5;
}

}  // namespace

bool looks_like_hex(const uint8_t* head, size_t size) {
    const uint8_t* end = head + size;
    const uint8_t* at = static_cast<const uint8_t*>(std::memchr(head, '\n', size));
    if (!at) return false;
    ++at;
    // A number, a space, a number; CR bytes count for nothing, as on reading.
    auto next = [&]() -> int {
        while (at < end && *at == '\r')
            ++at;
        return at < end ? *at : -1;
    };
    int digits = 0;
    for (int c = next(); c >= '0' && c <= '9'; c = next()) {
        ++at;
        ++digits;
    }
    if (digits == 0 || next() != ' ') return false;
    ++at;
    const int c = next();
    return c >= '0' && c <= '9';
}

ReadResult read_hex(TapeImage& image, ByteSource& source) {
    ReadResult result;
    result.format = FORMAT_HEX;
    source_count_lines(source);
    result.name_length = read_name(source, image.name);
    image.baud = DEFAULT_BAUD;
    for (;;) {
        skip_space(source);
        const uint32_t line = source_line(source);
        uint32_t gap = 0;
        const NumberRead gap_read = read_number(source, gap);
        if (gap_read != NUMBER_OK) {
            // Nothing but white space left is a clean end; a gap (or its '+') that the end of
            // the input cuts off is a record left out.
            if (gap_read != NUMBER_AT_END && more_than_space(source)) {
                result.stopped_line = source_line(source);
            } else if (gap_read != NUMBER_NONE) {
                note_header_cut(result, line);
            }
            break;
        }
        uint32_t length = 0;
        const NumberRead length_read = read_number(source, length);
        if (length_read == NUMBER_NONE || length_read == NUMBER_SIGN) {
            if (more_than_space(source)) {
                result.stopped_line = source_line(source);
            } else {
                note_header_cut(result, line);
            }
            break;
        }
        const uint32_t keep = length < MAX_RECORD_DATA ? length : MAX_RECORD_DATA;
        if (result.limit == LIMIT_NONE) {
            result.limit = tape_limit(image, keep);
            result.limit_place = result.limit == LIMIT_NONE ? 0 : line;
        }
        uint64_t rest = length;
        if (result.limit == LIMIT_NONE) {
            if (keep < length && result.records_cut++ == 0) {
                result.first_cut_place = line;
                result.first_cut_length = length;
            }
            TapeRecord* record = tape_add_unfilled_record(image, keep, gap, UNKNOWN_BAUD);
            const uint32_t got = read_data(source, record->data, keep);
            const ReadEnd end = end_read_record(image, got);
            if (end != RECORD_COMPLETE) {
                note_record_ended(result, end, line, length, got);
                break;
            }
            rest = length - keep;
        } else {
            // A full image reads no further records, but counts them for the note.
            ++result.records_not_read;
        }
        if (skip_tokens(source, rest) < rest) break;
        skip_tokens(source, 2);  // the checksum and "ok"
    }
    return result;
}

void write_hex(const TapeImage& image, ByteSink& sink) {
    for (uint32_t i = 0; i < MAX_NAME && image.name[i] != '\0'; ++i) {
        const char c = image.name[i];
        // Any of these would end the line, or the file, early on the way back.
        const bool breaks = c == '\r' || c == '\n' || c == static_cast<char>(CTRL_Z);
        sink_put(sink, static_cast<uint8_t>(breaks ? ' ' : c));
    }
    sink_write(sink, "\r\n", 2);
    const bool blocks = hex_simd();
    for (const TapeRecord& record : image.records)
        write_record(record, sink, blocks);
}
