// The progress line of a long decode: nothing in the first second, then one line rewritten in
// place no more often than every 0.2 s, cleared at the end.
#include "app/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Time in seconds for the progress code, set by hand so that no test has to sleep. It is shared by
// the tests, so each one that starts a line sets it first.
double fake_now = 0;

double fake_clock() {
    return fake_now;
}

// Percentages are cut, not rounded: 3725.1 s of 3726 s is 99.97% and prints as 99%. A position
// past the end is held at the total, so 500000 of 441000 prints as 100%. With a total of 0 the
// length is unknown, and the percentage and the "of" part are left out.
TEST(Progress, TheLineSaysTheFileThePercentageAndWhereItIs) {
    // clang-format off
    const struct {
        uint64_t done, total;
        uint32_t rate;
        std::string text;
    } rows[] = {
        {0, 441000, 44100, "tritape: decoding 'take.wav': 0%, 0:00.0 of 0:10.0"},
        {220500, 441000, 44100, "tritape: decoding 'take.wav': 50%, 0:05.0 of 0:10.0"},
        {441000, 441000, 44100, "tritape: decoding 'take.wav': 100%, 0:10.0 of 0:10.0"},
        {500000, 441000, 44100, "tritape: decoding 'take.wav': 100%, 0:10.0 of 0:10.0"},
        {44100 * 3725 + 4410, 44100 * 3726, 44100, "tritape: decoding 'take.wav': 99%, 62:05.1 of 62:06.0"},
        {96000 * 61, 0, 96000, "tritape: decoding 'take.wav': 1:01.0"},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(progress_text("take.wav", row.done, row.total, row.rate), row.text);
    }
}

TEST(Progress, ShownAfterASecondRewrittenInPlaceAndCleared) {
    std::ostringstream err;
    ProgressLine line;
    fake_now = 100;
    progress_start(line, err, "t.wav", fake_clock);
    // The line starts at 100. The report at 100.5 is too early; at 101.0 exactly one second has
    // passed and 88200 of 441000 prints 20%. The report at 101.1 comes 0.1 s after that and is
    // dropped; 101.3 prints 90%.
    const struct {
        double at;
        uint64_t done;
    } steps[] = {{100.5, 44100}, {101.0, 88200}, {101.1, 99225}, {101.3, 441000 * 9 / 10}};
    for (const auto& step : steps) {
        fake_now = step.at;
        progress_report(&line, step.done, 441000, 44100);
    }
    progress_end(line);
    const std::string first = "tritape: decoding 't.wav': 20%, 0:02.0 of 0:10.0";
    const std::string second = "tritape: decoding 't.wav': 90%, 0:09.0 of 0:10.0";
    EXPECT_EQ(err.str(),
              "\r" + first + "\r" + second + "\r" + std::string(second.size(), ' ') + "\r");
}

TEST(Progress, ADecodeOfUnderASecondShowsNothing) {
    std::ostringstream err;
    ProgressLine line;
    fake_now = 5;
    progress_start(line, err, "t.wav", fake_clock);
    for (int i = 0; i < 10; ++i) {
        // The last report comes at 5.81, still inside the first second.
        fake_now = 5 + 0.09 * i;
        progress_report(&line, 4410 * i, 44100, 44100);
    }
    progress_end(line);
    // Ending a line that was never shown must not write the clearing blanks either.
    EXPECT_EQ(err.str(), "");
}

// A shorter line after a longer one covers what the longer left.
TEST(Progress, AShorterLineCoversALongerOne) {
    std::ostringstream err;
    ProgressLine line;
    fake_now = 0;
    progress_start(line, err, "t.wav", fake_clock);
    fake_now = 2;
    progress_report(&line, 44100 * 600, 0, 44100);  // "10:00.0"
    fake_now = 3;
    progress_report(&line, 44100 * 61, 0, 44100);  // "1:01.0", a character shorter
    // The space at the end covers the last digit of the longer text.
    EXPECT_EQ(err.str(),
              "\rtritape: decoding 't.wav': 10:00.0\rtritape: decoding 't.wav': 1:01.0 ");
}

TEST(Progress, AStreamThatIsNotStandardErrorIsNoTerminal) {
    std::ostringstream err;
    EXPECT_FALSE(is_terminal_stream(err));
}

}  // namespace
