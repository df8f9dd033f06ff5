// An output that shares the reads' record bytes instead of copying them: it says the same as one
// that copies, and nothing it does (a repair, a checksum made anew, the left-out search) ever
// changes a byte of a read.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/classify.h"
#include "analysis/convert.h"
#include "analysis/left_out.h"
#include "analysis/merge.h"
#include "analysis/normalise.h"
#include "app/merge_log.h"
#include "support/test_tapes.h"
#include "tape/image_file.h"

namespace {

TEST(SharedBytes, ASharedRecordPointsAtTheOthersBytesAndCountsTowardTheLimits) {
    auto from = new_tape();
    add_record(*from, {1, 2, 3}, 250, 1200).status = REC_UNK_OK;
    add_record(*from, {}, 300);
    auto to = new_tape();
    TapeRecord* shared = tape_share_record(*to, from->records[0]);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->data, from->records[0].data);
    EXPECT_TRUE(shared->shared);
    EXPECT_EQ(shared->gap, 250u);
    EXPECT_EQ(shared->baud, 1200u);
    EXPECT_EQ(shared->status, REC_UNK_OK);
    TapeRecord* empty = tape_share_record(*to, from->records[1]);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->shared);  // there are no bytes to share
    EXPECT_EQ(to->data_size, 3u);
    EXPECT_TRUE(image_invariants_hold(*to));

    // The data limit holds for shared bytes as for copied ones.
    auto big = new_tape();
    add_record(*big, Bytes(MAX_RECORD_DATA, 5));
    auto full = new_tape();
    for (uint32_t i = 0; i < MAX_IMAGE_DATA / MAX_RECORD_DATA; ++i)
        ASSERT_NE(tape_share_record(*full, big->records[0]), nullptr) << i;
    EXPECT_EQ(tape_share_record(*full, big->records[0]), nullptr);
    EXPECT_EQ(full->data_size, (MAX_IMAGE_DATA / MAX_RECORD_DATA) * uint64_t{MAX_RECORD_DATA});
}

TEST(SharedBytes, ARecordToBeChangedGetsBytesOfItsOwnOnce) {
    auto from = new_tape();
    add_record(*from, {1, 2, 3});
    auto to = new_tape();
    TapeRecord& record = *tape_share_record(*to, from->records[0]);
    uint8_t* own = tape_bytes_to_change(*to, record);
    EXPECT_NE(own, from->records[0].data);
    EXPECT_FALSE(record.shared);
    own[0] = 9;
    EXPECT_EQ(record_bytes(record), Bytes({9, 2, 3}));
    EXPECT_EQ(record_bytes(from->records[0]), Bytes({1, 2, 3}));
    EXPECT_EQ(tape_bytes_to_change(*to, record), own);  // its own already
}

TEST(SharedBytes, DroppingASharedRecordGivesNoStorageBack) {
    // Bytes handed back are taken again by the next record added. Shared bytes that end where
    // the image's free storage begins (here a record of its own, shared) are not its to give.
    auto image = new_tape();
    add_record(*image, {1, 2, 3, 4});
    tape_share_record(*image, image->records[0]);
    tape_drop_last(*image);
    TapeRecord& next = add_record(*image, {8, 8, 8, 8});
    EXPECT_NE(next.data, image->records[0].data);
    EXPECT_EQ(record_bytes(image->records[0]), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(image->data_size, 8u);
}

TEST(SharedBytes, NormalisingChangesOnlyItsOwnCopies) {
    auto read = new_tape();
    add_record(*read, standard_block(1, false));
    add_record(*read, standard_block(2, true));
    add_record(*read, sealed_bytes(Bytes(40, 7), false));
    const std::vector<Bytes> before = image_bytes(*read);
    auto out = new_tape();
    for (const TapeRecord& record : read->records)
        tape_share_record(*out, record);
    normalise_tape(*out, true);
    EXPECT_EQ(image_bytes(*read), before);
    EXPECT_EQ(record_bytes(out->records[0]), standard_block(1, true));
    EXPECT_FALSE(out->records[0].shared);
    // A record whose checksum stands keeps pointing at the read, as does any record of
    // another length.
    EXPECT_EQ(out->records[1].data, read->records[1].data);
    EXPECT_EQ(out->records[2].data, read->records[2].data);
    EXPECT_EQ(record_bytes(out->records[2]), before[2]);
}

// The reads of a merge that repairs, votes bytes, takes lucky records, resynchronises and
// recovers, built to be merged both ways.
struct Reads {
    std::unique_ptr<TapeImage> image[3];
    const TapeImage* reads[3];
};

Reads merge_reads(const std::vector<Bytes> records[3]) {
    Reads reads;
    for (int r = 0; r < 3; ++r) {
        reads.image[r] = new_tape("SHARED");
        for (const Bytes& bytes : records[r])
            add_record(*reads.image[r], bytes, 250 + r);
        classify_records(*reads.image[r]);
        reads.reads[r] = reads.image[r].get();
    }
    return reads;
}

Bytes changed(Bytes bytes, uint32_t at, uint8_t mask) {
    bytes[at] ^= mask;
    return bytes;
}

Bytes damaged(const Bytes& bytes, uint32_t at) {
    return changed(bytes, at, 0x10);
}

struct MergeRun {
    std::string log;
    std::unique_ptr<TapeImage> out = new_tape();
    std::vector<ReadPosition> left_out;
};

MergeRun merge_and_finish(const Reads& reads, OutputBytes bytes) {
    MergeRun run;
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    std::ostringstream log;
    std::vector<ReadPosition> passed;
    std::vector<PassedDamaged> passed_damaged;
    uint32_t syncs = 0;
    merge_tapes(
        *reads.reads[0], *reads.reads[1], *reads.reads[2], *run.out, *work,
        [&](const MergeDecision& d) {
            log_decision(log, d);
            if (d.kind == DECISION_SYNC) {
                note_passed_over(d, syncs++, tape_count(*run.out), reads.reads, passed,
                                 passed_damaged);
            }
        },
        CHECKSUM_STANDARD, bytes);
    normalise_tape(*run.out, true);
    classify_records(*run.out);
    const ReadIndex* const indexes[3] = {&work->reads[0], &work->reads[1], &work->reads[2]};
    run.left_out = find_left_out(passed, reads.reads, indexes, *run.out);
    run.log = log.str();
    return run;
}

TEST(SharedBytes, AMergeThatSharesTheReadsSaysWhatOneThatCopiesSays) {
    std::vector<Bytes> tape;
    for (uint32_t i = 0; i < 12; ++i)
        tape.push_back(standard_block(i));
    const Bytes noise = sealed_bytes(Bytes(20, 0x33), true);
    std::vector<Bytes> records[3] = {tape, tape, tape};
    records[0][1] = damaged(tape[1], 9);  // good
    records[0][2] = damaged(tape[2], 5);  // repaired, all three damaged
    records[1][2] = damaged(tape[2], 6);
    records[2][2] = damaged(tape[2], 7);
    records[0][3] = damaged(tape[3], 5);  // lost: all three differ at byte 5
    records[1][3] = changed(tape[3], 5, 0x20);
    records[2][3] = changed(tape[3], 5, 0x40);
    records[1][4] = damaged(tape[4], 9);  // lucky
    records[2][4] = damaged(tape[4], 10);
    records[1].erase(records[1].begin() + 7);          // a record one read lost
    records[2].insert(records[2].begin() + 9, noise);  // a noise block outvoted
    records[2].insert(records[2].begin() + 7, sealed_bytes(Bytes(20, 0x55), true));  // left out
    records[0].push_back(sealed_bytes(Bytes(300, 0x44), true));
    const Reads reads = merge_reads(records);
    std::vector<std::vector<Bytes>> before;
    for (int r = 0; r < 3; ++r)
        before.push_back(image_bytes(*reads.reads[r]));

    const MergeRun copied = merge_and_finish(reads, OUTPUT_COPIES);
    const MergeRun shared = merge_and_finish(reads, OUTPUT_SHARES_READS);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(image_bytes(*reads.reads[r]), before[r]) << "read " << r + 1;
    for (const char* word :
         {"Out:good", "Out:repair", "Out:lost", "Out:lucky1", "Out:recovered", "Synchronize"}) {
        EXPECT_NE(shared.log.find(word), std::string::npos) << word << " in\n" << shared.log;
    }
    EXPECT_EQ(shared.log, copied.log);
    EXPECT_EQ(image_bytes(*shared.out), image_bytes(*copied.out));
    ASSERT_EQ(tape_count(*shared.out), tape_count(*copied.out));
    uint32_t pointing_at_reads = 0;
    for (uint32_t i = 0; i < tape_count(*shared.out); ++i) {
        const TapeRecord& x = shared.out->records[i];
        const TapeRecord& y = copied.out->records[i];
        EXPECT_EQ(x.gap, y.gap) << i;
        EXPECT_EQ(x.baud, y.baud) << i;
        EXPECT_EQ(x.status, y.status) << i;
        EXPECT_FALSE(y.shared) << i;
        pointing_at_reads += x.shared;
    }
    // Every record but the two repairs points at a read's bytes.
    EXPECT_EQ(pointing_at_reads, tape_count(*shared.out) - 2);
    ASSERT_EQ(shared.left_out.size(), 1u);
    ASSERT_EQ(copied.left_out.size(), 1u);
    for (size_t k = 0; k < shared.left_out.size(); ++k) {
        EXPECT_EQ(shared.left_out[k].read, copied.left_out[k].read);
        EXPECT_EQ(shared.left_out[k].position, copied.left_out[k].position);
    }
}

TEST(SharedBytes, AConversionThatSharesTheReadWritesTheSame) {
    auto read = new_tape("ONE");
    add_record(*read, standard_block(1, false), 300, 1200);
    add_record(*read, {1, 2}, 20000, 600);
    classify_records(*read);
    auto copied = new_tape(), shared = new_tape();
    convert_read(*read, *copied, [](const MergeDecision&) {});
    convert_read(
        *read, *shared, [](const MergeDecision&) {}, OUTPUT_SHARES_READS);
    EXPECT_EQ(image_bytes(*shared), image_bytes(*copied));
    for (uint32_t i = 0; i < tape_count(*read); ++i) {
        EXPECT_EQ(shared->records[i].data, read->records[i].data);
        EXPECT_EQ(shared->records[i].gap, copied->records[i].gap);
        EXPECT_EQ(shared->records[i].baud, copied->records[i].baud);
    }
}

}  // namespace
