#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "analysis/checksum_rule.h"
#include "analysis/classify.h"
#include "analysis/convert.h"
#include "analysis/merge.h"
#include "analysis/merge_outcome.h"
#include "analysis/normalise.h"
#include "app/diagnostics.h"
#include "app/merge_log.h"
#include "app/notes.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/progress.h"
#include "app/run_summary.h"
#include "app/same_file.h"
#include "app/standard_output.h"
#include "app/tape_files.h"
#include "app/tape_report.h"
#include "app/usage.h"
#include "tape/cas_file.h"
#include "tape/tape.h"

namespace {

// Everything a run holds, allocated once. The output points at the reads' bytes: declared
// after them, it goes first.
struct RunStorage {
    TapeImage inputs[3];
    TapeImage output;
    MergeWorkspace work;
};

// One image going out through the output writer.
struct ImageOutput {
    const TapeImage* image;
    ImageWriter writer;
};

int write_image_output(std::FILE* file, const void* context) {
    const ImageOutput& output = *static_cast<const ImageOutput*>(context);
    return write_image_stream(*output.image, file, output.writer);
}

// The map's name is checked against the output's too, so its refusal says both.
const char* refusal_reason(int index) {
    return index == 0 ? "it is one of the reads" : "it is the output or one of the reads";
}

// Says what failed; EXIT_DONE, EXIT_NOT_WRITTEN, or EXIT_WRITTEN_BUT when only the folder's
// sync after the rename failed.
int say_written(std::ostream& err, const char* name, const OutputResult& result) {
    if (!result.written) {
        print_problem(err, "cannot write", name, result.error);
        return EXIT_NOT_WRITTEN;
    }
    if (result.error) {
        print_problem(err, "cannot flush the folder of", name, result.error);
        return EXIT_WRITTEN_BUT;
    }
    return EXIT_DONE;
}

void read_input(TapeImage& image, const char* name, std::ostream& err) {
    ProgressLine line;
    progress_start(line, err, name);
    const AudioProgress progress{progress_report, &line};
    const ReadResult read = read_tape(image, name, is_terminal_stream(err) ? &progress : nullptr);
    progress_end(line);
    print_read_notes(err, name, read);
}

// Classifies the reads by the checksum rule their records show, said in a note, and reports
// them; returns the rule.
ChecksumRule classify_reads(TapeImage* const reads[], const char* const names[], uint32_t n,
                            std::ostream& out, std::ostream& err) {
    for (uint32_t i = 0; i < n; ++i)
        classify_records(*reads[i]);
    const RuleFinding finding = find_checksum_rule(reads, n);
    print_rule_note(err, finding);
    for (uint32_t i = 0; i < n; ++i) {
        if (finding.rule != CHECKSUM_STANDARD) classify_records(*reads[i], finding.rule);
        print_tape_report(*reads[i], names[i], out);
    }
    return finding.rule;
}

// The output, then the map, once the reports and the closing note are printed; "Done" when
// both are written.
int write_results(const Options& options, const char* const names[], uint32_t n, TapeImage& output,
                  const MergeResult& merge, const RecordMap& map, std::ostream& out,
                  std::ostream& err) {
    const char* output_name = options.output;
    // Caught only now, so the reports are printed as for any run; but before anything is
    // written, so that a refused map leaves the output as it was too.
    const char* const written[2] = {output_name, options.map};
    const int clash = first_written_clash(names, static_cast<int>(n), written, options.map ? 2 : 1);
    if (clash >= 0) {
        print_problem(err, "cannot write", written[clash], refusal_reason(clash));
        print_merge_notes(err, output_name, merge);
        return EXIT_NOT_WRITTEN;
    }
    if (const char* missing = output_unavailable(output_name)) {
        print_problem(err, "cannot write", output_name, missing);
        print_merge_notes(err, output_name, merge);
        return EXIT_NOT_WRITTEN;
    }
    // What standard output holds is out before the writing, which may take long.
    send_output(out);
    // So that the map says what the file says.
    const uint32_t gaps_cut = is_cas_name(output_name) ? fit_gaps_to_cas(output) : 0;
    const ImageOutput image_output = {&output, tape_writer(output_name)};
    int status = say_written(err, output_name,
                             write_output_file(output_name, write_image_output, &image_output));
    print_merge_notes(err, output_name, merge);
    if (status == EXIT_NOT_WRITTEN) return status;
    print_written_notes(err, output_name, output, gaps_cut);

    if (options.map) {
        // The output is written: whatever fails now, the run ends with EXIT_WRITTEN_BUT.
        if (say_written(err, options.map, write_output_file(options.map, write_record_map, &map)) !=
            EXIT_DONE) {
            status = EXIT_WRITTEN_BUT;
        }
    }
    if (status == EXIT_DONE) out << "Done" << std::endl;
    return status;
}

// One read alone: its records go out as they were read, reported like a merge's output.
int convert_run(const Options& options, std::ostream& out, std::ostream& err) {
    std::unique_ptr<RunStorage> storage(new RunStorage);
    TapeImage* const read = &storage->inputs[0];
    const char* const names[1] = {options.reads[0]};
    send_output(out);  // the banner, while a recording is decoded
    read_input(*read, names[0], err);
    const ChecksumRule rule = classify_reads(&read, names, 1, out, err);

    TapeImage& output = storage->output;
    const TapeImage none;
    const TapeImage* const reads[3] = {read, &none, &none};
    RunSummary summary;
    summary.keep_rows = options.map != nullptr;
    // The reads live as long as the output: it points at their bytes.
    const MergeResult converted = convert_read(
        *read, output, [&](const MergeDecision& decision) { summarise(summary, decision); },
        OUTPUT_SHARES_READS);
    classify_records(output, rule);
    print_tape_report(output, options.output, out);
    print_damaged_as_read(err, options.output, *read);
    const RecordMap map = {&summary, &converted.outcome, &output, reads};
    return write_results(options, names, 1, output, converted, map, out, err);
}

int merge_run(const Options& options, std::ostream& out, std::ostream& err) {
    const char* const* names = options.reads;
    const char* output_name = options.output;
    const bool quantise_gaps = !options.keep_gaps;

    std::unique_ptr<RunStorage> storage(new RunStorage);
    TapeImage* const inputs[3] = {&storage->inputs[0], &storage->inputs[1], &storage->inputs[2]};
    send_output(out);  // the banner, while recordings are decoded
    for (int i = 0; i < 3; ++i)
        read_input(*inputs[i], names[i], err);
    const ChecksumRule rule = classify_reads(inputs, names, 3, out, err);

    TapeImage& output = storage->output;
    const TapeImage* const reads[3] = {inputs[0], inputs[1], inputs[2]};
    RunSummary summary;
    summary.keep_rows = options.map != nullptr;
    MergeLog log = merge_log_to(out);
    // The reads live as long as the output: it points at their bytes.
    MergeResult merge = merge_tapes(
        *reads[0], *reads[1], *reads[2], output, storage->work,
        [&](const MergeDecision& decision) {
            log_decision(log, decision);
            summarise(summary, decision);
        },
        rule, OUTPUT_SHARES_READS);
    out << std::endl;
    normalise_tape(output, quantise_gaps);
    classify_records(output, rule);
    print_tape_report(output, output_name, out);
    find_not_written(merge.outcome, reads, storage->work, output);
    print_closing_note(err, output_name, merge.outcome, output, reads);

    const RecordMap map = {&summary, &merge.outcome, &output, reads};
    return write_results(options, names, 3, output, merge, map, out, err);
}

int run_action(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.action == ACTION_VERSION) {
        out << "tritape " TRITAPE_VERSION << std::endl;
        return EXIT_DONE;
    }
    if (options.action == ACTION_USAGE_ERROR) print_message(err, options.message);
    if ((options.action == ACTION_RUN || options.action == ACTION_CONVERT) &&
        is_unwritable_audio_name(options.output)) {
        // What the name asks for can only be refused, before anything is read.
        print_message(err, "cannot write this audio format; use .wav, .flac or .ogg");
        print_banner(out);
        print_usage(out);
        return EXIT_USAGE;
    }
    print_banner(out);
    switch (options.action) {
        case ACTION_USAGE_ERROR:
            print_usage(out);
            return EXIT_USAGE;
        case ACTION_HELP:
            print_usage(out);
            print_help(out);
            return EXIT_DONE;
        case ACTION_CONVERT:
            return convert_run(options, out, err);
        case ACTION_RUN:
        case ACTION_VERSION:
            break;
    }
    return merge_run(options, out, err);
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    int status = run_action(parse_options(argc, argv), out, err);
    // A reader that went away is no failure: the output is written all the same.
    const int out_error = output_error(out);
    if (out_error) {
        print_message(err,
                      std::string("cannot write standard output: ") + std::strerror(out_error));
        if (status == EXIT_DONE) status = EXIT_WRITTEN_BUT;
    }
    return status;
}
