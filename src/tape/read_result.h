// What a reader found besides the records: which reader it was, everything it did not keep,
// and where, so that the driver can say so. Places are chunk numbers in a CAS file (the
// description chunk is 1) and line numbers in a hex dump (from 1). Every reader fills the same
// result, a recording's decoder too, with a part for what only recordings have.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/tape.h"

// Chunk types told apart in a note; any further types are counted together.
constexpr int MAX_NOTED_CHUNK_TYPES = 8;

struct SkippedChunks {
    char type[4];    // as in the file, any bytes
    uint32_t count;  // chunks of this type passed over
    uint32_t first;  // place of the first and of the last
    uint32_t last;
};

// The reader a file was read by.
enum ReadFormat : uint8_t {
    FORMAT_NOT_READ,  // the file could not be opened
    FORMAT_CAS,
    FORMAT_HEX,        // whose places are lines
    FORMAT_RECORDING,  // a WAV, FLAC or Ogg recording, decoded
};

struct TimeSpan {
    double start;  // seconds into the recording
    double end;
};

enum AudioChannel { CHANNEL_MONO = -1, CHANNEL_LEFT = 0, CHANNEL_RIGHT = 1 };

// What a WAV file's data chunk said of its size, when it did not fit the file.
enum WavDataSize : uint8_t {
    DATA_SIZE_FITS,
    DATA_SIZE_UNSET,     // 0xFFFFFFFF, as a recorder leaves it that never closed the file
    DATA_SIZE_PAST_END,  // more than the file holds
};

// What only a recording has: how it was decoded, and what of it was not. Its records, its
// title and the error that cut it short are in the image and the result like any read's.
struct RecordingResult {
    const char* format_error = nullptr;  // libsndfile's reason the content could not be opened
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    bool rate_too_low = false;   // below the lowest rate decoded: nothing decoded
    bool rate_too_high = false;  // above the highest: nothing decoded
    bool too_many_channels = false;
    AudioChannel channel_kept = CHANNEL_MONO;
    uint32_t good_records[2] = {};  // per channel decoded
    bool record_limit = false;
    bool data_limit = false;
    uint32_t records_cut = 0;
    uint32_t framing_errors = 0;      // in the channel kept
    uint32_t record_count = 0;        // records decoded in the channel kept
    uint32_t fragments = 0;           // in the channel kept: syncs with no byte after them
    std::vector<TimeSpan> stretches;  // in the channel kept: data-like signal with no record
    uint32_t stretch_count = 0;
    WavDataSize data_size = DATA_SIZE_FITS;
    uint64_t data_said = 0;   // bytes the data chunk said it holds
    uint64_t data_read = 0;   // bytes of samples the file holds from it
    uint64_t trailing = 0;    // bytes after the data chunk that are no chunk: not read
    bool soft_limit = false;  // MAX_SOFT_VALUES was reached: later damaged records carry none
};

struct ReadResult {
    int error = 0;  // errno that cut reading short, 0 if none; set by whoever opened the file
    ReadFormat format = FORMAT_NOT_READ;

    // A CAS file whose name says hex dump, known by its first bytes; a hex dump whose name
    // says CAS file, known the same way; a file named as a CAS file that is neither.
    bool cas_by_content = false;
    bool hex_by_content = false;
    bool not_cas = false;

    // Chunks after the first that are neither data nor baud.
    uint32_t skipped_total = 0;
    uint32_t skipped_kinds = 0;  // entries used in skipped, <= MAX_NOTED_CHUNK_TYPES
    SkippedChunks skipped[MAX_NOTED_CHUNK_TYPES] = {};
    uint32_t skipped_others = 0;  // chunks of types beyond the table

    // The image was full: the record at limit_place and every one after it were not kept.
    ImageLimit limit = LIMIT_NONE;
    uint32_t limit_place = 0;
    uint32_t records_not_read = 0;

    // Records longer than a record holds, kept cut to MAX_RECORD_DATA bytes.
    uint32_t records_cut = 0;
    uint32_t first_cut_place = 0;
    uint32_t first_cut_length = 0;  // its length in the file

    // The input ended inside a record: its data, or its header (the chunk header, or a hex
    // dump's gap and length).
    bool ended_in_record = false;
    bool ended_record_dropped = false;  // no byte of it came, so it was left out
    uint32_t ended_place = 0;
    uint32_t ended_length = 0;  // bytes it should have had; 0 when its header was cut
    uint32_t ended_got = 0;     // bytes that came

    // The description was longer than MAX_NAME: its length in the file.
    uint32_t name_length = 0;

    // A hex dump whose reading stopped at something that is not a number, with more than
    // white space after it: the line of the first thing not read.
    uint32_t stopped_line = 0;

    RecordingResult recording;  // of a recording only
};

// The result of a file that could not be opened or read: its errno, nothing else.
inline ReadResult failed_read(int error) {
    ReadResult result;
    result.error = error;
    return result;
}

// Says that the input ended inside the record at place: length bytes were due (0 when its
// header was cut), got came; end says whether the record was kept.
inline void note_record_ended(ReadResult& result, ReadEnd end, uint32_t place, uint32_t length,
                              uint32_t got) {
    result.ended_in_record = true;
    result.ended_record_dropped = end == RECORD_CUT_DROPPED;
    result.ended_place = place;
    result.ended_length = length;
    result.ended_got = got;
}
