// Scores the merge of three recordings for the benchmarks: how many of a tape's records the
// merged image holds byte for byte with the byte vote alone and with the soft vote, how many
// records the soft vote wrote, and how many of those are no record of the tape (which must be
// none).
//
//   merge_score TAPE.cas READ1 READ2 READ3
//
// Prints "BYTE SOFT WRITTEN WRONG". The reads are read, classified and merged as the tool does,
// and the merged image normalised (gaps and fresh checksums) before it is compared.
#include <cstdio>
#include <memory>

#include "analysis/checksum_rule.h"
#include "analysis/classify.h"
#include "analysis/merge.h"
#include "analysis/normalise.h"
#include "app/tape_files.h"
#include "tape/cas_file.h"

namespace {

struct Score {
    uint32_t whole;    // records of the tape the output holds
    uint32_t written;  // records the soft vote wrote
    uint32_t wrong;    // of them, none of the tape's
};

bool holds(const TapeImage& image, const TapeRecord& record) {
    for (const TapeRecord& r : image.records) {
        if (records_equal(r, record)) return true;
    }
    return false;
}

Score merge_and_score(const TapeImage& tape, const TapeImage* const reads[3], ChecksumRule rule,
                      bool soft) {
    std::unique_ptr<TapeImage> output(new TapeImage);
    std::unique_ptr<MergeWorkspace> work(new MergeWorkspace);
    work->soft_vote = soft;
    std::vector<uint32_t> soft_slots;
    merge_tapes(
        *reads[0], *reads[1], *reads[2], *output, *work,
        [&](const MergeDecision& d) {
            if (d.kind != DECISION_RECORD) return;
            // A record put in front of written ones moves them up by one.
            for (uint32_t& slot : soft_slots)
                slot += slot >= d.slot;
            if (d.soft) soft_slots.push_back(d.slot);
        },
        rule);
    normalise_tape(*output, true);
    Score score{0, static_cast<uint32_t>(soft_slots.size()), 0};
    for (const TapeRecord& record : tape.records)
        score.whole += holds(*output, record);
    for (const uint32_t slot : soft_slots)
        score.wrong += !holds(tape, output->records[slot]);
    return score;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "use: merge_score TAPE.cas READ1 READ2 READ3\n");
        return 2;
    }
    std::unique_ptr<TapeImage> tape(new TapeImage);
    if (read_cas(*tape, argv[1]).error != 0) {
        std::fprintf(stderr, "merge_score: cannot read %s\n", argv[1]);
        return 1;
    }
    std::unique_ptr<TapeImage> images[3];
    TapeImage* reads[3];
    for (int r = 0; r < 3; ++r) {
        images[r].reset(new TapeImage);
        reads[r] = images[r].get();
        read_tape(*reads[r], argv[2 + r]);
        classify_records(*reads[r]);
    }
    const RuleFinding finding = find_checksum_rule(reads, 3);
    if (finding.rule != CHECKSUM_STANDARD) {
        for (TapeImage* read : reads)
            classify_records(*read, finding.rule);
    }
    const TapeImage* const merged[3] = {reads[0], reads[1], reads[2]};
    const Score byte_vote = merge_and_score(*tape, merged, finding.rule, false);
    const Score soft_vote = merge_and_score(*tape, merged, finding.rule, true);
    std::printf("%u %u %u %u\n", byte_vote.whole, soft_vote.whole, soft_vote.written,
                soft_vote.wrong);
    return 0;
}
