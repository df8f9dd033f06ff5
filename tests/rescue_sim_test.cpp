// The rescue simulation's own pieces: its generator, the tapes and reads it makes, its CAS
// bytes and its fair and whole verdicts, each on cases worked out by hand.
#include "rescue_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/test_tapes.h"

namespace {

TEST(RescueSim, TheGeneratorGivesTheSameNumbersOnEveryPlatform) {
    // splitmix64's published first outputs for seed 0.
    SimRandom random{0};
    // Each call moves the state on, so the three values must be asked for in this order.
    EXPECT_EQ(sim_next(random), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(sim_next(random), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(sim_next(random), 0x06C45D188009454Full);
}

TEST(RescueSim, ChecksumAddsWithEndAroundCarry) {
    struct Row {
        SimBytes bytes;
        uint8_t sum;
    };
    // A carry out of the byte is added back at the bottom: 0xFF + 0x01 = 0x100 gives 0x01, and
    // 0xFF + 0xFF = 0x1FE gives 0xFF. A sum of exactly 0xFF has no carry and stays, as 0x01 + 0xFE
    // shows. No bytes at all sum to 0.
    const std::vector<Row> rows = {
        {{}, 0x00},
        {{0x00, 0x00}, 0x00},
        {{0x55, 0x55, 0xFC}, 0xA7},  // 0xAA + 0xFC = 0x1A6, carry back
        {{0xFF, 0x01}, 0x01},
        {{0x80, 0x80}, 0x01},
        {{0xFF, 0xFF}, 0xFF},
        {{0x01, 0xFE}, 0xFF},
        {{0xFF, 0xFF, 0x01}, 0x01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(sim_checksum(row.bytes.data(), row.bytes.size()), row.sum);
    }
}

TEST(RescueSim, AFairTapeHasEveryRecordIntactInTwoReads) {
    struct Row {
        const char* what;
        std::vector<uint8_t> intact[3];
        bool fair;
    };
    // Read the flags by column: a tape is fair when each record has at least two 1s. In the third
    // row the middle record has 0, 0, 1, a single intact copy, so one such record makes the whole
    // tape unfair. A tape without records has nothing to fail on and is fair.
    const std::vector<Row> rows = {
        {"all intact", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, true},
        {"each read spoils a different record", {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}, true},
        {"one record spoiled twice", {{1, 0, 1}, {1, 0, 1}, {1, 1, 1}}, false},
        {"the last record spoiled twice", {{1, 1, 1}, {1, 1, 0}, {1, 1, 0}}, false},
        {"one read empty, the others whole", {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}, true},
        {"no records at all", {{}, {}, {}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SimRead reads[3];
        for (int r = 0; r < 3; ++r)
            reads[r].intact = row.intact[r];
        // Only the flags are filled in; the reads have no records, so the verdict has to come from
        // the flags alone.
        EXPECT_EQ(sim_is_fair(reads, row.intact[0].size()), row.fair);
    }
}

TEST(RescueSim, AWholeOutputIsTheOriginalRecordsInOrder) {
    // The gaps are part of the original but not of the output, which is plain bytes: the verdict
    // rests on the number, order and content of the records.
    const std::vector<SimRecord> original = {{{1, 2, 3}, 20000}, {{4, 5, 9}, 250}};
    struct Row {
        const char* what;
        std::vector<SimBytes> output;
        bool whole;
    };
    const std::vector<Row> rows = {
        {"the same records", {{1, 2, 3}, {4, 5, 9}}, true},
        {"one record missing", {{1, 2, 3}}, false},
        {"one record more", {{1, 2, 3}, {4, 5, 9}, {7, 7}}, false},
        {"a byte differs", {{1, 2, 3}, {4, 5, 8}}, false},
        {"a record cut short", {{1, 2, 3}, {4, 5}}, false},
        {"in another order", {{4, 5, 9}, {1, 2, 3}}, false},
        {"nothing", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(sim_is_whole(original, row.output), row.whole);
    }
}

TEST(RescueSim, CasBytesAreChunksAndReadBackAtEveryCut) {
    const std::vector<SimRecord> records = {{{0xAB, 0xCD}, 20000}, {{0x01}, 250}};
    const SimBytes file = sim_cas_bytes("T", records);
    // A chunk is a four-letter name, a two-byte length, a two-byte value and then the content,
    // with the low byte first in both numbers: 0x20, 0x4E is 0x4E20 = 20000. The length counts the
    // content only, so the baud chunk has length 0 and keeps its 600 in the value.
    const SimBytes expected = {
        'F', 'U', 'J', 'I', 1, 0, 0,    0,    'T',         // description
        'b', 'a', 'u', 'd', 0, 0, 0x58, 0x02,              // baud 600
        'd', 'a', 't', 'a', 2, 0, 0x20, 0x4E, 0xAB, 0xCD,  // gap 20000
        'd', 'a', 't', 'a', 1, 0, 0xFA, 0x00, 0x01,        // gap 250
    };
    ASSERT_EQ(file, expected);

    // Cut anywhere: whole chunks read back, a cut inside one is refused.
    const std::vector<size_t> boundaries = {0, 9, 17, 27, 36};
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const SimBytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<SimBytes> got;
        const bool at_boundary =
            std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(sim_cas_records(part, got), at_boundary);
        // After a refusal the test asks nothing about what was put into got.
        if (!at_boundary) continue;
        // The first record is complete from byte 27 and the second from byte 36; the cuts at 0, 9
        // and 17 hold none.
        const size_t whole_records = cut >= 36 ? 2 : cut >= 27 ? 1 : 0;
        ASSERT_EQ(got.size(), whole_records);
        for (size_t i = 0; i < whole_records; ++i)
            EXPECT_EQ(got[i], records[i].bytes);
    }
}

// Walks a read against the original: each record flagged intact is there unchanged, in order,
// and no other original record is; what is left over is noise or damaged copies.
::testing::AssertionResult read_matches_flags(const std::vector<SimRecord>& original,
                                              const SimRead& read) {
    // The first record of the read that is not yet matched. Each search starts here, so a record
    // that turns up before an earlier one's match counts as not there, which is how order is
    // checked.
    size_t at = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        size_t found = at;
        while (found < read.records.size() && read.records[found].bytes != original[i].bytes)
            ++found;
        const bool there = found < read.records.size();
        // Needs one flag in read.intact for each original record. Both kinds of mismatch fail: a
        // copy that is there without its flag, and a flag without its copy.
        if (there != (read.intact[i] != 0)) {
            return ::testing::AssertionFailure() << "record " << i
                                                 << (there ? " is there but not flagged intact"
                                                           : " is flagged intact but not there");
        }
        // Only a match moves the start on. When a record is not found the search has run to the
        // end, and the next one must begin again from the old place.
        if (there) at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST(RescueSim, ReadsHoldExactlyTheRecordsTheyCallIntact) {
    struct Row {
        SimShape shape;
        SimRates rates;
    };
    const std::vector<Row> rows = {
        {{132, 60, 0}, {0, 0, 0, 0}},
        {{132, 60, 4}, {100000, 50000, 50000, 250000}},
        {{147, 60, 0}, {200000, 0, 0, 500000}},
        {{257, 100, 2}, {0, 200000, 200000, 0}},
        {{3, 40, 0}, {300000, 100000, 300000, 500000}},
    };
    for (const Row& row : rows) {
        // Several seeds for each row, since the faults are drawn from the seed and a single tape
        // may miss a case.
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE("length " + std::to_string(row.shape.length) + ", seed " +
                         std::to_string(seed));
            std::vector<SimRecord> original;
            ASSERT_TRUE(sim_make_original(row.shape, seed, original));
            ASSERT_EQ(original.size(), row.shape.boot + row.shape.records);
            for (size_t i = 0; i < original.size(); ++i) {
                const SimBytes& bytes = original[i].bytes;
                // Boot records come first and are 132 bytes long whatever length the shape asks
                // for. The size is asserted because the checks below read the last byte and the
                // first three.
                ASSERT_EQ(bytes.size(), i < row.shape.boot ? 132u : row.shape.length);
                // The last byte of a record is the checksum of all the bytes before it.
                EXPECT_EQ(bytes.back(), sim_checksum(bytes.data(), bytes.size() - 1));
                if (bytes.size() == 132) {
                    EXPECT_EQ(SimBytes(bytes.begin(), bytes.begin() + 3),
                              SimBytes({0x55, 0x55, 0xFC}));
                }
            }
            for (uint32_t r = 0; r < 3; ++r) {
                SimRead read, again;
                sim_make_read(original, row.rates, seed, r, read);
                // The same original, rates, seed and read number must give the same read again, so
                // a failing tape can be made anew from the numbers in the trace.
                sim_make_read(original, row.rates, seed, r, again);
                EXPECT_TRUE(read_matches_flags(original, read));
                // Asserted, not expected: the loop below uses the same index in both reads.
                ASSERT_EQ(read.records.size(), again.records.size());
                for (size_t i = 0; i < read.records.size(); ++i)
                    EXPECT_EQ(read.records[i].bytes, again.records[i].bytes);
            }
        }
    }
}

// Start time of each record of a read on its own clock: the gaps and durations before it and
// its own gap.
std::vector<double> start_times(const std::vector<SimRecord>& records) {
    std::vector<double> starts;
    double t = 0;
    for (const SimRecord& record : records) {
        // The gap is added before the start is noted and the duration after it. Two 132-byte
        // records of 2200 ms each, with gaps 20000 and 250, start at 20000 and 20000 + 2200 + 250
        // = 22450.
        t += record.gap;
        starts.push_back(t);
        t += sim_duration_ms(record.bytes.size());
    }
    return starts;
}

TEST(RescueSim, HeldReadsKeepTheirFlagsTheirLossAndTheirSpeed) {
    // The first two numbers are the limits for a read's loss and the third is the limit for its
    // speed in either direction, as the checks below use them.
    const SimHeldRates rates = {50000, 300000, 30000, 50000, 20000, 250000, 10000, 125000};
    for (const SimShape shape : {SimShape{132, 60, 0}, SimShape{206, 100, 1}}) {
        for (uint64_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE("length " + std::to_string(shape.length) + ", seed " +
                         std::to_string(seed));
            std::vector<SimRecord> original;
            ASSERT_TRUE(sim_make_original(shape, seed, original));
            for (uint32_t r = 0; r < 3; ++r) {
                SimRead read, again;
                sim_make_held_read(original, rates, seed, r, read);
                sim_make_held_read(original, rates, seed, r, again);
                EXPECT_TRUE(read_matches_flags(original, read));
                EXPECT_GE(read.loss, 50000u);
                EXPECT_LE(read.loss, 300000u);
                EXPECT_LE(std::abs(read.speed), 30000);
                ASSERT_EQ(read.records.size(), again.records.size());
                for (size_t i = 0; i < read.records.size(); ++i) {
                    EXPECT_EQ(read.records[i].bytes, again.records[i].bytes);
                    // Gaps are compared as well as bytes, because a held read also changes the
                    // timing and that must repeat with the seed too.
                    EXPECT_EQ(read.records[i].gap, again.records[i].gap);
                }
                for (const SimFault& fault : read.faults) {
                    // The limits below are for noise only, where the fault's at must lie from 1 to
                    // SIM_MAX_NOISE; faults of other kinds are passed over.
                    if (fault.kind != FAULT_NOISE) continue;
                    EXPECT_GE(fault.at, 1u);
                    EXPECT_LE(fault.at, SIM_MAX_NOISE);
                }
            }
        }
    }
}

// Without jitter each record a read keeps starts where the original's does, on the read's
// clock: a lost record's time stays in the gap after it. A noise block takes its time out of
// the gap it sits in; one longer than what is left of that gap pushes the rest later.
TEST(RescueSim, HeldReadsKeepTimeWhereRecordsAreLost) {
    struct Row {
        const char* what;
        SimHeldRates rates;
        bool later;  // records may start later than the original's, never earlier
    };
    const std::vector<Row> rows = {
        {"loss only", {100000, 300000, 0, 0, 0, 0, 0, 0}, false},
        {"loss and speed", {100000, 300000, 30000, 0, 0, 0, 0, 0}, false},
        {"loss, noise and speed", {100000, 300000, 30000, 0, 100000, 500000, 0, 0}, true},
    };
    for (const Row& row : rows) {
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(row.what) + ", seed " + std::to_string(seed));
            std::vector<SimRecord> original;
            ASSERT_TRUE(sim_make_original(SimShape{132, 60, 0}, seed, original));
            const std::vector<double> true_starts = start_times(original);
            for (uint32_t r = 0; r < 3; ++r) {
                SimRead read;
                sim_make_held_read(original, row.rates, seed, r, read);
                // The read's clock against the original's: a positive speed makes the factor
                // greater than 1, and a start time divided by it comes earlier.
                const double speed = 1.0 + static_cast<double>(read.speed) / SIM_PPM;
                const std::vector<double> starts = start_times(read.records);
                // Walks the read's records while i walks the original's. The two part company
                // wherever a record was lost or noise was put in.
                size_t k = 0;
                for (size_t i = 0; i < original.size(); ++i) {
                    if (!read.intact[i]) continue;
                    // Steps over noise and damaged copies. The loop has no bound of its own: it
                    // relies on a record flagged intact being in the read at k or later.
                    while (read.records[k].bytes != original[i].bytes)
                        ++k;
                    // Gaps are whole milliseconds; record durations are nominal, so a fast read
                    // is off by its speed over the records before.
                    const double drift = (1 - 1 / speed) * 10000.0 * 132 / 600 * (i + 1);
                    // How far the record starts from its true time on the read's clock; a positive
                    // value is late. The drift above is the part owed to nominal durations: at a
                    // speed of 1.03 each 2200 ms record adds (1 - 1 / 1.03) * 2200, about 64 ms.
                    const double off = starts[k] - true_starts[i] / speed;
                    // Each of the k + 1 gaps up to this record may be off by half a millisecond
                    // from rounding, and these errors can add up.
                    const double tolerance = 0.5 * (k + 1) + std::abs(drift);
                    // With noise only the early side is limited, since a long block may push
                    // records later by an amount this test does not work out.
                    if (row.later) {
                        EXPECT_GE(off, -tolerance) << "record " << i;
                    } else {
                        EXPECT_LE(std::abs(off), tolerance) << "record " << i;
                    }
                    ++k;
                }
            }
        }
    }
}

TEST(RescueSim, HeldCountsTakeTheLongestRunInOrder) {
    const std::vector<SimRecord> original = {
        {{1, 1}, 250}, {{2, 2}, 250}, {{3, 3}, 250}, {{4, 4}, 250}};
    struct Row {
        const char* what;
        std::vector<uint8_t> intact;  // of the first read; the others hold nothing
        std::vector<SimBytes> output;
        // held counts the original records that some read has intact. held_back and others_back
        // split the originals found in the output, in order, into those held and those not; extra
        // is what remains of the output. With 1, 3, 2, 4 for an original of 1, 2, 3, 4, the
        // longest run in order has three records, so held_back is 3 and extra is 1.
        uint32_t held, held_back, others_back, extra;
        // The two are independent: a record that no read held may still come back, which gives
        // whole without all_held.
        bool all_held, whole;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"all back", {1, 1, 1, 1}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 4, 4, 0, 0, true, true},
        {"one missing", {1, 1, 1, 1}, {{1, 1}, {3, 3}, {4, 4}}, 4, 3, 0, 0, true, false},
        {"noise between", {1, 1, 1, 1}, {{1, 1}, {9}, {2, 2}, {3, 3}, {4, 4}}, 4, 4, 0, 1, true, false},
        {"one out of place", {1, 1, 1, 1}, {{1, 1}, {3, 3}, {2, 2}, {4, 4}}, 4, 3, 0, 1, true, false},
        {"one twice", {1, 1, 1, 1}, {{1, 1}, {2, 2}, {2, 2}, {3, 3}, {4, 4}}, 4, 4, 0, 1, true, false},
        {"one not held, back all the same", {1, 0, 1, 1}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 3, 3, 1, 0, false, true},
        {"one not held, not back", {1, 0, 1, 1}, {{1, 1}, {3, 3}, {4, 4}}, 3, 3, 0, 0, false, false},
        {"nothing back", {1, 1, 1, 1}, {}, 4, 0, 0, 0, true, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SimRead reads[3];
        // The other two reads keep empty flag lists, shorter than the original, and these must
        // count as holding nothing.
        reads[0].intact = row.intact;
        const SimHeldCount count = sim_count_held(original, reads, row.output);
        EXPECT_EQ(count.held, row.held);
        EXPECT_EQ(count.held_back, row.held_back);
        EXPECT_EQ(count.others_back, row.others_back);
        EXPECT_EQ(count.extra, row.extra);
        EXPECT_EQ(count.all_held, row.all_held);
        EXPECT_EQ(count.whole, row.whole);
    }
}

// The held mode's goal on a few tapes of each shape, through the tool's run(): every record
// some read holds intact comes back, in order, and nothing else is written.
TEST(RescueSim, HeldModeTapesComeBackWithEveryHeldRecord) {
    const SimHeldRates lossy = {50000, 300000, 30000, 50000, 20000, 250000, 0, 125000};
    for (const SimShape shape : {SimShape{132, 60, 0}, SimShape{206, 100, 1}}) {
        for (uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE("length " + std::to_string(shape.length) + ", seed " +
                         std::to_string(seed));
            std::vector<SimRecord> original;
            ASSERT_TRUE(sim_make_original(shape, seed, original));
            SimRead reads[3];
            TempDir dir;
            std::vector<std::string> args;
            for (uint32_t r = 0; r < 3; ++r) {
                // The reads are kept after they are written out, because the count at the end
                // needs their flags.
                sim_make_held_read(original, lossy, seed, r, reads[r]);
                args.push_back(dir.path("read" + std::to_string(r + 1) + ".cas"));
                write_file(args.back(), sim_cas_bytes("HELD", reads[r].records));
            }
            args.push_back(dir.path("out.cas"));
            ASSERT_EQ(run_tool(args).status, 0);
            std::vector<SimBytes> output;
            // The output is parsed with the simulation's own reader, not the tool's, so it is
            // judged independently of the code that wrote it.
            ASSERT_TRUE(sim_cas_records(read_file(args.back()), output));
            const SimHeldCount count = sim_count_held(original, reads, output);
            // Without this a tape on which nothing was held would pass the next check with 0 equal
            // to 0.
            EXPECT_GT(count.held, 0u);
            EXPECT_EQ(count.held_back, count.held);
            EXPECT_EQ(count.extra, 0u);
            // A record lost in all three reads cannot be asked for, so the output has to be whole
            // exactly when each record was held by some read.
            EXPECT_EQ(count.whole, count.all_held);
        }
    }
}

TEST(RescueSim, TooShortARecordForThatManyDistinctOnesIsRefused) {
    std::vector<SimRecord> original;
    // The last byte is the checksum of the one before it, so two-byte records can differ in 256
    // ways at most: 100 distinct ones can be made, 300 cannot.
    EXPECT_TRUE(sim_make_original(SimShape{2, 100, 0}, 1, original));
    EXPECT_FALSE(sim_make_original(SimShape{2, 300, 0}, 1, original));
}

}  // namespace
