/*
 * Puts into words what reading, merging and writing reported, as notes and warnings on the error
 * stream. Each condition is tested by itself and prints its own message, so one file can give
 * several, and a plain run gives none. print_read_notes splits by format: recordings go one way,
 * CAS files and hex dumps the other, with a flag that decides whether places are called lines or
 * chunks. The results are only read here, so the notes change nothing about the run.
 */
#include "app/notes.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/diagnostics.h"
#include "app/tape_files.h"
#include "tape/cas_file.h"

namespace {

std::string count_of(uint64_t n, const char* one, const char* many) {
    // Only 1 takes the singular, so zero reads "0 good records". Callers may put the verb in the
    // words, as in "record is" and "records are".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A chunk type as it stands, with bytes that are not printable written as \xNN.
std::string type_text(const char type[4]) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text = "\"";
    for (int i = 0; i < 4; ++i) {
        // Unsigned, because a byte such as 0xe9 could be negative as a char and would then index
        // before DIGITS.
        const unsigned char c = static_cast<unsigned char>(type[i]);
        // The quote and the backslash are escaped too, so that neither can be mistaken for the
        // closing quote or the start of an escape.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            // High half first: byte 0x0a becomes \x0a.
            text += DIGITS[c >> 4];
            text += DIGITS[c & 15];
        }
    }
    return text + "\"";
}

std::string place_text(bool hex, uint32_t place) {
    return (hex ? "line " : "chunk ") + std::to_string(place);
}

std::string places_text(bool hex, uint32_t first, uint32_t last) {
    if (first == last) return place_text(hex, first);
    return (hex ? "lines " : "chunks ") + std::to_string(first) + " to " + std::to_string(last);
}

std::string limit_text(ImageLimit limit) {
    // Whatever is not LIMIT_RECORDS gets the data text, so callers must rule out LIMIT_NONE first.
    if (limit == LIMIT_RECORDS)
        return "the image is full at " + std::to_string(MAX_RECORDS) + " records";
    return "the image is full at " + std::to_string(MAX_IMAGE_DATA) + " bytes of record data";
}

// A time in a recording as minutes and seconds to a tenth: 0:45.2, 61:05.0.
std::string time_text(double seconds) {
    // Rounded to tenths before it is split, so that the carry reaches the minutes: 59.96 s is 600
    // tenths and prints as 1:00.0, not 0:60.0.
    const long tenths = std::lround(seconds * 10);
    const long minutes = tenths / 600, rest = tenths % 600;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", minutes, rest / 10, rest % 10);
    return text;
}

// What a CAS file or a hex dump did not keep; hex says places are lines, else chunks.
void print_file_notes(std::ostream& err, const char* file, const ReadResult& result, bool hex) {
    if (result.cas_by_content) {
        print_note(err, file,
                   "read as a CAS file by its content, not as the hex dump its name says");
    }
    if (result.hex_by_content) {
        print_note(err, file,
                   "read as a hex dump by its content, not as the CAS file its name says");
    }
    if (result.not_cas) print_note(err, file, "not a CAS file: it does not begin with \"FUJI\"");
    // name_length is the length found in the file, not the length kept; a description of exactly
    // MAX_NAME characters gives no note.
    if (result.name_length > MAX_NAME) {
        print_note(err, file,
                   "the description has " + std::to_string(result.name_length) +
                       " characters: only the first " + std::to_string(MAX_NAME) + " are kept");
    }
    if (result.skipped_total > 0) {
        std::string text = result.skipped_total == 1
                               ? "1 chunk that holds no record was skipped: "
                               : std::to_string(result.skipped_total) +
                                     " chunks that hold no record were skipped: ";
        // Each kind gives its count and the span from its first place to its last, as in 3 "abcd"
        // (chunks 4 to 9); the count can be smaller than the span. Skipped chunks of types without
        // a row are added as one number after the list.
        for (uint32_t k = 0; k < result.skipped_kinds; ++k) {
            const SkippedChunks& kind = result.skipped[k];
            if (k > 0) text += ", ";
            text += std::to_string(kind.count) + " " + type_text(kind.type) + " (" +
                    places_text(false, kind.first, kind.last) + ")";
        }
        if (result.skipped_others > 0) {
            text += ", " + std::to_string(result.skipped_others) + " of other types";
        }
        print_note(err, file, text);
    }
    if (result.records_cut > 0) {
        print_note(err, file,
                   count_of(result.records_cut, "record is", "records are") + " longer than the " +
                       std::to_string(MAX_RECORD_DATA) +
                       " bytes a record holds and kept cut to that; the first is at " +
                       place_text(hex, result.first_cut_place) + ", of " +
                       std::to_string(result.first_cut_length) + " bytes");
    }
    // The order of the tests matters. A record that was kept takes the first branch whatever its
    // length. For a dropped one, a length above 0 means the length had been read and only the
    // bytes were lacking; at 0 the file ended before that, which a hex dump and a CAS file
    // describe differently.
    if (result.ended_in_record) {
        const std::string where = "the record at " + place_text(hex, result.ended_place);
        if (!result.ended_record_dropped) {
            print_note(err, file,
                       "the file ends inside " + where + ": " + std::to_string(result.ended_got) +
                           " of its " + std::to_string(result.ended_length) +
                           " bytes were read, the rest are kept as zeros");
        } else if (result.ended_length > 0) {
            print_note(err, file,
                       "the file ends inside " + where + " before any of its " +
                           std::to_string(result.ended_length) + " bytes: it is left out");
        } else if (hex) {
            print_note(err, file,
                       "the file ends inside " + where + " before its length: it is left out");
        } else {
            print_note(err, file,
                       "the file ends inside the header of the data chunk at " +
                           place_text(hex, result.ended_place) + ": its record is left out");
        }
    }
    if (result.limit != LIMIT_NONE) {
        print_note(err, file,
                   limit_text(result.limit) + ": " +
                       count_of(result.records_not_read, "record", "records") + " from " +
                       place_text(hex, result.limit_place) + " on " +
                       (result.records_not_read == 1 ? "was" : "were") + " not read");
    }
    // Zero stands for a reading that was not stopped.
    if (result.stopped_line > 0) {
        print_note(err, file,
                   "reading stopped at line " + std::to_string(result.stopped_line) +
                       ", where a number was expected: the rest of the file was not read");
    }
}

// What a recording could not give, and how it was decoded.
void print_recording_notes(std::ostream& err, const char* file, const ReadResult& result) {
    const RecordingResult& read = result.recording;
    const char* warning = "warning: cannot read";
    const std::string rate = std::to_string(read.sample_rate);
    // print_read_notes has already printed result.error, so this reason is given only without one,
    // to avoid a second warning for the same file.
    if (read.format_error && !result.error) print_problem(err, warning, file, read.format_error);
    if (read.rate_too_low) {
        // The joined text is a temporary that lives until the call returns, so its c_str() may be
        // passed but not kept.
        print_problem(err, warning, file, ("sample rate " + rate + " Hz is too low").c_str());
    }
    if (read.rate_too_high) {
        print_problem(err, warning, file, ("sample rate " + rate + " Hz is too high").c_str());
    }
    if (read.too_many_channels) {
        print_problem(
            err, warning, file,
            (std::to_string(read.channels) + " channels: only mono and stereo are read").c_str());
    }
    if (read.channel_kept != CHANNEL_MONO) {
        // Also the index into good_records: 0 is left, 1 is right. With the right channel kept and
        // counts of 9 and 12, the note reads "kept the right channel (12 good records, the left
        // one 9)".
        const bool right = read.channel_kept == CHANNEL_RIGHT;
        print_note(err, file,
                   std::string("stereo recording: kept the ") + (right ? "right" : "left") +
                       " channel (" +
                       count_of(read.good_records[right], "good record", "good records") +
                       ", the " + (right ? "left" : "right") + " one " +
                       std::to_string(read.good_records[!right]) + ")");
    }
    // The two limits are separate flags, so both notes can appear for one recording.
    if (read.record_limit) {
        print_note(err, file, limit_text(LIMIT_RECORDS) + ": later records were not kept");
    }
    if (read.data_limit) {
        print_note(err, file, limit_text(LIMIT_DATA) + ": later records were not kept");
    }
    if (read.records_cut > 0) {
        print_note(err, file,
                   count_of(read.records_cut, "record is", "records are") + " longer than the " +
                       std::to_string(MAX_RECORD_DATA) +
                       " bytes a record holds and kept cut to that");
    }
    // An unset size is told apart from one that is merely too large, since only the latter has a
    // stated size worth printing beside the bytes read.
    if (read.data_size == DATA_SIZE_UNSET) {
        print_note(err, file,
                   "its data chunk's size is unset (0xFFFFFFFF: the recording was never closed): "
                   "read to the end of the file, " +
                       std::to_string(read.data_read) + " bytes");
    } else if (read.data_size == DATA_SIZE_PAST_END) {
        print_note(err, file,
                   "its data chunk says " + std::to_string(read.data_said) +
                       " bytes, the file holds " + std::to_string(read.data_read) +
                       ": read to the end of the file");
    }
    if (read.trailing > 0) {
        print_note(err, file,
                   count_of(read.trailing, "byte", "bytes") + " after its data chunk " +
                       (read.trailing == 1 ? "is no chunk and was" : "are no chunk and were") +
                       " not read");
    }
    // The notes below speak of what decoding found. Without this test a recording that was refused
    // would also be reported as holding no record.
    const bool decoded = !result.error && !read.format_error && !read.rate_too_low &&
                         !read.rate_too_high && !read.too_many_channels;
    if (!decoded) return;
    // No return here: the fragments and stretches below can help explain why nothing was found.
    if (read.record_count == 0) {
        print_note(err, file, "no record was found in the recording");
    }
    if (read.fragments > 0) {
        print_note(err, file,
                   read.fragments == 1
                       ? std::string("1 sync with no byte after it was not taken for a record")
                       : std::to_string(read.fragments) +
                             " syncs with no byte after them were not taken for records");
    }
    // stretch_count is the total, while stretches may list fewer. With 12 counted and 10 listed,
    // the text ends in ", and 2 more".
    if (read.stretch_count > 0) {
        std::string text = read.stretch_count == 1 ? "1 stretch of signal was not decoded: "
                                                   : std::to_string(read.stretch_count) +
                                                         " stretches of signal were not decoded: ";
        for (size_t i = 0; i < read.stretches.size(); ++i) {
            if (i > 0) text += ", ";
            text += time_text(read.stretches[i].start) + "-" + time_text(read.stretches[i].end);
        }
        // The comparison also keeps the unsigned subtraction from wrapping.
        if (read.stretch_count > read.stretches.size()) {
            text += ", and " + std::to_string(read.stretch_count - read.stretches.size()) + " more";
        }
        print_note(err, file, text);
    }
}

}  // namespace

void print_read_notes(std::ostream& err, const char* file, const ReadResult& result) {
    // Printed first and without returning, so the notes on whatever was read before the error
    // still follow.
    if (result.error) print_problem(err, "warning: cannot read", file, result.error);
    if (result.format == FORMAT_RECORDING) {
        print_recording_notes(err, file, result);
    } else {
        print_file_notes(err, file, result, result.format == FORMAT_HEX);
    }
}

void print_written_notes(std::ostream& err, const char* file, const TapeImage& output,
                         uint32_t gaps_cut) {
    if (gaps_cut > 0) {
        print_note(err, file,
                   count_of(gaps_cut, "gap was", "gaps were") + " longer than the " +
                       std::to_string(MAX_CAS_GAP) + " ms a CAS file holds: written as " +
                       std::to_string(MAX_CAS_GAP));
    }
    // The kind of output is judged by the file's name alone. A recording carries each record's
    // rate, so it returns before the hex dump's note on lost rates.
    if (is_recording_name(file)) {
        const uint32_t fast = records_above_tape_rates(output);
        if (fast > 0) {
            print_note(err, file,
                       count_of(fast, "record is", "records are") + " above " +
                           std::to_string(MAX_AUDIO_BAUD) +
                           (fast == 1 ? " baud, written at its rate all the same: no tape deck "
                                        "will carry it"
                                      : " baud, written at their rate all the same: no tape deck "
                                        "will carry them"));
        }
        return;
    }
    // A name that is neither a recording's nor a CAS file's is taken for a hex dump from here on.
    if (is_cas_name(file)) return;
    uint32_t other_rates = 0;
    for (const TapeRecord& record : output.records) {
        // An unknown rate is no loss, and neither is the default; only a known rate that differs
        // from it is counted.
        if (record.baud != UNKNOWN_BAUD && record.baud != DEFAULT_BAUD) ++other_rates;
    }
    if (other_rates == 0) return;
    print_note(
        err, file,
        "the hex dump keeps no baud rate: " +
            (other_rates == 1 ? std::string("1 record was at another rate")
                              : std::to_string(other_rates) + " records were at other rates"));
}

void print_merge_notes(std::ostream& err, const char* file, const MergeResult& merge) {
    if (merge.limit == LIMIT_NONE) return;
    print_note(
        err, file,
        limit_text(merge.limit) +
            ": the merge ended there, and what the reads hold after it is not in the output");
}

namespace {

// How the note says where each rule's sum starts; indexed by ChecksumRule.
constexpr const char* RULE_WORDS[] = {
    "from their first byte on",
    "from their second byte on",
};
// This checks the number of rows, not their order, so a new rule's words must go at the rule's own
// index.
static_assert(sizeof RULE_WORDS / sizeof RULE_WORDS[0] == CHECKSUM_RULE_COUNT,
              "a rule without words");

}  // namespace

void print_rule_note(std::ostream& err, const RuleFinding& finding) {
    // The standard rule needs no note, so its row in RULE_WORDS is not printed from here. The
    // message names no file, since the finding covers records by rule, and goes straight to
    // print_message with its own "note: ".
    if (finding.rule == CHECKSUM_STANDARD) return;
    // At least RULE_MIN_RECORDS records: never one.
    print_message(err, "note: " + std::to_string(finding.following) +
                           " records of other lengths carry their checksum " +
                           RULE_WORDS[finding.rule] + "; they were checked that way");
}
