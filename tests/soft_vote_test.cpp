// The soft vote: what the recordings heard of each bit, added up where the byte vote fails, and
// the soft values the images keep for it.
#include "analysis/soft_vote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/classify.h"
#include "analysis/merge.h"
#include "analysis/merge_outcome.h"
#include "support/test_tapes.h"
#include "tape/soft_values.h"

namespace {

constexpr uint32_t RATE = 44100;

// ---- The code -------------------------------------------------------------------------------

TEST(SoftValues, TheCodeIsLogarithmicFromAFullScaleTone) {
    const double step = std::pow(10.0, -SOFT_STEP_DB / 10);
    struct Row {
        const char* what;
        double value;
        int8_t code;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a full-scale mark", SOFT_TOP, 127},
        {"louder still", 4 * SOFT_TOP, 127},
        {"a full-scale space", -SOFT_TOP, -127},
        {"one step under", SOFT_TOP * step, 126},
        {"ten steps under, a space", -SOFT_TOP * std::pow(step, 10), -117},
        {"126 steps under: the last code", SOFT_TOP * std::pow(step, 126), 1},
        {"half a step further still rounds to it", SOFT_TOP * std::pow(step, 126.45), 1},
        {"beyond that: nothing", SOFT_TOP * std::pow(step, 126.55), 0},
        {"nothing heard", 0, 0},
        {"not a number", std::nan(""), 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(soft_code(row.value), row.code);
    }
    EXPECT_EQ(soft_value(0), 0);
    EXPECT_DOUBLE_EQ(soft_value(127), SOFT_TOP);
    EXPECT_DOUBLE_EQ(soft_value(-126), -SOFT_TOP * step);
    // Every code comes back as itself.
    for (int c = -127; c <= 127; ++c)
        EXPECT_EQ(soft_code(soft_value(static_cast<int8_t>(c))), c);
}

TEST(SoftValues, KeptInTheOrderOfTheirRecordsUnderTheLimit) {
    SoftValues soft;
    const std::vector<int8_t> sixteen(16, 5);
    EXPECT_TRUE(soft_add(soft, 2, sixteen.data(), sixteen.size()));
    EXPECT_FALSE(soft_add(soft, 2, sixteen.data(), sixteen.size()));  // the same record again
    EXPECT_FALSE(soft_add(soft, 1, sixteen.data(), sixteen.size()));  // an earlier one
    EXPECT_TRUE(soft_add(soft, 5, sixteen.data(), 8));
    EXPECT_NE(soft_find(soft, 2, 2), nullptr);
    EXPECT_EQ(soft_find(soft, 2, 3), nullptr);  // values of another length
    EXPECT_EQ(soft_find(soft, 3, 2), nullptr);
    EXPECT_EQ(soft_find(soft, 5, 1), soft.values.data() + 16);
    soft_drop_from(soft, 4);
    EXPECT_EQ(soft_find(soft, 5, 1), nullptr);
    EXPECT_EQ(soft.values.size(), 16u);
    // Up to the limit and not one value past it.
    const std::vector<int8_t> rest(MAX_SOFT_VALUES - 16, 1);
    EXPECT_FALSE(soft_add(soft, 6, rest.data(), rest.size() + 1));
    EXPECT_EQ(soft.values.size(), 16u);
    EXPECT_TRUE(soft_add(soft, 6, rest.data(), rest.size()));
    EXPECT_EQ(soft.values.size(), MAX_SOFT_VALUES);
    EXPECT_FALSE(soft_add(soft, 7, rest.data(), 1));
}

TEST(SoftValues, AnImageDroppingARecordDropsItsValues) {
    auto image = new_tape();
    add_record(*image, standard_block(1));
    add_record(*image, standard_block(2, false));
    const std::vector<int8_t> values(STD_RECORD_LENGTH * SOFT_BITS_PER_BYTE, 9);
    ASSERT_TRUE(soft_add(image->soft, 1, values.data(), values.size()));
    tape_drop_last(*image);
    EXPECT_TRUE(image->soft.values.empty());
    EXPECT_TRUE(image->soft.entries.empty());
}

// ---- The vote itself ------------------------------------------------------------------------

// A look at bits whose values are given as shares of the look's level.
struct LookBits {
    std::vector<int8_t> codes;
    SoftLook look;
};

LookBits look_of(const std::vector<double>& shares, double level, double spread) {
    LookBits bits{{}, {nullptr, level, spread}};
    for (const double share : shares)
        bits.codes.push_back(soft_code(share * level));
    bits.look.values = bits.codes.data();
    return bits;
}

// What the vote makes of one byte whose bits all have these looks' values: the byte, or -1
// when it refuses.
int vote_of(const std::vector<LookBits>& bits) {
    SoftLook looks[MAX_SOFT_LOOKS];
    for (size_t r = 0; r < bits.size(); ++r)
        looks[r] = bits[r].look;
    uint8_t byte = 0;
    return soft_vote(looks, static_cast<int>(bits.size()), 1, &byte) ? byte : -1;
}

std::vector<double> every_bit(double share) {
    return std::vector<double>(SOFT_BITS_PER_BYTE, share);
}

TEST(SoftVote, TheSumOfWhatEachRecordingHeardDecides) {
    // Spreads small enough that only a sum of 0 is within the floor.
    const double tiny = 1e-9;
    struct Row {
        const char* what;
        std::vector<std::vector<double>> shares;  // a look's bits, as shares of its level
        std::vector<double> levels;
        int byte;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"three clear ones", {every_bit(1), every_bit(1), every_bit(1)}, {0.1, 0.1, 0.1}, 0xFF},
        {"three clear zeros", {every_bit(-1), every_bit(-1), every_bit(-1)}, {0.1, 0.1, 0.1}, 0x00},
        {"one clear one outweighs two faint zeros (bit 0)",
         {{1, -1, -1, -1, -1, -1, -1, -1}, {-0.2, -1, -1, -1, -1, -1, -1, -1}, {-0.2, -1, -1, -1, -1, -1, -1, -1}},
         {0.1, 0.1, 0.1}, 0x01},
        {"least significant bit first", {{1, 1, -1, -1, -1, -1, -1, 1}, {1, 1, -1, -1, -1, -1, -1, 1}, {1, 1, -1, -1, -1, -1, -1, 1}},
         {0.1, 0.1, 0.1}, 0x83},
        // Each read's values are shares of its own level: the loud read's half-heard zero does
        // not outvote two quiet reads' clearer ones.
        {"a loud read does not outvote two quiet ones",
         {every_bit(-0.5), every_bit(0.4), every_bit(0.4)}, {0.2, 0.002, 0.002}, 0xFF},
        {"nor a quiet one two loud ones",
         {every_bit(0.5), every_bit(-0.4), every_bit(-0.4)}, {0.002, 0.2, 0.2}, 0x00},
        {"two looks", {every_bit(0.3), every_bit(-0.2)}, {0.1, 0.2}, 0xFF},
        {"a bit no recording heard at all is not decided",
         {{1, 1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 1}}, {0.1, 0.1, 0.1}, -1},
        {"nor one heard both ways alike",
         {{1, 1, 1, 1, 1, 1, 1, 0.5}, {1, 1, 1, 1, 1, 1, 1, -0.5}, {1, 1, 1, 1, 1, 1, 1, 0}}, {0.1, 0.1, 0.1}, -1},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<LookBits> bits;
        for (size_t r = 0; r < row.shares.size(); ++r)
            bits.push_back(look_of(row.shares[r], row.levels[r], tiny * row.levels[r]));
        EXPECT_EQ(vote_of(bits), row.byte);
    }
}

// A copy framed off its bits hears them clearly the wrong way and can outweigh two faint right
// ones. Of three looks, where the other two heard one byte and it another by two bits or more, it
// is out of step there and the other two decide, each bit beyond their own floor; so too at a
// byte beside one where it is out of step, when it differs from each of the other two there.
// Looks of spread 0.1: the floor of three is 0.35, of two 0.28.
TEST(SoftVote, ACopyOutOfStepIsNotHeardWhereItIs) {
    struct Row {
        const char* what;
        std::vector<std::vector<double>> shares;  // two bytes a look, as shares of its level
        int first;                                // the vote's first byte, or -1 refused
    };
    const std::vector<double> right = {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
    // clang-format off
    const std::vector<Row> rows = {
        {"wrong in three bits, outweighing the sum", {{-1, -1, -1, 1, 1, 1, 1, 1}, right, right}, 0xFF},
        {"wrong in two bits", {{-1, -1, 1, 1, 1, 1, 1, 1}, right, right}, 0xFF},
        {"wrong in one bit: that is noise, and the sum decides", {{-1, 1, 1, 1, 1, 1, 1, 1}, right, right}, 0xFE},
        {"the two agreeing too faintly for their floor", {{-1, -1, -1, 1, 1, 1, 1, 1}, {0.1, 0.1, 0.1, 1, 1, 1, 1, 1}, {0.1, 0.1, 0.1, 1, 1, 1, 1, 1}}, -1},
        {"the other two differing, and no byte beside it out of step: the sum decides", {{-1, -1, -1, 1, 1, 1, 1, 1}, right, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, -0.05}}, 0xF8},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<LookBits> bits;
        // The second byte: all three clear and alike.
        for (const std::vector<double>& first : row.shares) {
            std::vector<double> two = first;
            two.insert(two.end(), SOFT_BITS_PER_BYTE, 1.0);
            bits.push_back(look_of(two, 0.1, 0.1 * 0.1));
        }
        const SoftLook looks[3] = {bits[0].look, bits[1].look, bits[2].look};
        uint8_t out[2] = {0, 0};
        const bool voted = soft_vote(looks, 3, 2, out);
        EXPECT_EQ(voted ? out[0] : -1, row.first);
    }
    // Beside a byte it is out of step at, a look differing from each of the other two by two bits
    // or more is out of step too, though they differ from each other there: their sum decides.
    const std::vector<double> slipped = {-1, -1, -1, 1, 1, 1, 1, 1};
    std::vector<double> a = slipped, b = right, c = right;
    a.insert(a.end(), slipped.begin(), slipped.end());
    b.insert(b.end(), {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, -0.05});
    c.insert(c.end(), {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.6});
    std::vector<LookBits> stretch;
    for (const std::vector<double>* shares : {&a, &b, &c})
        stretch.push_back(look_of(*shares, 0.1, 0.01));
    const SoftLook looks[3] = {stretch[0].look, stretch[1].look, stretch[2].look};
    uint8_t out[2] = {0, 0};
    ASSERT_TRUE(soft_vote(looks, 3, 2, out));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);  // the sum of the three: 0xF8
}

// The bytes' bits as shares of a look's level: a clear one or zero each.
std::vector<double> clear_bits(const std::vector<uint8_t>& bytes) {
    std::vector<double> shares;
    for (const uint8_t byte : bytes) {
        for (uint32_t bit = 0; bit < SOFT_BITS_PER_BYTE; ++bit)
            shares.push_back((byte >> bit & 1) ? 1 : -1);
    }
    return shares;
}

// A copy of another length lines up with the other two from the start until its frame leaves
// theirs: the first byte two bits or more from each of theirs, less the byte before it, where a
// slip has often begun though it turned no more than a bit. Its tail lines up with theirs from
// the end back in the same way, its bytes counted from its own end, but only with bytes of its
// own from where its start left their frame.
TEST(SoftVote, ACopyOfAnotherLengthSpeaksForTheBytesItLinesUpWith) {
    const std::vector<uint8_t> pair = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    struct Row {
        const char* what;
        std::vector<uint8_t> other;    // the pair's second look, where it differs from the first
        std::vector<uint8_t> partial;  // the copy of another length
        uint32_t covered, tail_from;
        int32_t tail_shift;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"lined up throughout", pair, pair, 6, EVERY_BYTE, 0},
        {"two bits off both at byte 4", pair, {0x10, 0x20, 0x30, 0x40, 0x53, 0x60}, 3, EVERY_BYTE, 0},
        {"one bit off at byte 4: noise", pair, {0x10, 0x20, 0x30, 0x40, 0x51, 0x60}, 6, EVERY_BYTE, 0},
        {"two bits off one of the two, which differ there", {0x10, 0x20, 0x30, 0x40, 0x53, 0x60}, {0x10, 0x20, 0x30, 0x40, 0x53, 0x60}, 6, EVERY_BYTE, 0},
        {"two bits off both at byte 1", pair, {0x10, 0x23, 0x30, 0x40, 0x50, 0x60}, 0, EVERY_BYTE, 0},
        {"two bits off both at byte 0", pair, {0x13, 0x20, 0x30, 0x40, 0x50, 0x60}, 0, EVERY_BYTE, 0},
        {"a byte gained at 2", pair, {0x10, 0x20, 0x33, 0x30, 0x40, 0x50, 0x60}, 1, 3, 1},
        {"a byte lost at 2", pair, {0x10, 0x20, 0x40, 0x50, 0x60}, 1, 4, -1},
        {"a byte gained, the tail leaving their frame at byte 3", pair, {0x10, 0x20, 0x33, 0x30, 0x4F, 0x50, 0x60}, 1, 5, 1},
        {"a byte gained, the tail leaving their frame at byte 4", pair, {0x10, 0x20, 0x33, 0x30, 0x40, 0x5F, 0x60}, 1, EVERY_BYTE, 0},
        {"cut short", pair, {0x10, 0x20, 0x30, 0x40}, 4, EVERY_BYTE, 0},
        {"cut short after a slip", pair, {0x10, 0x20, 0x33, 0x40, 0x0F}, 1, EVERY_BYTE, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LookBits a = look_of(clear_bits(pair), 0.1, 0.01);
        const LookBits b = look_of(clear_bits(row.other), 0.1, 0.01);
        const LookBits c = look_of(clear_bits(row.partial), 0.1, 0.01);
        SoftLook looks[3] = {a.look, b.look, c.look};
        line_up_copy(looks, 2, 6, static_cast<uint32_t>(row.partial.size()));
        EXPECT_EQ(looks[2].covered_bytes, row.covered);
        EXPECT_EQ(looks[2].tail_from, row.tail_from);
        EXPECT_EQ(looks[2].tail_shift, row.tail_shift);
    }
}

// Past the bytes a look covers the other two decide, beyond their own floor; a vote of two with
// one of them past its bytes is no vote. Looks of spread 0.1: the floor of three is 0.35, of two
// 0.28.
TEST(SoftVote, PastTheBytesALookCoversTheOtherTwoDecide) {
    struct Row {
        const char* what;
        double pair_share;  // each of the two's bits of the second byte
        int count;
        uint32_t covered;  // the third's bytes
        int second;        // the vote's second byte, or -1 refused
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"the two decide past it", 0.3, 3, 1, 0xFF},
        {"but not within their floor", 0.1, 3, 1, -1},
        {"covering both bytes, it is heard in both", 0.3, 3, 2, 0xFE},
        {"of two looks, one past its bytes leaves no vote", 0.3, 2, 1, -1},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> pair = every_bit(1);
        pair.insert(pair.end(), SOFT_BITS_PER_BYTE, row.pair_share);
        // The third heard bit 0 of the second byte clearly the wrong way (one bit: not out of
        // step).
        std::vector<double> third = every_bit(1);
        third.insert(third.end(), {-1, 1, 1, 1, 1, 1, 1, 1});
        const LookBits a = look_of(pair, 0.1, 0.01), b = look_of(pair, 0.1, 0.01);
        const LookBits c = look_of(third, 0.1, 0.01);
        SoftLook looks[3] = {a.look, c.look, b.look};
        looks[1].covered_bytes = row.covered;
        uint8_t out[2] = {0, 0};
        const bool voted = soft_vote(looks, row.count, 2, out);
        EXPECT_EQ(voted ? out[1] : -1, row.second);
        if (voted) {
            EXPECT_EQ(out[0], 0xFF);
        }
    }
}

TEST(SoftVote, WithoutNoiseOnlyABitNoRecordingHeardIsRefused) {
    // No noise measured: the floor is 0, and a sum of 0 is not beyond it.
    EXPECT_EQ(vote_of({look_of(every_bit(1e-3), 0.1, 0), look_of(every_bit(0), 0.1, 0)}), 0xFF);
    EXPECT_EQ(vote_of({look_of({1, 1, 1, 1, 1, 1, 0, 1}, 0.1, 0),
                       look_of({1, 1, 1, 1, 1, 1, 0, 1}, 0.1, 0)}),
              -1);
}

TEST(SoftVote, TheFloorIsTwiceTheSpreadOfTheSumOfNoise) {
    // Three looks of spread s (of their level) give a sum of noise spread s sqrt(3); each bit's
    // sum is 3 x share, so the floor of two spreads stands at share = 2 s / sqrt(3). The
    // shares' codes are within 10% of them.
    const double s = 0.1;
    const double at_floor = 2 * s * std::sqrt(3.0) / 3;
    struct Row {
        double of_floor;
        int byte;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {1.25, 0xFF},
        {0.8, -1},
        {-1.25, 0x00},
        {-0.8, -1},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.of_floor);
        std::vector<LookBits> bits;
        for (const double level : {0.2, 0.02, 0.002})
            bits.push_back(look_of(every_bit(row.of_floor * at_floor), level, s * level));
        EXPECT_EQ(vote_of(bits), row.byte);
    }
    // The floor of looks of different spreads: their shares' spreads add as noises do.
    const std::vector<LookBits> mixed = {look_of(every_bit(1), 0.2, 0.2 * 0.3),
                                         look_of(every_bit(1), 0.02, 0.02 * 0.4)};
    const SoftLook looks[2] = {mixed[0].look, mixed[1].look};
    EXPECT_DOUBLE_EQ(soft_floor(looks, 2), 2 * 0.5);
}

TEST(SoftVote, ALookIsARecordingsRecordWithSoftValues) {
    auto image = new_tape();
    add_record(*image, standard_block(1));
    add_record(*image, Bytes{0x55, 0x55, 0x10}, 250, 1200);
    add_record(*image, Bytes{0x55, 0x55, 0x11}, 250, UNKNOWN_BAUD);
    const std::vector<int8_t> values(3 * SOFT_BITS_PER_BYTE, 7);
    ASSERT_TRUE(soft_add(image->soft, 1, values.data(), values.size()));
    ASSERT_TRUE(soft_add(image->soft, 2, values.data(), values.size()));
    SoftLook look{};
    // A CAS or hex read has no level: no look at all.
    EXPECT_FALSE(soft_look_at(*image, 1, look));
    image->soft.level = 0.05;
    image->soft.noise = 1e-4;
    image->soft.rate = RATE;
    EXPECT_FALSE(soft_look_at(*image, 0, look));  // an intact record carries none
    EXPECT_FALSE(soft_look_at(*image, 3, look));  // past the end
    ASSERT_TRUE(soft_look_at(*image, 1, look));
    EXPECT_EQ(look.values, image->soft.values.data());
    EXPECT_EQ(look.level, 0.05);
    // The noise over a bit of 44100 / 1200 samples, as the difference of two detectors.
    EXPECT_DOUBLE_EQ(look.spread, std::sqrt(2.0) * 1e-4 * 1200 / RATE);
    ASSERT_TRUE(soft_look_at(*image, 2, look));  // a rate not measured is the usual one
    EXPECT_DOUBLE_EQ(look.spread, std::sqrt(2.0) * 1e-4 * DEFAULT_BAUD / RATE);
    image->soft.rate = 0;
    EXPECT_FALSE(soft_look_at(*image, 1, look));
}

// ---- In the merge ---------------------------------------------------------------------------

// A decoded copy: its bytes, and its bits' values as shares of the recording's level (clear
// where not given otherwise).
struct Copy {
    Bytes bytes;
    std::vector<std::pair<uint32_t, double>> bits;  // bit (byte * 8 + k) and its share
    bool soft = true;
    double level = 0.05;
    uint16_t framing_errors = 0;
};

// The noise's spread over a bit, of the level: the floor is then about a twelfth of a clear
// bit, and the codes' steps (a tenth) stay clear of it.
constexpr double SPREAD = 0.1;

std::unique_ptr<TapeImage> decoded_read(const std::vector<Copy>& copies) {
    auto image = new_tape();
    image->soft.level = copies.front().level;
    image->soft.noise = SPREAD * image->soft.level * RATE / (std::sqrt(2.0) * DEFAULT_BAUD);
    image->soft.rate = RATE;
    for (size_t i = 0; i < copies.size(); ++i) {
        const Copy& copy = copies[i];
        add_record(*image, copy.bytes).framing_errors = copy.framing_errors;
        if (!copy.soft) continue;
        std::vector<int8_t> values;
        for (size_t b = 0; b < copy.bytes.size() * SOFT_BITS_PER_BYTE; ++b) {
            const bool one = (copy.bytes[b / 8] >> (b % 8) & 1) != 0;
            double share = one ? 1 : -1;
            for (const auto& bit : copy.bits) {
                if (bit.first == b) share = bit.second;
            }
            values.push_back(soft_code(share * copy.level));
        }
        EXPECT_TRUE(soft_add(image->soft, static_cast<uint32_t>(i), values.data(), values.size()));
    }
    classify_records(*image);
    return image;
}

struct SoftMerged {
    std::unique_ptr<TapeImage> out;
    std::vector<MergeDecision> decisions;
    std::vector<std::vector<uint32_t>> lost;
};

SoftMerged merge_copies(const TapeImage& a, const TapeImage& b, const TapeImage& c,
                        bool soft_vote = true, OutputBytes bytes = OUTPUT_COPIES) {
    SoftMerged merged{new_tape(), {}, {}};
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    work->soft_vote = soft_vote;
    merge_tapes(
        a, b, c, *merged.out, *work,
        [&merged](const MergeDecision& d) {
            if (d.kind != DECISION_RECORD) return;
            merged.decisions.push_back(d);
            merged.lost.push_back(d.lost_bytes ? *d.lost_bytes : std::vector<uint32_t>{});
        },
        CHECKSUM_STANDARD, bytes);
    return merged;
}

Bytes with_byte(Bytes bytes, uint32_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Byte 40 of block 7 read three ways, each wrong bit heard faintly the wrong way.
struct ThreeWays {
    Bytes original = standard_block(7);
    uint8_t right = original[40];
    Copy a{with_byte(original, 40, right ^ 0x01), {{40 * 8 + 0, 0}}};
    Copy b{with_byte(original, 40, right ^ 0x02), {{40 * 8 + 1, 0}}};
    Copy c{with_byte(original, 40, right ^ 0x04), {{40 * 8 + 2, 0}}};
    ThreeWays() {
        // The faint wrong ones: a fifth of a clear bit.
        for (Copy* copy : {&a, &b, &c}) {
            const uint32_t bit = copy->bits[0].first;
            const bool one = (copy->bytes[40] >> (bit % 8) & 1) != 0;
            copy->bits[0].second = one ? 0.2 : -0.2;
        }
    }
};

TEST(SoftVoteMerge, WhereTheByteVoteLosesAByteTheSoftVoteRebuildsTheRecord) {
    const ThreeWays t;
    // Another block after it, which all three hold intact.
    const Copy next{standard_block(8), {}, false};
    const auto read_a = decoded_read({t.a, next}), read_b = decoded_read({t.b, next}),
               read_c = decoded_read({t.c, next});
    const SoftMerged soft = merge_copies(*read_a, *read_b, *read_c);
    ASSERT_EQ(soft.decisions.size(), 2u);
    const MergeDecision& d = soft.decisions[0];
    EXPECT_EQ(d.merge_case, CASE_REPAIR);
    EXPECT_EQ(d.word, WORD_REPAIR);
    EXPECT_TRUE(d.soft);
    EXPECT_FALSE(d.checksum_fails);
    EXPECT_FALSE(d.framing);
    EXPECT_TRUE(soft.lost[0].empty());
    EXPECT_EQ(record_bytes(soft.out->records[0]), t.original);
    EXPECT_EQ(soft.out->records[0].framing_errors, 0u);
    EXPECT_FALSE(soft.decisions[1].soft);
    // Without the soft vote the byte is lost, as before.
    const SoftMerged bytes_only = merge_copies(*read_a, *read_b, *read_c, false);
    EXPECT_EQ(bytes_only.decisions[0].word, WORD_LOST);
    EXPECT_FALSE(bytes_only.decisions[0].soft);
    EXPECT_EQ(bytes_only.lost[0], std::vector<uint32_t>{40});
}

TEST(SoftVoteMerge, AByteVoteFailingItsChecksumIsVotedAgainBitByBit) {
    // Two reads wrong the same way at byte 50 (faintly), the third right and clear: the byte
    // vote takes the two, whose checksum fails; the bits' sum takes the clear one.
    const Bytes original = standard_block(3);
    const uint8_t wrong = original[50] ^ 0x10;
    const double faint = (wrong & 0x10) ? 0.2 : -0.2;
    const Copy a{with_byte(original, 50, wrong), {{50 * 8 + 4, faint}}};
    const Copy b{with_byte(original, 50, wrong), {{50 * 8 + 4, faint}}};
    const Copy c{with_byte(original, 10, original[10] ^ 0x80), {{10 * 8 + 7, 0}}};
    Copy c_faint = c;
    c_faint.bits[0].second = (c.bytes[10] & 0x80) ? 0.2 : -0.2;
    const auto read_a = decoded_read({a}), read_b = decoded_read({b}),
               read_c = decoded_read({c_faint});
    const SoftMerged merged = merge_copies(*read_a, *read_b, *read_c);
    ASSERT_EQ(merged.decisions.size(), 1u);
    EXPECT_EQ(merged.decisions[0].word, WORD_REPAIR);
    EXPECT_TRUE(merged.decisions[0].soft);
    EXPECT_FALSE(merged.decisions[0].checksum_fails);
    EXPECT_EQ(record_bytes(merged.out->records[0]), original);
    const SoftMerged bytes_only = merge_copies(*read_a, *read_b, *read_c, false);
    EXPECT_TRUE(bytes_only.decisions[0].checksum_fails);
}

TEST(SoftVoteMerge, TheByteVoteStandsWhereTheSoftVoteCannotDecide) {
    struct Row {
        const char* what;
        void (*change)(ThreeWays&);
    };
    // clang-format off
    const std::vector<Row> rows = {
        // Every copy hears bit 3 of byte 60 the wrong way: the sum is sure, the checksum fails.
        {"the sum fails its checksum", [](ThreeWays& w) {
             for (Copy* copy : {&w.a, &w.b, &w.c}) {
                 copy->bytes[60] ^= 0x08;
                 copy->bits.push_back({60 * 8 + 3, (copy->bytes[60] & 0x08) ? 1.0 : -1.0});
             }
         }},
        // Byte 40's bit 0: heard the wrong way by one read as strongly as the right way by
        // the others together.
        {"a bit within the floor", [](ThreeWays& w) {
             w.a.bits[0].second = (w.a.bytes[40] & 1) ? 1.0 : -1.0;
             w.b.bits.push_back({40 * 8, (w.b.bytes[40] & 1) ? 0.5 : -0.5});
             w.c.bits.push_back({40 * 8, (w.c.bytes[40] & 1) ? 0.5 : -0.5});
         }},
        {"a read without soft values", [](ThreeWays& w) { w.b.soft = false; }},
        {"a read whose recording has no level", [](ThreeWays& w) { w.c.level = 0; }},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ThreeWays w;
        row.change(w);
        const auto read_a = decoded_read({w.a}), read_b = decoded_read({w.b}),
                   read_c = decoded_read({w.c});
        const SoftMerged merged = merge_copies(*read_a, *read_b, *read_c);
        ASSERT_EQ(merged.decisions.size(), 1u);
        EXPECT_EQ(merged.decisions[0].word, WORD_LOST);
        EXPECT_FALSE(merged.decisions[0].soft);
        EXPECT_EQ(merged.lost[0], std::vector<uint32_t>{40});
        const SoftMerged bytes_only = merge_copies(*read_a, *read_b, *read_c, false);
        EXPECT_EQ(record_bytes(merged.out->records[0]), record_bytes(bytes_only.out->records[0]));
    }
}

// A 147-byte record, as a copier writes them, with its checksum: status 4 intact, 5 damaged.
Bytes copier_record(uint32_t seed) {
    Bytes bytes = {0x55, 0x55};
    for (uint32_t k = 2; k < 146; ++k)
        bytes.push_back(static_cast<uint8_t>(seed * 77 + k * 13 + (k * k >> 3)));
    return sealed_bytes(bytes);
}

TEST(SoftVoteMerge, TwoCopiesOfOneLengthWhereTheThirdSlipped) {
    // A record read twice with byte 70 wrong in each (faintly, a bit of its own), and once with
    // a byte gained: case 9, which the two copies' soft vote turns into a repair.
    const Bytes original = copier_record(5);
    const uint8_t right = original[70];
    Copy a{with_byte(original, 70, right ^ 0x20), {{70 * 8 + 5, 0}}};
    Copy b{with_byte(original, 70, right ^ 0x40), {{70 * 8 + 6, 0}}};
    a.bits[0].second = (a.bytes[70] & 0x20) ? 0.2 : -0.2;
    b.bits[0].second = (b.bytes[70] & 0x40) ? 0.2 : -0.2;
    Bytes longer = original;
    longer.insert(longer.begin() + 90, 0x33);
    const Copy slipped{longer, {}};
    const Copy next{copier_record(6), {}, false};
    struct Row {
        const char* what;
        std::vector<const Copy*> order;  // the reads' copies of block 5
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"the third slipped", {&a, &b, &slipped}},
        {"the first slipped", {&slipped, &a, &b}},
        {"the second slipped", {&a, &slipped, &b}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto read_a = decoded_read({*row.order[0], next});
        const auto read_b = decoded_read({*row.order[1], next});
        const auto read_c = decoded_read({*row.order[2], next});
        const Bytes before[3] = {record_bytes(read_a->records[0]), record_bytes(read_b->records[0]),
                                 record_bytes(read_c->records[0])};
        // The output shares the reads' bytes where it can: the vote's record has its own.
        const SoftMerged merged =
            merge_copies(*read_a, *read_b, *read_c, true, OUTPUT_SHARES_READS);
        ASSERT_EQ(merged.decisions.size(), 2u);
        const MergeDecision& d = merged.decisions[0];
        EXPECT_EQ(d.merge_case, CASE_IMPOSSIBLE);
        EXPECT_EQ(d.word, WORD_REPAIR);
        EXPECT_TRUE(d.soft);
        EXPECT_FALSE(d.framing);
        EXPECT_FALSE(d.checksum_fails);
        const TapeRecord& written = merged.out->records[0];
        EXPECT_EQ(record_bytes(written), original);
        EXPECT_EQ(written.framing_errors, 0u);
        for (const TapeImage* read : {read_a.get(), read_b.get(), read_c.get()})
            EXPECT_NE(written.data, read->records[0].data);
        EXPECT_EQ(record_bytes(read_a->records[0]), before[0]);
        EXPECT_EQ(record_bytes(read_b->records[0]), before[1]);
        EXPECT_EQ(record_bytes(read_c->records[0]), before[2]);
        // Without the soft vote, case 9 takes the first read's copy.
        const SoftMerged bytes_only = merge_copies(*read_a, *read_b, *read_c, false);
        EXPECT_EQ(bytes_only.decisions[0].word, WORD_IMPOSSIBLE);
        EXPECT_EQ(record_bytes(bytes_only.out->records[0]), record_bytes(read_a->records[0]));
    }
}

TEST(SoftVoteMerge, CaseNineStandsWhereThePairCannotVote) {
    const Bytes original = copier_record(5);
    Copy a{with_byte(original, 70, original[70] ^ 0x20), {{70 * 8 + 5, 0}}};
    Copy b{with_byte(original, 70, original[70] ^ 0x40), {{70 * 8 + 6, 0}}};
    a.bits[0].second = (a.bytes[70] & 0x20) ? 0.2 : -0.2;
    b.bits[0].second = (b.bytes[70] & 0x40) ? 0.2 : -0.2;
    Bytes longer = original, shorter = original;
    longer.insert(longer.begin() + 90, 0x33);
    shorter.erase(shorter.begin() + 90);
    Copy b_without = b;
    b_without.soft = false;
    Copy b_faint = b;
    b_faint.bits.push_back({3 * 8, 0});  // a bit nobody heard: the pair cannot decide it
    Copy a_faint = a;
    a_faint.bits.push_back({3 * 8, 0});
    // Past byte 60, where a shorter copy was cut, it is not heard.
    Copy b_faint_late = b, a_faint_late = a;
    b_faint_late.bits.push_back({100 * 8, 0});
    a_faint_late.bits.push_back({100 * 8, 0});
    struct Row {
        const char* what;
        std::vector<Copy> copies;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"three lengths", {a, Copy{longer, {}}, Copy{shorter, {}}}},
        {"one of the two without soft values", {a, b_without, Copy{longer, {}}}},
        {"a bit none of the three heard", {a_faint, b_faint, Copy{longer, {{3 * 8, 0}}}}},
        {"a bit the two cannot decide, past where the third lines up", {a_faint_late, b_faint_late, Copy{Bytes(original.begin(), original.begin() + 60), {}}}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto read_a = decoded_read({row.copies[0]});
        const auto read_b = decoded_read({row.copies[1]});
        const auto read_c = decoded_read({row.copies[2]});
        const SoftMerged merged = merge_copies(*read_a, *read_b, *read_c);
        ASSERT_EQ(merged.decisions.size(), 1u);
        EXPECT_EQ(merged.decisions[0].merge_case, CASE_IMPOSSIBLE);
        EXPECT_EQ(merged.decisions[0].word, WORD_IMPOSSIBLE);
        EXPECT_FALSE(merged.decisions[0].soft);
        EXPECT_EQ(record_bytes(merged.out->records[0]), record_bytes(read_a->records[0]));
    }
}

// A copy of bytes with one bit flipped, heard faintly (a fifth of a clear bit) the wrong way.
Copy faint_wrong(const Bytes& bytes, uint32_t byte, uint32_t bit) {
    Copy copy{with_byte(bytes, byte, static_cast<uint8_t>(bytes[byte] ^ 1u << bit)), {}};
    const bool one = (copy.bytes[byte] >> bit & 1) != 0;
    copy.bits.push_back({byte * 8 + bit, one ? 0.2 : -0.2});
    return copy;
}

// The pair's vote where a bit of byte 70 is under their floor: one heard it a little the wrong
// way (a twentieth of a clear bit), the other right at three tenths, a sum of a quarter against
// their floor of 0.28. A third copy of another length, heard where it lines up with them from the
// start or from the end, decides it when it lies there.
TEST(SoftVoteMerge, ACopyOfAnotherLengthIsHeardWhereItLinesUp) {
    const Bytes original = copier_record(5);
    const bool one = (original[70] & 0x20) != 0;
    Copy a{with_byte(original, 70, original[70] ^ 0x20), {{70 * 8 + 5, one ? -0.05 : 0.05}}};
    Copy b = faint_wrong(original, 20, 2);
    b.bits.push_back({70 * 8 + 5, one ? 0.3 : -0.3});
    const auto changed = [&original](int at, int by) {
        Bytes bytes = original;
        if (by > 0) bytes.insert(bytes.begin() + at, 0x33);
        if (by < 0) bytes.erase(bytes.begin() + at);
        return bytes;
    };
    struct Row {
        const char* what;
        Bytes third;
        bool rebuilt;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"cut short after it", Bytes(original.begin(), original.begin() + 120), true},
        {"a byte gained after it", changed(90, 1), true},
        {"a byte lost after it", changed(90, -1), true},
        {"a byte gained before it: its tail lines up from the end", changed(60, 1), true},
        {"a byte lost before it", changed(60, -1), true},
        {"a byte gained just after it, where its frame left theirs", changed(71, 1), false},
        {"cut short before it", Bytes(original.begin(), original.begin() + 60), false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto read_a = decoded_read({a}), read_b = decoded_read({b});
        const auto read_c = decoded_read({Copy{row.third, {}}});
        const SoftMerged merged = merge_copies(*read_a, *read_b, *read_c);
        ASSERT_EQ(merged.decisions.size(), 1u);
        EXPECT_EQ(merged.decisions[0].merge_case, CASE_IMPOSSIBLE);
        EXPECT_EQ(merged.decisions[0].soft, row.rebuilt);
        EXPECT_EQ(merged.decisions[0].word, row.rebuilt ? WORD_REPAIR : WORD_IMPOSSIBLE);
        EXPECT_EQ(record_bytes(merged.out->records[0]),
                  row.rebuilt ? original : record_bytes(read_a->records[0]));
    }
}

// ---- Records left out, rebuilt --------------------------------------------------------------

// Blocks 1 to 4. Each read holds them intact, but where a row says otherwise: a block missing
// (the pass did not decode it), or a damaged copy of it.
struct LostBlocks {
    std::vector<Bytes> blocks = {standard_block(1), standard_block(2), standard_block(3),
                                 standard_block(4)};
    std::vector<std::vector<Copy>> reads{3};
    LostBlocks() {
        for (std::vector<Copy>& read : reads) {
            for (const Bytes& block : blocks)
                read.push_back(Copy{block, {}, false});
        }
    }
};

struct MergedWithNotes {
    std::unique_ptr<TapeImage> out;
    std::vector<MergeDecision> decisions;
    NotWritten not_written;
};

MergedWithNotes merge_with_notes(const std::vector<std::vector<Copy>>& copies, bool soft_vote) {
    std::unique_ptr<TapeImage> reads[3];
    for (int r = 0; r < 3; ++r)
        reads[r] = decoded_read(copies[r]);
    MergedWithNotes merged{new_tape(), {}, {}};
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    work->soft_vote = soft_vote;
    const MergeResult result = merge_tapes(
        *reads[0], *reads[1], *reads[2], *merged.out, *work,
        [&merged](const MergeDecision& d) {
            if (d.kind == DECISION_RECORD) merged.decisions.push_back(d);
        },
        CHECKSUM_STANDARD);
    MergeOutcome outcome = result.outcome;
    const TapeImage* const images[3] = {reads[0].get(), reads[1].get(), reads[2].get()};
    find_not_written(outcome, images, *work, *merged.out);
    merged.not_written = outcome.not_written;
    return merged;
}

TEST(SoftRebuild, ARecordOnePassLostIsRebuiltFromTheOthersDamagedCopies) {
    struct Row {
        const char* what;
        uint32_t lost;  // the block the third pass lost; the first two hold it damaged
        void (*damage)(LostBlocks&, uint32_t lost);
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a bit of its own wrong in each", 1, [](LostBlocks& t, uint32_t k) {
             t.reads[0][k] = faint_wrong(t.blocks[k], 30, 0);
             t.reads[1][k] = faint_wrong(t.blocks[k], 60, 3);
         }},
        {"both right, framing failed", 1, [](LostBlocks& t, uint32_t k) {
             for (int r = 0; r < 2; ++r) t.reads[r][k] = Copy{t.blocks[k], {}, true, 0.05, 1};
         }},
        {"the first block", 0, [](LostBlocks& t, uint32_t k) {
             t.reads[0][k] = faint_wrong(t.blocks[k], 30, 0);
             t.reads[1][k] = faint_wrong(t.blocks[k], 60, 3);
         }},
        {"the last block", 3, [](LostBlocks& t, uint32_t k) {
             t.reads[0][k] = faint_wrong(t.blocks[k], 30, 0);
             t.reads[1][k] = faint_wrong(t.blocks[k], 60, 3);
         }},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LostBlocks t;
        row.damage(t, row.lost);
        t.reads[2].erase(t.reads[2].begin() + row.lost);
        const MergedWithNotes soft = merge_with_notes(t.reads, true);
        EXPECT_EQ(image_bytes(*soft.out), t.blocks);
        EXPECT_TRUE(soft.not_written.damaged.empty());
        ASSERT_FALSE(soft.decisions.empty());
        // The rebuild comes last, put in front of the records after it.
        const MergeDecision& d = soft.decisions.back();
        EXPECT_EQ(d.merge_case, CASE_REPAIR);
        EXPECT_EQ(d.word, WORD_REPAIR);
        EXPECT_TRUE(d.soft);
        EXPECT_EQ(check_of(d), CHECK_SOFT);
        EXPECT_EQ(d.slot, row.lost);
        EXPECT_TRUE(d.held[0] && d.held[1] && !d.held[2]);
        EXPECT_EQ(d.position[0], row.lost);
        EXPECT_EQ(d.position[1], row.lost);
        EXPECT_EQ(soft.out->records[row.lost].framing_errors, 0u);
        // Without the soft vote the block is left out, and named.
        const MergedWithNotes bytes_only = merge_with_notes(t.reads, false);
        EXPECT_EQ(bytes_only.out->records.size(), 3u);
        EXPECT_FALSE(bytes_only.not_written.damaged.empty());
    }
}

TEST(SoftVoteMerge, ARepairWaitingForAReadIsTheOtherTwosSoftVote) {
    // The third pass lost block 2, and holds block 3 damaged: the step at block 2 is a repair
    // of the first two's copies while the third waits, their soft vote deciding each bit.
    LostBlocks t;
    t.reads[0][1] = faint_wrong(t.blocks[1], 30, 0);
    t.reads[1][1] = faint_wrong(t.blocks[1], 60, 3);
    t.reads[2][2] = faint_wrong(t.blocks[2], 90, 5);
    t.reads[2].erase(t.reads[2].begin() + 1);
    const MergedWithNotes soft = merge_with_notes(t.reads, true);
    EXPECT_EQ(image_bytes(*soft.out), t.blocks);
    ASSERT_EQ(soft.decisions.size(), 4u);
    const MergeDecision& d = soft.decisions[1];
    EXPECT_EQ(d.merge_case, CASE_REPAIR);
    EXPECT_EQ(d.word, WORD_REPAIR);
    EXPECT_TRUE(d.soft);
    EXPECT_TRUE(d.held[0] && d.held[1] && !d.held[2]);
    EXPECT_EQ(soft.decisions[2].merge_case, CASE_GOOD_AB);
    // The byte vote of the two loses the bytes where they differ.
    const MergedWithNotes bytes_only = merge_with_notes(t.reads, false);
    EXPECT_EQ(bytes_only.decisions[1].word, WORD_LOST);
}

TEST(SoftRebuild, TwoBlocksInARowComeBackInTheirOrder) {
    LostBlocks t;
    for (uint32_t k : {1u, 2u}) {
        t.reads[0][k] = faint_wrong(t.blocks[k], 20 + k, 1);
        t.reads[1][k] = faint_wrong(t.blocks[k], 90 - k, 6);
    }
    t.reads[2].erase(t.reads[2].begin() + 1, t.reads[2].begin() + 3);
    const MergedWithNotes soft = merge_with_notes(t.reads, true);
    EXPECT_EQ(image_bytes(*soft.out), t.blocks);
    EXPECT_TRUE(soft.not_written.damaged.empty());
}

TEST(SoftRebuild, WhatTheVoteCannotVouchForStaysOutAndNamed) {
    struct Row {
        const char* what;
        void (*damage)(LostBlocks&);
        bool named;  // among the damaged records not written
    };
    // Block 2 (index 1): the third pass lost it, the first two hold it damaged.
    // clang-format off
    const std::vector<Row> rows = {
        {"a bit neither heard", [](LostBlocks& t) {
             t.reads[0][1] = faint_wrong(t.blocks[1], 30, 0);
             t.reads[1][1] = faint_wrong(t.blocks[1], 60, 3);
             t.reads[0][1].bits.push_back({10 * 8 + 2, 0});
             t.reads[1][1].bits.push_back({10 * 8 + 2, 0});
         }, true},
        {"the vote fails its checksum", [](LostBlocks& t) {
             for (int r = 0; r < 2; ++r) {
                 Bytes wrong = with_byte(t.blocks[1], 50, t.blocks[1][50] ^ 0x10);
                 t.reads[r][1] = Copy{wrong, {}};
             }
         }, true},
        {"a copy without soft values", [](LostBlocks& t) {
             t.reads[0][1] = faint_wrong(t.blocks[1], 30, 0);
             t.reads[1][1] = faint_wrong(t.blocks[1], 60, 3);
             t.reads[1][1].soft = false;
         }, true},
        // The step that writes block 3 from the other two outvotes it; the first read holds
        // block 3 next.
        {"one read holds it", [](LostBlocks& t) {
             t.reads[0][1] = faint_wrong(t.blocks[1], 30, 0);
             t.reads[1].erase(t.reads[1].begin() + 1);
         }, true},
        // The second read holds it after block 3: the copies lie between other blocks.
        {"the copies lie apart", [](LostBlocks& t) {
             t.reads[0][1] = faint_wrong(t.blocks[1], 30, 0);
             t.reads[1][1] = faint_wrong(t.blocks[1], 60, 3);
             std::swap(t.reads[1][1], t.reads[1][2]);
         }, true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LostBlocks t;
        row.damage(t);
        t.reads[2].erase(t.reads[2].begin() + 1);
        const MergedWithNotes soft = merge_with_notes(t.reads, true);
        const MergedWithNotes bytes_only = merge_with_notes(t.reads, false);
        EXPECT_EQ(image_bytes(*soft.out), image_bytes(*bytes_only.out));
        for (const MergeDecision& d : soft.decisions)
            EXPECT_FALSE(d.soft);
        EXPECT_EQ(!soft.not_written.damaged.empty(), row.named);
    }
}

TEST(SoftRebuild, ADamagedCopyOfAWrittenRecordIsNotRebuiltAsAnother) {
    // The first two reads hold block 2 with two bits changed that keep its checksum, heard
    // clearly, their framing failed; the third holds it intact. The lucky step writes the
    // third's; the two copies are of it, not of a record the output lacks.
    LostBlocks t;
    Bytes changed = t.blocks[1];
    uint32_t k = 40;
    while ((changed[k] & 1) == (changed[k + 1] & 1))
        ++k;
    changed[k] ^= 0x01;
    changed[k + 1] ^= 0x01;
    ASSERT_EQ(sealed_bytes(changed), changed);
    for (int r = 0; r < 2; ++r)
        t.reads[r][1] = Copy{changed, {}, true, 0.05, 1};
    const MergedWithNotes soft = merge_with_notes(t.reads, true);
    EXPECT_EQ(image_bytes(*soft.out), t.blocks);
    for (const MergeDecision& d : soft.decisions)
        EXPECT_FALSE(d.soft);
}

}  // namespace
