#include "app/run.h"

#include <cstdio>
#include <memory>

#include "analysis/checksum_rule.h"
#include "analysis/classify.h"
#include "analysis/convert.h"
#include "analysis/merge.h"
#include "analysis/normalise.h"
#include "app/diagnostics.h"
#include "app/merge_log.h"
#include "app/notes.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/run_summary.h"
#include "app/tape_files.h"
#include "tape/tape.h"

namespace {

// Everything a run holds, allocated once.
struct RUN_STORAGE {
    TAPE_IMAGE inputs[3];
    TAPE_IMAGE output;
    MERGE_WORKSPACE work;
};

void print_banner(std::ostream& out) {
    out << "TRITAPE v0.2" << std::endl;  // then the credit line
    out << "by the TRITAPE developers; three reads in, one good tape out" << std::endl;
    out << std::endl;
}

void print_usage(std::ostream& out) {
    out << "Use: TRITAPE file1.cas file2.cas file3.hex good.cas" << std::endl;
    out << "or" << std::endl;
    out << "Use: TRITAPE file1.cas file2.cas file3.hex good.cas -orgsp" << std::endl;
}

void print_help(std::ostream& out) {
    out << "\n"
           "Rebuilds one cassette image from three reads of the same tape. The first three\n"
           "names are the reads, the fourth the merged image to write; a name ending in s or S\n"
           "is a CAS file, any other a hex dump. A fifth argument, whatever it says, keeps the\n"
           "gaps as they were read instead of snapping them to 250, 3000 or 20000 ms.\n"
           "\n"
           "Options, before the first name:\n"
           "  -h, --help    print this help\n"
           "  --version     print the version\n"
           "  --keep-gaps   keep the gaps as they were read, as a fifth argument does\n"
           "  --map FILE    also write a map of the output's records to FILE\n"
           "  --convert     take two names, one read and the output, and write the read's\n"
           "                records as they are, in the output's format\n"
           "  --            end the options; every argument after it is a name\n"
           "\n"
           "Exit status:\n"
        << "  " << EXIT_DONE << "  the output was written (or help or the version was asked for)\n"
        << "  " << EXIT_NOT_WRITTEN
        << "  the output was not written: it could not be, or it is one of the reads\n"
        << "  " << EXIT_USAGE << "  wrong arguments; nothing was read or written" << std::endl;
}

// One image going out through the output writer.
struct IMAGE_OUTPUT {
    const TAPE_IMAGE* image;
    IMAGE_WRITER writer;
};

int write_image_output(std::FILE* file, const void* context) {
    const IMAGE_OUTPUT& output = *static_cast<const IMAGE_OUTPUT*>(context);
    return write_image_stream(*output.image, file, output.writer);
}

void read_input(TAPE_IMAGE& image, const char* name, std::ostream& err) {
    const TAPE_READ read = read_tape(image, name);
    if (read.file.error) print_problem(err, "warning: cannot read", name, read.file.error);
    if (read.audio) {
        print_recording_notes(err, name, read.recording);
    } else {
        const bool hex = !is_cas_name(name) && !read.file.cas_by_content;
        print_read_notes(err, name, read.file, hex);
    }
}

// Classifies the reads by the checksum rule their records show, said in a note, and reports
// them; returns the rule.
CHECKSUM_RULE classify_reads(TAPE_IMAGE* const reads[], const char* const names[], uint32_t n,
                             std::ostream& out, std::ostream& err) {
    for (uint32_t i = 0; i < n; ++i)
        classify_records(*reads[i]);
    const RULE_FINDING finding = find_checksum_rule(reads, n);
    print_rule_note(err, finding);
    for (uint32_t i = 0; i < n; ++i) {
        if (finding.rule != CHECKSUM_STANDARD) classify_records(*reads[i], finding.rule);
        print_tape_report(*reads[i], names[i], out);
    }
    return finding.rule;
}

// The output, then the map, once the reports and the closing note are printed; "Done" when
// both are written.
int write_results(const OPTIONS& options, const char* const names[], uint32_t n,
                  const TAPE_IMAGE& output, const MERGE_RESULT& merge, const RECORD_MAP& map,
                  std::ostream& out, std::ostream& err) {
    const char* output_name = options.output;
    // Caught only now, so the reports are printed as for any run.
    if (is_one_of(output_name, names, static_cast<int>(n))) {
        print_problem(err, "cannot write", output_name, "it is one of the reads");
        print_merge_notes(err, output_name, merge);
        return EXIT_NOT_WRITTEN;
    }
    const IMAGE_OUTPUT image_output = {&output, tape_writer(output_name)};
    const int error = write_output_file(output_name, write_image_output, &image_output);
    if (error) print_problem(err, "cannot write", output_name, error);
    print_merge_notes(err, output_name, merge);
    if (error) return EXIT_NOT_WRITTEN;
    print_written_notes(err, output_name, output);

    if (options.map) {
        const char* taken[4] = {};
        for (uint32_t i = 0; i < n; ++i)
            taken[i] = names[i];
        taken[n] = output_name;
        if (is_one_of(options.map, taken, static_cast<int>(n + 1))) {
            print_problem(err, "cannot write", options.map, "it is the output or one of the reads");
            return EXIT_NOT_WRITTEN;
        }
        const int map_error = write_output_file(options.map, write_record_map, &map);
        if (map_error) {
            print_problem(err, "cannot write", options.map, map_error);
            return EXIT_NOT_WRITTEN;
        }
    }
    out << "Done" << std::endl;
    return EXIT_DONE;
}

// One read alone: its records go out as they were read, reported like a merge's output.
int convert(const OPTIONS& options, RUN_STORAGE& storage, std::ostream& out, std::ostream& err) {
    TAPE_IMAGE* const read = &storage.inputs[0];
    const char* const names[1] = {options.reads[0]};
    read_input(*read, names[0], err);
    const CHECKSUM_RULE rule = classify_reads(&read, names, 1, out, err);

    TAPE_IMAGE& output = storage.output;
    const TAPE_IMAGE none;
    const TAPE_IMAGE* const reads[3] = {read, &none, &none};
    RUN_SUMMARY summary;
    summary.keep_rows = options.map != nullptr;
    convert_read(*read, output,
                 [&](const MERGE_DECISION& decision) { summarise(summary, decision, reads); });
    classify_records(output, rule);
    print_tape_report(output, options.output, out);
    print_damaged_as_read(err, options.output, *read);
    const NOT_WRITTEN not_written;
    const RECORD_MAP map = {&summary, &not_written, &output, reads};
    return write_results(options, names, 1, output, MERGE_RESULT{LIMIT_NONE}, map, out, err);
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const OPTIONS options = parse_options(argc, argv);
    if (options.action == ACTION_VERSION) {
        out << "tritape " TRITAPE_VERSION << std::endl;
        return EXIT_DONE;
    }
    if (options.action == ACTION_USAGE_ERROR) print_message(err, options.message);
    print_banner(out);
    if (options.action != ACTION_RUN && options.action != ACTION_CONVERT) {
        print_usage(out);
        if (options.action == ACTION_USAGE_ERROR) return EXIT_USAGE;
        print_help(out);
        return EXIT_DONE;
    }
    std::unique_ptr<RUN_STORAGE> storage(new RUN_STORAGE);
    if (options.action == ACTION_CONVERT) return convert(options, *storage, out, err);

    const char* const* names = options.reads;
    const char* output_name = options.output;
    const bool quantise_gaps = !options.keep_gaps;
    TAPE_IMAGE* const inputs[3] = {&storage->inputs[0], &storage->inputs[1], &storage->inputs[2]};
    for (int i = 0; i < 3; ++i)
        read_input(*inputs[i], names[i], err);
    const CHECKSUM_RULE rule = classify_reads(inputs, names, 3, out, err);

    TAPE_IMAGE& output = storage->output;
    const TAPE_IMAGE* const reads[3] = {inputs[0], inputs[1], inputs[2]};
    RUN_SUMMARY summary;
    summary.keep_rows = options.map != nullptr;
    const MERGE_RESULT merge = merge_tapes(
        *reads[0], *reads[1], *reads[2], output, storage->work,
        [&](const MERGE_DECISION& decision) {
            log_decision(out, decision);
            summarise(summary, decision, reads);
        },
        rule);
    out << std::endl;
    normalise_tape(output, quantise_gaps);
    classify_records(output, rule);
    print_tape_report(output, output_name, out);
    const READ_INDEX* const indexes[3] = {&storage->work.reads[0], &storage->work.reads[1],
                                          &storage->work.reads[2]};
    NOT_WRITTEN not_written;
    not_written.left_out = find_left_out(summary.passed, reads, indexes, output);
    not_written.damaged = find_damaged_unwritten(summary.passed_damaged, summary.written_from,
                                                 reads, indexes, output);
    print_closing_note(err, output_name, summary, not_written, output, reads);

    const RECORD_MAP map = {&summary, &not_written, &output, reads};
    return write_results(options, names, 3, output, merge, map, out, err);
}
