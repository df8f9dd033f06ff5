/*
 * Gives the tests their tapes, scratch files, ways to run the tool and the text it should print.
 * Input is built from the bottom up: bytes are sealed with a checksum, wrapped in chunks and
 * joined into a file, or put straight into a TapeImage. A run goes either through a call inside
 * the test process or through the shell as the real program, and both come back as a status with
 * the two output texts. The expected text of a whole run is put together from the banner and the
 * single reports.
 */
#include "support/test_tapes.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/run.h"
#include "tape/byte_source.h"
#include "tape/hex_file.h"
#include "tape/image_check.h"

std::unique_ptr<TapeImage> new_tape(const char* name) {
    std::unique_ptr<TapeImage> image(new TapeImage);
    // A name longer than the image's field is cut to fit, with its ending zero kept.
    std::snprintf(image->name, sizeof image->name, "%s", name);
    return image;
}

TapeRecord& add_record(TapeImage& image, const Bytes& bytes, uint32_t gap, uint32_t baud) {
    TapeRecord* record = tape_add_record(image, static_cast<uint32_t>(bytes.size()), gap, baud);
    if (!record) std::abort();  // a test that passes a limit must not come here
    std::copy(bytes.begin(), bytes.end(), record->data);
    return *record;
}

// The last byte is overwritten by the checksum, not added after it, so callers leave a place for
// it. A bad checksum has all eight bits flipped and so cannot match by chance.
Bytes sealed_bytes(Bytes bytes, bool good) {
    if (bytes.empty()) return bytes;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        sum += bytes[i];
        // The carry is added back in: 0xFF + 0x02 is 257, which becomes 1 + 1 = 2. The sum thus
        // stays within a byte after each step.
        if (sum > 255) sum = (sum & 255) + 1;
    }
    bytes.back() = static_cast<uint8_t>(good ? sum : sum ^ 0xFF);
    return bytes;
}

Bytes standard_block(uint32_t seed, bool good) {
    Bytes bytes(STD_RECORD_LENGTH);
    bytes[0] = 0x55;
    bytes[1] = 0x55;
    bytes[2] = 0xFC;
    uint32_t state = seed * 2654435761u + 12345u;
    // Stops before the last byte, which sealed_bytes fills. The same seed gives the same block, so
    // tests can build it again to compare.
    for (size_t i = 3; i + 1 < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return sealed_bytes(bytes, good);
}

Bytes record_bytes(const TapeRecord& record) {
    // Returns before the data pointer is used, so an empty record need not have one.
    if (record.length == 0) return {};
    return Bytes(record.data, record.data + record.length);
}

std::vector<Bytes> image_bytes(const TapeImage& image) {
    std::vector<Bytes> bytes;
    for (const TapeRecord& record : image.records)
        bytes.push_back(record_bytes(record));
    return bytes;
}

::testing::AssertionResult image_invariants_hold(const TapeImage& image) {
    const ImageFault fault = image_fault(image);
    // No fault text means the image is sound; otherwise the text and its index go into the test's
    // failure message.
    if (!fault.what) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << fault.what << " (" << fault.index << "); data size " << image.data_size;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tritape-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer
    // and not a constant.
    char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    dir_ = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away rights to the folder, which would keep its files from being
    // removed, so the owner's rights are given back first. Errors go to a code because a
    // destructor must not throw.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

// A file that cannot be opened reads as empty; where that matters, ask file_exists as well.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    // A folder that cannot be opened gives an empty list and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (name.rfind(".tritape-", 0) == 0) found.push_back(name);
    }
    return found;
}

RunResult run_tool(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive the call to run.
    std::vector<const char*> argv{"tritape"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

RunResult run_program(const std::vector<std::string>& args, const std::string& cwd) {
    // Holds the two output files and is removed on return, so both are read into memory before
    // that.
    TempDir capture;
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    // Joined by &&, so the program does not run in the wrong folder when cd fails.
    std::string command = cwd.empty() ? "" : "cd " + quoted(cwd) + " && ";
    command += quoted(TRITAPE_EXE);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    command +=
        " >" + quoted(capture.path("out")) + " 2>" + quoted(capture.path("err")) + " </dev/null";
    const int raw = std::system(command.c_str());
    // A death by signal is told the way a shell tells it, so SIGTERM (15) gives 143 whether the
    // shell reported it or was itself replaced by the program.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    const Bytes out = read_file(capture.path("out"));
    const Bytes err = read_file(capture.path("err"));
    return {status, std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
}

const char* const BANNER_TEXT =
    "TRITAPE v0.2\n"
    "by the TRITAPE developers; three reads in, one good tape out\n"
    "\n";

const char* const USAGE_TEXT =
    "Use: TRITAPE file1.cas file2.cas file3.hex good.cas\n"
    "or\n"
    "Use: TRITAPE file1.cas file2.cas file3.hex good.cas -orgsp\n";

// type must have at least four characters. Length and aux are 16 bits, low byte first: 300 is
// written as 2C 01, and data over 65535 bytes would not match its length field.
Bytes cas_chunk(const char* type, const Bytes& data, uint32_t aux) {
    Bytes bytes(type, type + 4);
    const size_t length = data.size();
    bytes.push_back(static_cast<uint8_t>(length & 255));
    bytes.push_back(static_cast<uint8_t>((length >> 8) & 255));
    bytes.push_back(static_cast<uint8_t>(aux & 255));
    bytes.push_back(static_cast<uint8_t>((aux >> 8) & 255));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

Bytes cas_file_bytes(const std::string& name, uint32_t baud, const std::vector<Bytes>& records,
                     const std::vector<uint32_t>& gaps) {
    Bytes file = cas_chunk("FUJI", Bytes(name.begin(), name.end()));
    // The speed travels in the aux field of a chunk without data: 600 becomes 58 02. It comes
    // once, ahead of the records, and so is the same for them all.
    const Bytes baud_chunk = cas_chunk("baud", {}, baud);
    file.insert(file.end(), baud_chunk.begin(), baud_chunk.end());
    for (size_t i = 0; i < records.size(); ++i) {
        // gaps needs an entry for each record.
        const Bytes data = cas_chunk("data", records[i], gaps[i]);
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

Bytes operator+(Bytes a, const Bytes& b) {
    return a += b;
}

// b must not be a itself, since insert may not take its range from the vector it grows. The sum
// operator works on a copy, so adding a vector to itself is fine there.
Bytes& operator+=(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string hex_pair(uint8_t byte) {
    static const char DIGITS[] = "0123456789abcdef";
    return {DIGITS[byte >> 4], DIGITS[byte & 15]};
}

std::string hex_line(const std::string& gap, const Bytes& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string line = gap + " " + std::to_string(bytes.size()) + " ";
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        line += DIGITS[bytes[i] >> 4];
        line += DIGITS[bytes[i] & 15];
        line += ' ';
        // The last byte is the record's own checksum and stays out of the sum. The line ends with
        // the computed one: 01 02 03 is followed by 03, and a record sealed badly shows two
        // different values.
        if (i + 1 < bytes.size()) {
            sum += bytes[i];
            if (sum > 255) sum = (sum & 255) + 1;
        }
    }
    line += DIGITS[sum >> 4];
    line += DIGITS[sum & 15];
    return line + " ok\r\n";
}

std::string report_text(const std::string& label, const std::string& name, uint32_t count,
                        uint32_t baud, const std::vector<uint32_t>& by_status) {
    // These labels are compared with the program's output byte for byte, so their spelling has to
    // follow what it prints.
    static const char* const LABELS[5] = {
        "(1) Standart Record Sum OK: ", "(2) Standart Record Sum BAD: ",
        "(3) Standart Record - NOT FULL: ", "(4) Unknow Record Sum OK: ",
        "(5) Unknow Record Sum BAD: "};
    std::string text = label + "\nFile name: " + name + "\nNum of Rec: " + std::to_string(count) +
                       "\nBoud: " + std::to_string(baud) + "\n";
    for (size_t s = 0; s < 5; ++s) {
        // A list shorter than five counts as zero for the statuses it leaves out.
        text += LABELS[s] + std::to_string(s < by_status.size() ? by_status[s] : 0) + "\n";
    }
    return text + "\n";
}

// labels and reports need four entries: the three reads and then the merged image. A report's
// record count is the sum of its statuses, so {2, 0, 0, 0, 1} prints 3.
std::string run_text_of(const std::vector<std::string>& labels, const std::string& name,
                        uint32_t baud, const std::vector<std::vector<uint32_t>>& reports,
                        const std::string& log) {
    std::string text = BANNER_TEXT;
    for (size_t r = 0; r < 4; ++r) {
        uint32_t count = 0;
        for (uint32_t n : reports[r])
            count += n;
        text += report_text(labels[r], name, count, baud, reports[r]);
        // The merge log stands between the third read's report and the merged image's.
        if (r == 2) text += log + "\n";
    }
    return text + "Done\n";
}

std::string note(const std::string& file, const std::string& text) {
    return "tritape: note: '" + file + "': " + text + "\n";
}

ReadResult read_hex_exact(TapeImage& image, const std::string& text) {
    // A heap block of exactly the text's size lets a memory checker catch a read one byte too far;
    // the string's own buffer has a zero after the text that would hide it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    std::unique_ptr<ByteSource> source(new ByteSource);
    source_from_memory(*source, exact.get(), text.size());
    return read_hex(image, *source);
}
