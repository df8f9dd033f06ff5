// Small helpers shared by the tests: images, records, files and in-process runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tape/read_result.h"
#include "tape/tape.h"

using Bytes = std::vector<uint8_t>;

// A fresh image with this description.
std::unique_ptr<TapeImage> new_tape(const char* name = "");

// Appends a record holding these bytes; returns it (until the next record is added).
TapeRecord& add_record(TapeImage& image, const Bytes& bytes, uint32_t gap = 250,
                       uint32_t baud = DEFAULT_BAUD);

// A 132-byte standard block (55 55 fc, 128 bytes from seed, checksum). With good false the
// checksum byte is wrong.
Bytes standard_block(uint32_t seed, bool good = true);

// Bytes of any length whose last byte is the checksum of the others (good) or not.
Bytes sealed_bytes(Bytes bytes, bool good = true);

Bytes record_bytes(const TapeRecord& record);
// Every record's bytes, in order.
std::vector<Bytes> image_bytes(const TapeImage& image);

// Invariants every image must keep, whatever was read into it.
::testing::AssertionResult image_invariants_hold(const TapeImage& image);

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

// Names of temporary files the writer left in a folder.
std::vector<std::string> temporaries_in(const std::string& folder);

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// The tool's run, in-process, with the program name put in front of args.
RunResult run_tool(const std::vector<std::string>& args);

// The built program as a separate process, in folder cwd when one is given; args are passed
// without a shell's word splitting.
RunResult run_program(const std::vector<std::string>& args, const std::string& cwd = "");

// One CAS chunk: four type letters, 16-bit data length and auxiliary value, then the data.
Bytes cas_chunk(const char* type, const Bytes& data, uint32_t aux = 0);

// A whole CAS file as the writer makes it: description, baud, one data chunk per record.
Bytes cas_file_bytes(const std::string& name, uint32_t baud, const std::vector<Bytes>& records,
                     const std::vector<uint32_t>& gaps);

Bytes operator+(Bytes a, const Bytes& b);
Bytes& operator+=(Bytes& a, const Bytes& b);

// The two lowercase hexadecimal digits of a byte.
std::string hex_pair(uint8_t byte);

// A hex dump read into the image from a buffer of exactly the text's size (a string's NUL
// after its end would hide a read past it).
ReadResult read_hex_exact(TapeImage& image, const std::string& text);

// A hex dump record line: gap text, length, the bytes, the checksum of all but the last, " ok".
std::string hex_line(const std::string& gap, const Bytes& bytes);

// The report printed for one image: label, description, counts of statuses 1 to 5.
std::string report_text(const std::string& label, const std::string& name, uint32_t count,
                        uint32_t baud, const std::vector<uint32_t>& by_status);

// Standard output of a run on three reads: the banner, the reports of the reads and then of
// the output (labels[3]), all of one description and baud, each its counts of statuses 1 to 5
// (the record count their sum), the log after the third, "Done".
std::string run_text_of(const std::vector<std::string>& labels, const std::string& name,
                        uint32_t baud, const std::vector<std::vector<uint32_t>>& reports,
                        const std::string& log);

// A note on standard error about a file.
std::string note(const std::string& file, const std::string& text);

extern const char* const BANNER_TEXT;
extern const char* const USAGE_TEXT;
