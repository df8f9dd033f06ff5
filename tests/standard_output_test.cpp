// Standard output's pace: line by line to a terminal, a pipe or a socket, in blocks to a file or
// a device; whatever the pace the same bytes, before anything standard error says, and whole
// lines on a signal that ends the run.
#include "app/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include "app/merge_log.h"
#include "app/output_file.h"
#include "app/text_put.h"
#include "support/test_tapes.h"

namespace {

std::string file_text(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(StandardOutput, ThePaceFollowsWhatReadsIt) {
    TempDir dir;
    const int file = open(dir.path("out").c_str(), O_WRONLY | O_CREAT, 0600);
    const int null = open("/dev/null", O_WRONLY);
    int ends[2], sockets[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    struct Row {
        const char* what;
        int fd;
        OutputPace pace;
    };
    // clang-format off
    const Row rows[] = {
        {"a regular file",       file,     OUTPUT_BLOCKS},
        {"a device",             null,     OUTPUT_BLOCKS},
        {"a pipe",               ends[1],  OUTPUT_LINES},
        {"a socket",             sockets[0], OUTPUT_LINES},
        {"a terminal",           terminal, OUTPUT_LINES},
        {"what cannot be told",  -1,       OUTPUT_LINES},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.fd == terminal && terminal < 0) continue;  // no terminals here
        EXPECT_EQ(output_pace(row.fd), row.pace);
    }
    for (int fd : {file, null, ends[0], ends[1], sockets[0], sockets[1], terminal})
        if (fd >= 0) close(fd);
}

// In blocks a flush of the stream only marks a line's end; the bytes go when the buffer is
// full or when told to, and then all of them.
TEST(StandardOutput, BlocksAreSentWhenFullOrWhenToldToLinesAtEveryFlush) {
    for (OutputPace pace : {OUTPUT_BLOCKS, OUTPUT_LINES}) {
        SCOPED_TRACE(pace == OUTPUT_BLOCKS ? "blocks" : "lines");
        TempDir dir;
        const std::string path = dir.path("out");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        {
            FdOutputBuffer buffer(fd, pace);
            std::ostream out(&buffer);
            out << "one" << std::endl;
            out << "two" << std::endl;
            EXPECT_EQ(file_text(path), pace == OUTPUT_LINES ? "one\ntwo\n" : "");
            send_output(out);
            EXPECT_EQ(file_text(path), "one\ntwo\n");
            const std::string line(99, 'x');
            for (size_t n = 0; n * 100 < OUTPUT_BUFFER_SIZE; ++n)
                out << line << '\n';
            // Full: what it held went, and no more than that (no flush among these lines).
            EXPECT_EQ(read_file(path).size(), 8 + OUTPUT_BUFFER_SIZE);
            out << "last" << std::endl;
            EXPECT_EQ(output_error(out), 0);
            EXPECT_EQ(file_text(path).substr(read_file(path).size() - 5), "last\n");
        }
        close(fd);
    }
}

// Standard error tied to a stream over an OutputSender: what standard output holds goes
// first, so a file that takes both reads as if every line had gone out at once.
TEST(StandardOutput, StandardErrorComesAfterWhatStandardOutputHolds) {
    TempDir dir;
    const std::string path = dir.path("both");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    {
        FdOutputBuffer out_buffer(fd, OUTPUT_BLOCKS);
        std::ostream out(&out_buffer);
        OutputSender sender(out_buffer);
        std::ostream send_first(&sender);
        FdOutputBuffer err_buffer(fd, OUTPUT_LINES);
        std::ostream err(&err_buffer);
        err.tie(&send_first);
        out << "report" << std::endl;
        err << "note" << std::endl;
        out << "Done" << std::endl;
        EXPECT_EQ(output_error(out), 0);
    }
    close(fd);
    EXPECT_EQ(file_text(path), "report\nnote\nDone\n");
}

// Killed while standard output holds lines in blocks: the signal's handler sends the whole
// lines, never the one half written; in lines everything whole was out already.
TEST(StandardOutput, ASignalThatEndsTheRunSendsTheWholeLinesHeld) {
    for (OutputPace pace : {OUTPUT_BLOCKS, OUTPUT_LINES}) {
        SCOPED_TRACE(pace == OUTPUT_BLOCKS ? "blocks" : "lines");
        TempDir dir;
        const std::string path = dir.path("out");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
            FdOutputBuffer buffer(fd, pace);
            buffer.watch_for_signals();
            clean_up_on_signals();
            std::ostream out(&buffer);
            out << "TRITAPE v0.2" << std::endl;
            MergeDecision sync{};
            sync.kind = DECISION_SYNC;
            sync.position[2] = 7;
            MergeLog log = merge_log_to(out);
            log_decision(log, sync);
            out << "Record:1 Sta";  // half a line
            raise(SIGTERM);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(file_text(path), "TRITAPE v0.2\nSynchronize 0 0 7\n");
    }
}

// The log written straight into standard output's buffer says what it says through a stream.
TEST(StandardOutput, TheLogStraightIntoTheBufferIsTheLogThroughAStream) {
    std::vector<MergeDecision> decisions;
    for (uint32_t k = 0; k <= WORD_READ; ++k) {
        MergeDecision d{};
        d.kind = DECISION_RECORD;
        d.word = static_cast<MergeWord>(k);
        d.slot = k * 977u;
        d.status[0] = static_cast<RecordStatus>(k % 6);
        d.status[1] = REC_UNK_BAD;
        d.status[2] = REC_NONE;
        decisions.push_back(d);
    }
    MergeDecision sync{};
    sync.kind = DECISION_SYNC;
    sync.position[0] = 4294967295u;
    sync.position[1] = 65536;
    sync.position[2] = 0;
    decisions.push_back(sync);
    std::ostringstream through_stream;
    for (const MergeDecision& d : decisions)
        log_decision(through_stream, d);
    for (OutputPace pace : {OUTPUT_BLOCKS, OUTPUT_LINES}) {
        TempDir dir;
        const std::string path = dir.path("log");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        {
            FdOutputBuffer buffer(fd, pace);
            std::ostream out(&buffer);
            MergeLog log = merge_log_to(out);
            ASSERT_EQ(log.direct, &buffer);
            for (const MergeDecision& d : decisions)
                log_decision(log, d);
            // Line by line, each line is out as soon as it is logged.
            if (pace == OUTPUT_LINES) {
                EXPECT_EQ(file_text(path), through_stream.str());
            }
        }
        close(fd);
        EXPECT_EQ(file_text(path), through_stream.str());
    }
    EXPECT_NE(through_stream.str().find("Synchronize 4294967295 65536 0\n"), std::string::npos);
}

TEST(TextPut, NumbersOfEveryLength) {
    // clang-format off
    const uint32_t rows[] = {
        0, 7, 9, 10, 42, 99, 100, 505, 999, 1000, 2048, 9999, 10000, 65535, 99999, 100000,
        999999, 1000000, 9999999, 10000000, 99999999, 100000000, 999999999, 1000000000,
        4294967295u,
    };
    // clang-format on
    for (uint32_t value : rows) {
        char text[16];
        std::memset(text, '#', sizeof text);
        char* end = put_number(text, value);
        EXPECT_EQ(std::string(text, end), std::to_string(value));
        EXPECT_EQ(*end, '#');  // nothing written past the digits
    }
}

// The program with standard output and standard error in one file: a note said while the
// merged image's report is held in blocks comes after it, as it did line by line.
TEST(StandardOutput, OneFileForBothReadsInTheOrderTheLinesWereWritten) {
    TempDir dir;
    const std::string r1 = dir.path("r1.cas"), r2 = dir.path("r2.cas"), r3 = dir.path("r3.cas");
    const std::string out = dir.path("out.cas"), both = dir.path("both");
    write_file(r1, cas_file_bytes("ODD", 600, {sealed_bytes(Bytes(10, 1), false)}, {250}));
    write_file(r2, cas_file_bytes("ODD", 600, {sealed_bytes(Bytes(11, 2), false)}, {250}));
    write_file(r3, cas_file_bytes("ODD", 600, {sealed_bytes(Bytes(12, 3), false)}, {250}));
    const std::string command = std::string("'") + TRITAPE_EXE + "' '" + r1 + "' '" + r2 + "' '" +
                                r3 + "' '" + out + "' >'" + both + "' 2>&1 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint32_t> bad = {0, 0, 0, 0, 1};
    EXPECT_EQ(file_text(both), BANNER_TEXT + report_text(r1, "ODD", 1, 600, bad) +
                                   report_text(r2, "ODD", 1, 600, bad) +
                                   report_text(r3, "ODD", 1, 600, bad) +
                                   "Record:0 Status:555 Out:imposible\n\n" +
                                   report_text(out, "ODD", 1, 600, bad) + "tritape: note: '" + out +
                                   "': 1 of 1 records need checking: 0 (imposible)\nDone\n");
}

}  // namespace
