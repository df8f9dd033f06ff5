// Whatever the input files hold, a run must end normally, report what it could read, write
// its output and touch no other file. The cases run in-process: thousands of runs as separate
// processes would take minutes under the sanitizers.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_tapes.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

namespace {

// Layout of the example, 317 bytes: FUJI 0..11 (name "TINY" at 8), baud 12..19, then records
// of 132, 132 and 9 bytes whose data start at 28, 168 and 308.
constexpr size_t EXAMPLE_SIZE = 317;
constexpr uint32_t EXAMPLE_BAUD = 1200;

Bytes example_tape() {
    auto tape = new_tape("TINY");
    tape->baud = EXAMPLE_BAUD;
    add_record(*tape, standard_block(1), 20000, EXAMPLE_BAUD);
    add_record(*tape, standard_block(2, false), 250, EXAMPLE_BAUD);
    add_record(*tape, sealed_bytes(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}), 3000, EXAMPLE_BAUD);
    TempDir dir;
    const std::string path = dir.path("example.cas");
    if (write_cas(*tape, path.c_str()) != 0) ADD_FAILURE() << "cannot write the example";
    return read_file(path);
}

// The start of the report on one input, as the reading rules give it.
std::string report_head(const std::string& label, const std::string& name, uint32_t count,
                        uint32_t baud) {
    return label + "\nFile name: " + name + "\nNum of Rec: " + std::to_string(count) +
           "\nBoud: " + std::to_string(baud) + "\n";
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What is left to compare of a file: its size and up to 64 KiB of its start (a folder or a
// missing file gives nothing).
Bytes snapshot(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return {};
    const uint64_t size = std::filesystem::file_size(path);
    Bytes bytes(8 + (size < 65536 ? size : 65536));
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(size >> 8 * i);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file || std::fread(bytes.data() + 8, 1, bytes.size() - 8, file) != bytes.size() - 8) {
        ADD_FAILURE() << "cannot read " << path;
    }
    if (file) std::fclose(file);
    return bytes;
}

bool only_notes_on(const std::string& err, const std::string& file, const std::string& output) {
    const std::string head = "tritape: note: '" + file + "': ";
    // The closing note on the output: the example's damaged block, which the other two reads
    // hold alike, is named when the first read gives no third copy to repair it with.
    const std::string closing = "tritape: note: '" + output + "': ";
    for (size_t at = 0; at < err.size();) {
        const size_t end = err.find('\n', at);
        if (end == std::string::npos || (err.compare(at, head.size(), head) != 0 &&
                                         err.compare(at, closing.size(), closing) != 0)) {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// A folder with the example as the second and third input, a file the run must leave alone,
// and room for a first input of each case.
struct Workspace {
    TempDir dir;
    Bytes example = example_tape();
    std::string first = dir.path("first.cas");
    std::string second = dir.path("second.cas");
    std::string third = dir.path("third.cas");
    std::string output = dir.path("out.cas");
    std::string bystander = dir.path("bystander.cas");

    Workspace() {
        write_file(second, example);
        write_file(third, example);
        write_file(bystander, example);
    }

    // Runs with first as the first input; checks what every run must do, whatever it read:
    // standard error holds the expected text, then at most notes on the first input and the
    // closing note.
    RunResult run_checked(const std::string& first_input, const std::string& expected_err = "") {
        std::remove(output.c_str());
        const Bytes before = snapshot(first_input);
        const RunResult result = run_tool({first_input, second, third, output});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err.substr(0, expected_err.size()), expected_err);
        EXPECT_TRUE(only_notes_on(result.err.substr(expected_err.size()), first_input, output))
            << result.err;
        EXPECT_TRUE(ends_with(result.out, "\nDone\n")) << result.out;
        EXPECT_TRUE(file_exists(output));
        EXPECT_EQ(snapshot(first_input), before);
        EXPECT_EQ(read_file(second), example);
        EXPECT_EQ(read_file(third), example);
        EXPECT_EQ(read_file(bystander), example);
        return result;
    }

    // The first input read on its own.
    void expect_reads_within_limits(const std::string& path) {
        auto image = new_tape();
        read_cas(*image, path.c_str());
        EXPECT_TRUE(image_invariants_hold(*image));
    }
};

TEST(BadInput, EveryPrefixOfTheExample) {
    Workspace work;
    ASSERT_EQ(work.example.size(), EXAMPLE_SIZE);
    const std::string name = "TINY";
    for (size_t size = 0; size <= EXAMPLE_SIZE; ++size) {
        SCOPED_TRACE(testing::Message() << "first " << size << " bytes");
        write_file(work.first, Bytes(work.example.begin(), work.example.begin() + size));
        const RunResult result = work.run_checked(work.first);
        // A record counts once its header and a first data byte are there; the baud once its
        // header is whole; the name holds what was there of it.
        const uint32_t count = (size > 28) + (size > 168) + (size > 308);
        const std::string shown = size < 8 ? "" : name.substr(0, size - 8);
        const uint32_t baud = size >= 20 ? EXAMPLE_BAUD : 600;
        EXPECT_NE(result.out.find(report_head(work.first, shown, count, baud)), std::string::npos)
            << result.out;
        work.expect_reads_within_limits(work.first);
    }
}

TEST(BadInput, EveryByteOfTheExampleChanged) {
    Workspace work;
    for (size_t at = 0; at < work.example.size(); ++at) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " xor " << int(flip));
            Bytes bytes = work.example;
            bytes[at] ^= flip;
            write_file(work.first, bytes);
            work.run_checked(work.first);
            work.expect_reads_within_limits(work.first);
        }
    }
}

// Random files of three kinds: plain noise, noise after a valid start, and runs of chunks
// with random types, lengths and contents, the kind most likely to reach deep.
TEST(BadInput, RandomBytes) {
    Workspace work;
    std::mt19937 random(20261222);
    const Bytes start(work.example.begin(), work.example.begin() + 20);
    const char types[] = {'F', 'b', 'd', 'd', 'd', 'f', 'x', '\0'};
    for (int row = 0; row < 300; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        Bytes bytes;
        if (row % 3 != 0) bytes = start;
        if (row % 3 != 2) {
            const size_t size = random() % 3000;
            for (size_t i = 0; i < size; ++i)
                bytes.push_back(static_cast<uint8_t>(random()));
        } else {
            const int chunks = 1 + static_cast<int>(random() % 30);
            for (int c = 0; c < chunks; ++c) {
                const uint32_t length = random() % 4 == 0 ? random() % 65536 : random() % 300;
                const uint32_t declared = random() % 8 == 0 ? length + 1 + random() % 9 : length;
                bytes.insert(bytes.end(),
                             {static_cast<uint8_t>(types[random() % sizeof types]), 'a', 't', 'a',
                              static_cast<uint8_t>(declared), static_cast<uint8_t>(declared >> 8),
                              static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
                for (uint32_t i = 0; i < length; ++i) {
                    bytes.push_back(static_cast<uint8_t>(random()));
                }
            }
        }
        write_file(work.first, bytes);
        work.run_checked(work.first);
        work.expect_reads_within_limits(work.first);
    }
}

// Reading through the file's fixed buffer must give what reading the same bytes from memory
// gives, wherever a refill falls: inside a header, a record or a skipped chunk. Names of 0 to
// 139 bytes move the 140-byte chunks past the buffer's edge at every offset.
TEST(BadInput, ChunksAcrossTheBufferEdge) {
    TempDir dir;
    const std::string path = dir.path("long.cas");
    const Bytes record = standard_block(7);
    const Bytes odd_chunk = {'f', 's', 'k', ' ', 4, 0, 0, 0, 1, 2, 3, 4};
    for (size_t name_length = 0; name_length < 140; ++name_length) {
        SCOPED_TRACE(testing::Message() << "name of " << name_length << " bytes");
        Bytes bytes = {'F', 'U', 'J', 'I', static_cast<uint8_t>(name_length), 0, 0, 0};
        bytes.insert(bytes.end(), name_length, 'N');
        bytes.insert(bytes.end(), {'b', 'a', 'u', 'd', 0, 0, 0xB0, 0x04});
        for (int i = 0; i < 500; ++i) {
            // A chunk to pass over near the edge too.
            if (i == 467) bytes.insert(bytes.end(), odd_chunk.begin(), odd_chunk.end());
            bytes.insert(bytes.end(), {'d', 'a', 't', 'a', 132, 0, static_cast<uint8_t>(i), 0});
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        write_file(path, bytes);
        auto from_file = new_tape();
        EXPECT_EQ(read_cas(*from_file, path.c_str()).error, 0);
        auto from_memory = new_tape();
        std::unique_ptr<ByteSource> source(new ByteSource);
        source_from_memory(*source, bytes.data(), bytes.size());
        read_cas(*from_memory, *source);

        EXPECT_TRUE(image_invariants_hold(*from_file));
        EXPECT_EQ(tape_count(*from_file), 500u);
        EXPECT_EQ(from_file->baud, 1200u);
        EXPECT_EQ(std::string(from_file->name), std::string(name_length, 'N'));
        for (uint32_t i = 0; i < tape_count(*from_file); ++i) {
            ASSERT_EQ(record_bytes(from_file->records[i]), record) << "record " << i;
            ASSERT_EQ(from_file->records[i].gap, i & 255) << "record " << i;
        }
        EXPECT_EQ(std::memcmp(from_file->name, from_memory->name, sizeof from_file->name), 0);
        ASSERT_EQ(tape_count(*from_memory), tape_count(*from_file));
        EXPECT_EQ(from_memory->baud, from_file->baud);
        for (uint32_t i = 0; i < tape_count(*from_file); ++i) {
            const TapeRecord& a = from_file->records[i];
            const TapeRecord& b = from_memory->records[i];
            ASSERT_TRUE(a.gap == b.gap && a.status == b.status && a.baud == b.baud &&
                        records_equal(a, b))
                << "record " << i;
        }
    }
}

// A gibibyte of zero chunks after a valid start: read through to the end in the fixed buffer.
TEST(BadInput, OneGibibyteSparseFile) {
    Workspace work;
    const std::string huge = work.dir.path("huge.cas");
    write_file(huge, work.example);
    ASSERT_EQ(truncate(huge.c_str(), 1 << 30), 0);
    const RunResult result = work.run_checked(huge);
    EXPECT_NE(result.out.find(report_head(huge, "TINY", 3, EXAMPLE_BAUD)), std::string::npos)
        << result.out;
    EXPECT_EQ(std::filesystem::file_size(huge), 1u << 30);
}

// Inputs that are not readable files: each gets a warning, reads as nothing, and the run goes on.
TEST(BadInput, InputsThatCannotBeRead) {
    struct Row {
        const char* what;
        const char* name;  // in the folder
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"a folder", "folder.cas", "Is a directory"},
        {"a missing file", "missing.cas", "No such file or directory"},
        {"inside a file", "bystander.cas/x.cas", "Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Workspace work;
        std::filesystem::create_directory(work.dir.path("folder.cas"));
        const std::string input = work.dir.path(row.name);
        const RunResult result = work.run_checked(
            input, "tritape: warning: cannot read '" + input + "': " + row.reason + "\n");
        EXPECT_NE(result.out.find(report_head(input, "", 0, 600)), std::string::npos) << result.out;
        EXPECT_TRUE(std::filesystem::is_directory(work.dir.path("folder.cas")));
    }
}

TEST(BadInput, EmptyFileIsNoProblem) {
    Workspace work;
    write_file(work.first, Bytes{});
    const RunResult result = work.run_checked(work.first);
    EXPECT_NE(result.out.find(report_head(work.first, "", 0, 600)), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "tritape: note: '" + work.output +
                              "': 1 damaged record was not written: record at 1/1 in reads 2/3 "
                              "(132, 132 bytes)\n");
}

}  // namespace
