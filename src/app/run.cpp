#include "app/run.h"

#include <cstdio>
#include <memory>

#include "analysis/classify.h"
#include "analysis/merge.h"
#include "analysis/normalise.h"
#include "app/diagnostics.h"
#include "app/merge_log.h"
#include "app/notes.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/progress.h"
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

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const OPTIONS options = parse_options(argc, argv);
    if (options.action == ACTION_VERSION) {
        out << "tritape " TRITAPE_VERSION << std::endl;
        return EXIT_DONE;
    }
    if (options.action == ACTION_USAGE_ERROR) print_message(err, options.message);
    if (options.action == ACTION_RUN && is_unwritable_audio_name(options.output)) {
        // What the name asks for can only be refused, before anything is read.
        print_message(err, "cannot write this audio format; use .wav, .flac or .ogg");
        print_banner(out);
        print_usage(out);
        return EXIT_USAGE;
    }
    print_banner(out);
    if (options.action != ACTION_RUN) {
        print_usage(out);
        if (options.action == ACTION_USAGE_ERROR) return EXIT_USAGE;
        print_help(out);
        return EXIT_DONE;
    }
    const char* const* names = options.reads;
    const char* output_name = options.output;
    const bool quantise_gaps = !options.keep_gaps;

    std::unique_ptr<RUN_STORAGE> storage(new RUN_STORAGE);
    const bool terminal = is_terminal_stream(err);
    for (int i = 0; i < 3; ++i) {
        PROGRESS_LINE line;
        progress_start(line, err, names[i]);
        const AUDIO_PROGRESS progress{progress_report, &line};
        const TAPE_READ read =
            read_tape(storage->inputs[i], names[i], terminal ? &progress : nullptr);
        progress_end(line);
        if (read.file.error) print_problem(err, "warning: cannot read", names[i], read.file.error);
        if (read.audio) {
            print_recording_notes(err, names[i], read.recording);
        } else {
            const bool hex = !is_cas_name(names[i]) && !read.file.cas_by_content;
            print_read_notes(err, names[i], read.file, hex);
        }
    }
    for (int i = 0; i < 3; ++i) {
        classify_records(storage->inputs[i]);
        print_tape_report(storage->inputs[i], names[i], out);
    }

    TAPE_IMAGE& output = storage->output;
    const TAPE_IMAGE* inputs = storage->inputs;
    const TAPE_IMAGE* const reads[3] = {&inputs[0], &inputs[1], &inputs[2]};
    RUN_SUMMARY summary;
    summary.keep_rows = options.map != nullptr;
    const MERGE_RESULT merge = merge_tapes(inputs[0], inputs[1], inputs[2], output, storage->work,
                                           [&](const MERGE_DECISION& decision) {
                                               log_decision(out, decision);
                                               summarise(summary, decision, reads);
                                           });
    out << std::endl;
    normalise_tape(output, quantise_gaps);
    classify_records(output);
    print_tape_report(output, output_name, out);
    const READ_INDEX* const indexes[3] = {&storage->work.reads[0], &storage->work.reads[1],
                                          &storage->work.reads[2]};
    const std::vector<READ_POSITION> left_out =
        find_left_out(summary.passed, reads, indexes, output);
    print_closing_note(err, output_name, summary, left_out, output, reads);

    // Caught only now, so the reports are printed as for any run.
    if (is_one_of(output_name, names, 3)) {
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
        const char* const taken[4] = {names[0], names[1], names[2], output_name};
        if (is_one_of(options.map, taken, 4)) {
            print_problem(err, "cannot write", options.map, "it is the output or one of the reads");
            return EXIT_NOT_WRITTEN;
        }
        const RECORD_MAP map = {&summary, &left_out, &output, reads};
        const int map_error = write_output_file(options.map, write_record_map, &map);
        if (map_error) {
            print_problem(err, "cannot write", options.map, map_error);
            return EXIT_NOT_WRITTEN;
        }
    }
    out << "Done" << std::endl;
    return EXIT_DONE;
}
