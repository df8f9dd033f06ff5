// The progress line of a long decode, for a user at a terminal: after a second, one line on
// standard error with the file, how much of it is decoded and where in the recording that is,
// rewritten in place as decoding goes on and cleared when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

constexpr double PROGRESS_AFTER_SECONDS = 1.0;  // a shorter decode shows nothing
constexpr double PROGRESS_EVERY_SECONDS = 0.2;  // the line is drawn no more often than this

struct ProgressLine {
    std::ostream* err;
    std::string file;
    double (*clock)();  // seconds, never going back
    double started;
    double drawn;  // when the line was last drawn, or below 0 before it is first
    size_t width;  // of the line drawn last
};

// Seconds of the system's monotonic clock.
double monotonic_seconds();

void progress_start(ProgressLine& line, std::ostream& err, const char* file,
                    double (*clock)() = monotonic_seconds);

// The decoder's report (an AudioProgress callback; context is the ProgressLine): done of
// total frames (total 0 when unknown) at rate frames a second.
void progress_report(void* context, uint64_t done, uint64_t total, uint32_t rate);

// Clears the line, if one was drawn.
void progress_end(ProgressLine& line);

// The line's text: "tritape: decoding 'FILE': 45%, 2:13.0 of 4:56.1".
std::string progress_text(const std::string& file, uint64_t done, uint64_t total, uint32_t rate);

// Whether err writes to standard error and standard error is a terminal.
bool is_terminal_stream(const std::ostream& err);
