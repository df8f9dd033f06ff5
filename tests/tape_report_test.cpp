// The report on an image, and how names and descriptions are printed: a byte that a terminal
// takes for a line end or an escape sequence is shown written out, and nothing else changes.
#include "app/tape_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/classify.h"
#include "app/safe_text.h"
#include "support/test_tapes.h"

namespace {

// For n of 20, the nineteen bytes 0x11 before the last add up to 323, which folds to 0x44 with its
// carry added back, so the last byte is anything but 0x44.
Bytes bad_bytes(size_t n) {
    return sealed_bytes(Bytes(n, 0x11), false);
}
// For n of 9, eight bytes 0x11 add up to 0x88 without a carry, and that is the last byte.
Bytes good_bytes(size_t n) {
    return sealed_bytes(Bytes(n, 0x11), true);
}

// The image classified, and its report under this label.
std::string report_of(TapeImage& image, const char* label) {
    // Records are added with no status, so the counts mean nothing until this has run. It writes
    // the statuses into the image, hence the non-const reference.
    classify_records(image);
    std::ostringstream out;
    print_tape_report(image, label, out);
    return out.str();
}

TEST(TapeReport, EmptyImage) {
    auto image = new_tape();
    // With no records, the five status lines are still expected, each with a zero, and the baud is
    // the default 600.
    EXPECT_EQ(report_of(*image, "empty.cas"),
              report_text("empty.cas", "", 0, 600, {0, 0, 0, 0, 0}));
}

// The layout spelt out line by line, once: the other tests here, and the end-to-end tests,
// build the same text with report_text.
TEST(TapeReport, MixedImage) {
    auto image = new_tape("My Tape");
    // Only the image's baud is changed. The records keep the default baud, so the 1200 expected
    // below has to come from the image.
    image->baud = 1200;
    add_record(*image, standard_block(1));         // 1
    add_record(*image, standard_block(2));         // 1
    add_record(*image, standard_block(3, false));  // 2
    add_record(*image, bad_bytes(20));             // 3
    add_record(*image, standard_block(4));         // 1
    add_record(*image, good_bytes(9));             // 4
    // A record of no bytes counts as a good unknown one, which makes two with the nine bytes
    // before it.
    add_record(*image, {});                        // 4
    // The same bytes as the fourth record, yet counted under 5 and not 3: a status depends on a
    // record's place among the others, not on its bytes alone.
    add_record(*image, bad_bytes(20));             // 5
    // Compared byte for byte, spelling and closing blank line included. The five counts add up to
    // the record count: 3 + 1 + 1 + 2 + 1 = 8.
    EXPECT_EQ(report_of(*image, "dir/read 1.hex"),
              "dir/read 1.hex\n"
              "File name: My Tape\n"
              "Num of Rec: 8\n"
              "Boud: 1200\n"
              "(1) Standart Record Sum OK: 3\n"
              "(2) Standart Record Sum BAD: 1\n"
              "(3) Standart Record - NOT FULL: 1\n"
              "(4) Unknow Record Sum OK: 2\n"
              "(5) Unknow Record Sum BAD: 1\n"
              "\n");
}

TEST(SafeText, ControlBytesAreWrittenOutAndNothingElseChanges) {
    struct Row {
        const char* what;
        // A std::string can hold a NUL, which the row starting with 0x00 needs; that row gives its
        // length of 2, as the literal alone would end at once. Elsewhere a literal is split after
        // \x9b so that the digit 2 is not read as part of the escape.
        std::string text;
        std::string shown;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"plain text", "TRITAPE DEMO PROGRAM", "TRITAPE DEMO PROGRAM"},
        {"a backslash stays", "C:\\GAMES\\X.CAS 100%", "C:\\GAMES\\X.CAS 100%"},
        {"a fake line", "T\r\nDone", "T\\r\\nDone"},
        {"a tab", "a\tb", "a\\tb"},
        {"an escape sequence", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"a bell and a backspace", "\x07\x08", "\\x07\\x08"},
        {"the first and last control below a space", std::string("\x00\x1f", 2), "\\x00\\x1f"},
        {"a space and a tilde stay", " ~", " ~"},
        {"DEL", "\x7f", "\\x7f"},
        {"Polish", u8"Zażółć gęślą jaźń", u8"Zażółć gęślą jaźń"},
        {"Spanish", u8"¡Año Niño! Señor Ñandú", u8"¡Año Niño! Señor Ñandú"},
        {"the euro sign holds 0x82", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"a four-byte character holds 0x9f and 0x98", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a lone CSI byte", "a\x9b" "2Jb", "a\\x9b" "2Jb"},
        {"the first and last C1 byte alone", "\x80\x9f", "\\x80\\x9f"},
        {"a lone byte past the C1 range stays", "Caf\xe9 \xa0", "Caf\xe9 \xa0"},
        {"U+009B in UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b" "2J"},
        {"U+0085 in UTF-8", "\xc2\x85", "\\xc2\\x85"},
        {"U+00A0 in UTF-8 stays", "\xc2\xa0", "\xc2\xa0"},
        {"a character cut short", "\xe2\x82", "\xe2\\x82"},
        {"an overlong form", "\xc0\x80", "\xc0\\x80"},
        {"an overlong three-byte form", "\xe0\x80\x80", "\xe0\\x80\\x80"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        {"the last character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"a lead byte before a control", "\xc3\n", "\xc3\\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(safe_text(row.text), row.shown);
    }
}

TEST(TapeReport, DescriptionAndLabelCannotFakeLines) {
    auto image = new_tape("GAME\r\nDone\x1b[2J");
    // Label and description are both written out, so a line end in either adds no line to the
    // report.
    EXPECT_EQ(report_of(*image, "a\nb.cas"),
              report_text("a\\nb.cas", "GAME\\r\\nDone\\x1b[2J", 0, 600, {0, 0, 0, 0, 0}));
}

}  // namespace
