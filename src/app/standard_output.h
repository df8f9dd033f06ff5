// Standard output as the program writes it: straight to its descriptor. A terminal or a pipe
// (a front end reading the log as it comes) gets it a line at a time, as the stream is flushed.
// A regular file or a device gets it in blocks of up to 64 KiB: a flush of the stream only marks
// the end of a whole line, and what is held is sent when the buffer is full, when send_output
// says so (the run does before it reads and before it writes its output), before anything is
// written to standard error (through an OutputSender that standard error is tied to), at the
// end, and, whole lines only, on a signal that ends the run. The bytes are the same either way.
//
// A reader that has gone away (`| head`) does not stop the run: what is left is dropped and the
// run goes on. Any other failure (a full disk) is kept, so that the run can say so at the end.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>

enum OutputPace : unsigned char {
    OUTPUT_LINES,   // every flush sends
    OUTPUT_BLOCKS,  // sent when full or told to
};

// Lines for a terminal, a pipe, a socket or what cannot be told; blocks for a regular file and
// for a device that is no terminal (/dev/null, a disk).
OutputPace output_pace(int fd);

constexpr size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

struct FdOutputBuffer : std::streambuf {
    explicit FdOutputBuffer(int fd, OutputPace pace = OUTPUT_LINES);
    ~FdOutputBuffer() override;
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

    // Where the next n bytes (at most OUTPUT_BUFFER_SIZE) go, sending what is held first when
    // they would not fit; the caller writes them and ends the line with end_line.
    char* line_room(size_t n) {
        if (static_cast<size_t>(epptr() - pptr()) < n) send();
        return pptr();
    }
    // The bytes up to end (from line_room on) are a whole line: sent, or held as one.
    void end_line(char* end) {
        pbump(static_cast<int>(end - pptr()));
        line_ended();
    }

    // Sends what is held, whatever the pace; false once a write has failed.
    bool send();

    // Whole lines held in blocks are sent by send_pending_output, for this buffer only.
    void watch_for_signals();

    const int fd;
    const OutputPace pace;
    bool closed = false;  // the reader went away: everything is dropped
    int error = 0;        // errno of the first other failure

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void line_ended();
    char buffer_[OUTPUT_BUFFER_SIZE];
};

// A stream buffer whose flush sends another's: standard error is tied to a stream over one, so
// that what standard output holds goes out before anything standard error says.
struct OutputSender : std::streambuf {
    explicit OutputSender(FdOutputBuffer& target_buffer) : target(target_buffer) {}
    FdOutputBuffer& target;

protected:
    int sync() override { return target.send() ? 0 : -1; }
};

// Sends what the stream holds now: for a stream over an FdOutputBuffer, whatever its pace;
// any other stream is flushed.
void send_output(std::ostream& out);

// For a signal handler that ends the run: writes the whole lines the watched buffer holds, with
// write(2) alone; nothing when no buffer is watched or it sends line by line.
void send_pending_output();

// Sends what the stream holds; 0, or the errno of its first failure (EIO when it does not say).
// A stream without a buffer drops everything, as its caller chose, and never fails.
int output_error(std::ostream& out);
