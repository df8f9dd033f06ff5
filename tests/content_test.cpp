// What a run keeps of a real tape, through the built program: every record of any count and
// length, each record's baud rate, CAS files whatever their names, and a note on standard
// error for everything it does not keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_tapes.h"

namespace {

// Copies the characters byte for byte, for names in chunks and for whole hex dumps.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Bytes of any length with a checksum that agrees, told apart by n.
Bytes record_of(uint32_t n, size_t length) {
    // The term i >> 8 keeps a long record from repeating itself every 256 bytes, as i * 7 alone
    // would. By the formula alone, records 1 and 257 would be equal, since 257 * 13 and 13 agree
    // in their low byte; the number in the first two bytes, low byte first, tells them apart as 1,
    // 0 and 1, 1.
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(n * 13 + i * 7 + (i >> 8));
    if (length > 2) {
        bytes[0] = static_cast<uint8_t>(n);
        bytes[1] = static_cast<uint8_t>(n >> 8);
    }
    // Sealing comes last, because the checksum has to agree with the bytes as they finally stand.
    return sealed_bytes(bytes);
}

// Makes two chunks, so the first record after it is chunk 3. The chunk numbers in the expected
// notes count on this.
Bytes head(const std::string& name, uint32_t baud) {
    return cas_chunk("FUJI", text(name)) + cas_chunk("baud", {}, baud);
}

// The last argument of cas_chunk carries the gap here and the rate in a baud chunk. Tests pass
// 20000 for the first record where they want a long leader.
Bytes data(const Bytes& record, uint32_t gap = 250) {
    return cas_chunk("data", record, gap);
}

// Owns the folder, so the files last as long as the results being checked.
struct RunInFolder {
    TempDir dir;
    RunResult result;
    Bytes written;
};

// Three reads (an empty one is a missing file) and the output, by name, in a folder of their own.
void run_on(RunInFolder& run, const std::vector<std::pair<std::string, Bytes>>& reads,
            const std::string& output, bool keep_gaps = true) {
    std::vector<std::string> args;
    for (const auto& read : reads) {
        args.push_back(run.dir.path(read.first));
        // The name is passed to the program either way; only the file is left out.
        if (!read.second.empty()) write_file(args.back(), read.second);
    }
    args.push_back(run.dir.path(output));
    // Goes after the output, as the program takes it only there. With the gaps kept, the output
    // can be compared with the original tape byte for byte.
    if (keep_gaps) args.push_back("-orgsp");
    run.result = run_program(args);
    // Read here for all runs, so a test can compare it without knowing the path.
    run.written = read_file(run.dir.path(output));
}

// Three identical reads must give back the tape itself, with its name, rate, gaps and records. The
// rows stretch first the number of records, then their length.
TEST(Content, EveryRecordOfAnyCountAndLengthComesBack) {
    struct Row {
        const char* what;
        Bytes tape;
    };
    Bytes many = head("MANY", 600);
    // The count passes 255, so a record number kept in one byte would show.
    for (uint32_t i = 0; i < 600; ++i)
        many += data(record_of(i, 132), i == 0 ? 20000 : 250);
    // clang-format off
    const std::vector<Row> rows = {
        {"600 standard records", many},
        {"a record of 5000 bytes among others", head("LONG", 600) + data(record_of(1, 132), 20000) + data(record_of(2, 5000)) + data(record_of(3, 132))},
        {"records of 147, 257 and 1019 bytes", head("SHAPES", 600) + data(record_of(1, 147)) + data(record_of(2, 257)) + data(record_of(3, 1019))},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunInFolder run;
        run_on(run, {{"r1.cas", row.tape}, {"r2.cas", row.tape}, {"r3.cas", row.tape}}, "out.cas");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.written, row.tape);
    }
}

// A loader at 600 baud, then turbo records at 3995, then the last record at 600 again.
Bytes turbo_tape(const std::vector<Bytes>& records) {
    // The rates follow the position in the list, not the record. Eight records give 0 and 1 at
    // 600, 2 to 6 at 3995 and 7 at 600. With one record lost or one block added in the middle, the
    // first two and the last still get 600. The list needs at least four entries for a record at
    // 3995.
    Bytes tape = head("TURBO", 600);
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == 2) tape += cas_chunk("baud", {}, 3995);
        if (i == records.size() - 1) tape += cas_chunk("baud", {}, 600);
        tape += data(records[i], i == 0 ? 20000 : 250);
    }
    return tape;
}

TEST(Content, RatesThatChangeMidTapeComeBackInPlace) {
    std::vector<Bytes> records;
    // The lengths follow the rates: 132 bytes for the records at 600, 257 for those at 3995.
    for (uint32_t i = 0; i < 8; ++i)
        records.push_back(i < 2 || i == 7 ? record_of(i, 132) : record_of(i, 257));
    const Bytes original = turbo_tape(records);

    // Each copy is damaged in its own way, yet two or more reads still hold every byte right. At
    // record 2, for example, second and third are damaged at different bytes, 30 and 20, and first
    // is intact.
    std::vector<Bytes> first = records, second = records, third = records;
    first[3][10] ^= 0x01;              // damaged in one read
    second.erase(second.begin() + 5);  // lost from another
    third[2][20] ^= 0x40;              // and two reads damaged at the same record
    second[2][30] ^= 0x02;
    // Comes after the edits by index, and behind record 2, so it does not move the record damaged
    // above.
    third.insert(third.begin() + 6, {0x11});  // a noise block
    struct Row {
        const char* what;
        Bytes a, b, c;
    };
    const std::vector<Row> rows = {
        {"three identical reads", original, original, original},
        {"three damaged reads", turbo_tape(first), turbo_tape(second), turbo_tape(third)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunInFolder run;
        run_on(run, {{"r1.cas", row.a}, {"r2.cas", row.b}, {"r3.cas", row.c}}, "out.cas");
        EXPECT_EQ(run.result.status, 0);
        // Both rows must give the undamaged tape, with the changes of rate before the same
        // records. On failure the printed merge shows which record went wrong.
        EXPECT_EQ(run.written, original) << run.result.out;
    }
}

// The dump comes first among the reads and has no rates, so the 3995 in the output can only come
// from the two CAS reads.
TEST(Content, MixedReadsTakeTheRatesOfTheCasReads) {
    std::vector<Bytes> records;
    for (uint32_t i = 0; i < 4; ++i)
        records.push_back(record_of(i, 132));
    std::string dump = "TURBO\r\n";
    // The same gaps as turbo_tape writes, here as five digits, so the reads differ in nothing but
    // the rates.
    for (size_t i = 0; i < records.size(); ++i)
        dump += hex_line(i == 0 ? "20000" : "00250", records[i]);
    const Bytes cas = turbo_tape(records);
    RunInFolder run;
    run_on(run, {{"r1.hex", text(dump)}, {"r2.cas", cas}, {"r3.cas", cas}}, "out.cas");
    EXPECT_EQ(run.result.status, 0);
    // No note is expected: a dump without rates loses nothing here, as the other reads supply
    // them.
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.written, cas);
}

TEST(Content, ACasFileIsReadAsCasWhateverItsName) {
    // The rate is 820 and not 600, so finding it in the report shows that the baud chunk was
    // really read.
    const Bytes tape =
        head("BACKUP", 820) + data(record_of(1, 132), 20000) + data(record_of(2, 132));
    RunInFolder run;
    run_on(run, {{"read1.cas.bak", tape}, {"read2.cas", tape}, {"read3.cas", tape}}, "out.cas");
    EXPECT_EQ(run.result.status, 0);
    // Just one note: the first name contains ".cas" but does not end in it, while the other two
    // do.
    EXPECT_EQ(run.result.err, note(run.dir.path("read1.cas.bak"),
                                   "read as a CAS file by its content, not as the hex dump its "
                                   "name says"));
    // The search starts at the end of the path, which leaves the changing folder name out of it.
    // "Boud" is spelled as the program prints it.
    EXPECT_NE(run.result.out.find("read1.cas.bak\nFile name: BACKUP\nNum of Rec: 2\nBoud: 820\n"),
              std::string::npos)
        << run.result.out;
    EXPECT_EQ(run.written, tape);
}

// Each note, exactly when its case happens; the other two reads are clean copies of the tape.
TEST(Content, NotesSayWhatWasNotKept) {
    const Bytes r1 = record_of(1, 132), r2 = record_of(2, 132);
    // The description is chunk 1, the rate chunk 2 and the records chunks 3 and 4. Each record has
    // 132 bytes, so cutting 32 bytes leaves 100 of the second, cutting 132 leaves only its header,
    // and cutting 135 ends inside that header.
    const Bytes tape = head("T", 600) + data(r1, 20000) + data(r2);
    const std::string clean_dump = "T\r\n" + hex_line("20000", r1) + hex_line("00250", r2);
    // Two records past the limit of 65535, and empty so that the limit on data is not met first.
    // The first one left out is record 65536, at chunk 65536 + 2 = 65538.
    Bytes full_of_records = head("T", 600);
    for (uint32_t i = 0; i < 65537; ++i)
        full_of_records += data({});
    // 128 records of 65535 bytes make 8388480, and one more would pass 8388608. So the 129th, at
    // chunk 131, and the 130th are left out.
    Bytes full_of_data = head("T", 600);
    for (uint32_t i = 0; i < 130; ++i)
        full_of_data += data(record_of(i, 65535));
    std::string long_line = "T\r\n" + hex_line("20000", r1) + "00250 70000";
    for (int i = 0; i < 70000; ++i)
        long_line += " 00";
    long_line += " 00 ok\r\n";

    struct Row {
        const char* what;
        std::string name;  // of the first read
        Bytes first;
        std::string notes;  // for the first read, its name written as F
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a clean CAS file", "r1.cas", tape, ""},
        {"a clean hex dump", "r1.hex", text(clean_dump), ""},
        {"chunks that hold no record", "r1.cas", head("T", 600) + cas_chunk("fsk ", {1, 2}) + data(r1, 20000) + cas_chunk("pwmc", {}) + cas_chunk("fsk ", {}) + data(r2) + cas_chunk("pwms", {3}), "4 chunks that hold no record were skipped: 2 \"fsk \" (chunks 3 to 6), 1 \"pwmc\" (chunk 5), 1 \"pwms\" (chunk 8)"},
        {"a chunk type that is not text", "r1.cas", tape + cas_chunk("\x01zz\xff", {}), "1 chunk that holds no record was skipped: 1 \"\\x01zz\\xff\" (chunk 5)"},
        {"a record cut short, kept", "r1.cas", Bytes(tape.begin(), tape.end() - 32), "the file ends inside the record at chunk 4: 100 of its 132 bytes were read, the rest are kept as zeros"},
        {"a record cut short, dropped", "r1.cas", Bytes(tape.begin(), tape.end() - 132), "the file ends inside the record at chunk 4 before any of its 132 bytes: it is left out"},
        {"a data header cut short", "r1.cas", Bytes(tape.begin(), tape.end() - 135), "the file ends inside the header of the data chunk at chunk 4: its record is left out"},
        {"a long description", "r1.cas", cas_chunk("FUJI", Bytes(300, 'T')) + cas_chunk("baud", {}, 600) + data(r1, 20000) + data(r2), "the description has 300 characters: only the first 255 are kept"},
        {"a hex dump that stops early", "r1.hex", text(clean_dump + "\r\nlost 1 00 00 ok\r\n"), "reading stopped at line 5, where a number was expected: the rest of the file was not read"},
        {"a hex dump with only space and a Ctrl-Z after it", "r1.hex", text(clean_dump + " \r\n\t\x1a" + "junk"), ""},
        {"a hex record longer than a record holds", "r1.hex", text(long_line), "1 record is longer than the 65535 bytes a record holds and kept cut to that; the first is at line 3, of 70000 bytes"},
        {"more records than an image holds", "r1.cas", full_of_records, "the image is full at 65535 records: 2 records from chunk 65538 on were not read"},
        {"more record data than an image holds", "r1.cas", full_of_data, "the image is full at 8388608 bytes of record data: 2 records from chunk 131 on were not read"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunInFolder run;
        run_on(run, {{row.name, row.first}, {"r2.cas", tape}, {"r3.cas", tape}}, "out.cas");
        EXPECT_EQ(run.result.status, 0);
        // Compares all of standard error, so a second note, or one about the clean reads, fails
        // the row too.
        EXPECT_EQ(run.result.err, row.notes.empty() ? "" : note(run.dir.path(row.name), row.notes));
    }
}

TEST(Content, NotesOnTheOutput) {
    const Bytes r1 = record_of(1, 132), r2 = record_of(2, 132);
    // Two records at 3995 and one at 600: the note must count just the two.
    const Bytes turbo = head("T", 3995) + data(r1, 20000) + data(r2) + cas_chunk("baud", {}, 600) +
                        data(record_of(3, 132));
    {
        SCOPED_TRACE("a hex dump written from records at other rates");
        RunInFolder run;
        // The ending of the output's name is what asks for a hex dump here.
        run_on(run, {{"r1.cas", turbo}, {"r2.cas", turbo}, {"r3.cas", turbo}}, "out.hex");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err,
                  note(run.dir.path("out.hex"),
                       "the hex dump keeps no baud rate: 2 records were at other rates"));
    }
    {
        SCOPED_TRACE("a hex dump of records at 600");
        // The counterpart: at 600 nothing is lost by leaving the rate out, so there is no note.
        const Bytes tape = head("T", 600) + data(r1, 20000) + data(r2);
        RunInFolder run;
        run_on(run, {{"r1.cas", tape}, {"r2.cas", tape}, {"r3.cas", tape}}, "out.hex");
        EXPECT_EQ(run.result.err, "");
    }
    {
        // Each read holds 4000 long records intact that the others hold damaged: together more
        // than the output can take.
        SCOPED_TRACE("a merge ended by a limit");
        // One read alone holds at most 4000 * 2048 + 4000 = 8196000 bytes, below the limit of
        // 8388608, so the reads themselves cause no note. Merged, the long records would come to
        // 8000 * 2048 = 16384000 bytes.
        Bytes a = head("T", 600), b = head("T", 600), c = head("T", 600);
        const Bytes noise = data({0x01});
        for (uint32_t i = 0; i < 4000; ++i) {
            a += data(record_of(i, 2048));
            b += noise;
            c += noise;
        }
        // The second half swaps the roles of a and b. Adding 4000 keeps these records different
        // from those of the first half.
        for (uint32_t i = 0; i < 4000; ++i) {
            a += noise;
            b += data(record_of(i + 4000, 2048));
            c += noise;
        }
        RunInFolder run;
        run_on(run, {{"r1.cas", a}, {"r2.cas", b}, {"r3.cas", c}}, "out.cas");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err,
                  note(run.dir.path("out.cas"),
                       "the image is full at 8388608 bytes of record data: the merge ended there, "
                       "and what the reads hold after it is not in the output"));
        // 8388608 / 2048 = 4096, so the merge stops when exactly that many records are in: the
        // 4000 of the first half and 96 of the second.
        EXPECT_NE(run.result.out.find("Num of Rec: 4096\n"), std::string::npos);
    }
}

}  // namespace
