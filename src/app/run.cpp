#include "app/run.h"

#include <cstring>
#include <memory>

#include "analysis/classify.h"
#include "analysis/merge.h"
#include "analysis/normalise.h"
#include "app/diagnostics.h"
#include "app/notes.h"
#include "app/output_file.h"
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

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    print_banner(out);
    const int arguments = argc - 1;
    if (arguments != 4 && arguments != 5) {
        print_usage(out);
        // Asked for, the usage text is an answer, not an error.
        const bool asked = arguments == 1 && std::strcmp(argv[1], "--help") == 0;
        return asked ? EXIT_DONE : EXIT_USAGE;
    }
    const char* const* names = argv + 1;
    const char* output_name = names[3];
    // A fifth argument keeps the gaps as read, whatever it says.
    const bool quantise_gaps = arguments == 4;

    std::unique_ptr<RUN_STORAGE> storage(new RUN_STORAGE);
    for (int i = 0; i < 3; ++i) {
        const READ_RESULT result = read_tape(storage->inputs[i], names[i]);
        if (result.error) print_problem(err, "warning: cannot read", names[i], result.error);
        const bool hex = !is_cas_name(names[i]) && !result.cas_by_content;
        print_read_notes(err, names[i], result, hex);
    }
    for (int i = 0; i < 3; ++i) {
        classify_records(storage->inputs[i]);
        print_tape_report(storage->inputs[i], names[i], out);
    }

    TAPE_IMAGE& output = storage->output;
    const TAPE_IMAGE* inputs = storage->inputs;
    const MERGE_RESULT merge =
        merge_tapes(inputs[0], inputs[1], inputs[2], output, storage->work, out);
    normalise_tape(output, quantise_gaps);
    classify_records(output);
    print_tape_report(output, output_name, out);

    const IMAGE_WRITER writer = tape_writer(output_name);
    const int error = write_output_file(output, output_name, writer);
    if (error) print_problem(err, "cannot write", output_name, error);
    print_merge_notes(err, output_name, merge);
    if (error) return EXIT_NOT_WRITTEN;
    print_written_notes(err, output_name, output, !is_cas_name(output_name));
    out << "Done" << std::endl;
    return EXIT_DONE;
}
