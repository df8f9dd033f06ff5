/*
 * Draws a status line over itself by starting each redraw with a carriage return. progress_start
 * must come first, as progress_report measures its delays from the start time and last draw kept
 * in the ProgressLine; progress_end blanks as many columns as the last draw covered.
 */
#include "app/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace {

std::string time_of(uint64_t frames, uint32_t rate) {
    // Rounded to the nearest tenth before it is split, so that 59.96 seconds carries over to
    // "1:00.0". A rate of 0 gives "0:00.0" instead of a division by zero.
    const uint64_t tenths = rate ? (frames * 10 + rate / 2) / rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths % 600 / 10),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

}  // namespace

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

std::string progress_text(const std::string& file, uint64_t done, uint64_t total, uint32_t rate) {
    std::string text = "tritape: decoding '" + file + "': ";
    if (total > 0) {
        // A count past the total is shown as 100%, not more.
        const uint64_t shown = done < total ? done : total;
        text += std::to_string(shown * 100 / total) + "%, " + time_of(shown, rate) + " of " +
                time_of(total, rate);
    } else {
        text += time_of(done, rate);
    }
    return text;
}

void progress_start(ProgressLine& line, std::ostream& err, const char* file, double (*clock)()) {
    line.err = &err;
    line.file = file;
    line.clock = clock;
    line.started = clock();
    line.drawn = -1;
    line.width = 0;
}

void progress_report(void* context, uint64_t done, uint64_t total, uint32_t rate) {
    ProgressLine& line = *static_cast<ProgressLine*>(context);
    const double now = line.clock();
    if (now - line.started < PROGRESS_AFTER_SECONDS) return;
    if (line.drawn >= 0 && now - line.drawn < PROGRESS_EVERY_SECONDS) return;
    line.drawn = now;
    const std::string text = progress_text(line.file, done, total, rate);
    // Spaces over what a longer line before left.
    const size_t pad = line.width > text.size() ? line.width - text.size() : 0;
    *line.err << '\r' << text << std::string(pad, ' ') << std::flush;
    // The padding counts too: 47 characters over a line of 50 leave the width at 50.
    line.width = text.size() + pad;
}

void progress_end(ProgressLine& line) {
    if (line.drawn < 0) return;
    *line.err << '\r' << std::string(line.width, ' ') << '\r' << std::flush;
    line.drawn = -1;
    line.width = 0;
}

bool is_terminal_stream(const std::ostream& err) {
    // The buffers are compared first, so a string stream is no terminal even when standard error
    // is one.
    return err.rdbuf() == std::cerr.rdbuf() && isatty(STDERR_FILENO) == 1;
}
