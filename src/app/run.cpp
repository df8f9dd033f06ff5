#include "app/run.h"

#include <cstring>
#include <memory>

#include "analysis/classify.h"
#include "analysis/merge.h"
#include "analysis/normalise.h"
#include "app/diagnostics.h"
#include "app/output_file.h"
#include "app/tape_files.h"
#include "tape/tape.h"

namespace {

// Everything a run holds, allocated once.
struct RUN_STORAGE {
    CAS_FILE inputs[3];
    CAS_FILE output;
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
    for (CAS_FILE& input : storage->inputs)
        tape_init(input);
    tape_init(storage->output);

    for (int i = 0; i < 3; ++i) {
        const int error = read_tape(storage->inputs[i], names[i]);
        if (error) print_problem(err, "warning: cannot read", names[i], error);
    }
    for (int i = 0; i < 3; ++i) {
        classify_records(storage->inputs[i]);
        print_tape_report(storage->inputs[i], names[i], out);
    }

    CAS_FILE& output = storage->output;
    const CAS_FILE* inputs = storage->inputs;
    merge_tapes(inputs[0], inputs[1], inputs[2], output, storage->work, out);
    normalise_tape(output, quantise_gaps);
    classify_records(output);
    print_tape_report(output, output_name, out);

    const int error = write_output_file(output, output_name, tape_writer(output_name));
    if (error) {
        print_problem(err, "cannot write", output_name, error);
        return EXIT_NOT_WRITTEN;
    }
    out << "Done" << std::endl;
    return EXIT_DONE;
}
