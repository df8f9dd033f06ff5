#include "app/run.h"

#include <cstring>
#include <memory>
#include <string>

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

// The warnings and notes a read gives beyond its records: one line of each kind.
void report_read(std::ostream& err, const char* name, const TAPE_READ& read) {
    const char* warning = "warning: cannot read";
    if (read.error) print_problem(err, warning, name, read.error);
    if (!read.audio) return;
    const AUDIO_READ_RESULT& r = read.recording;
    const std::string rate = std::to_string(r.sample_rate);
    if (r.format_error && !read.error) print_problem(err, warning, name, r.format_error);
    if (r.rate_too_low) print_problem(err, warning, name, "sample rate " + rate + " Hz is too low");
    if (r.rate_too_high) {
        print_problem(err, warning, name, "sample rate " + rate + " Hz is too high");
    }
    if (r.too_many_channels) {
        print_problem(err, warning, name,
                      std::to_string(r.channels) + " channels: only mono and stereo are read");
    }
    if (r.channel_kept != CHANNEL_MONO) {
        const bool right = r.channel_kept == CHANNEL_RIGHT;
        print_note(err, name,
                   std::string("stereo recording: kept the ") + (right ? "right" : "left") +
                       " channel (" + std::to_string(r.good_records[right]) +
                       " good records, the " + (right ? "left" : "right") + " one " +
                       std::to_string(r.good_records[!right]) + ")");
    }
    if (r.record_limit) {
        print_note(err, name,
                   "only the first " + std::to_string(MAX_DECODED_RECORDS) + " records were kept");
    }
    if (r.data_limit) {
        print_note(err, name, "no record past the first 8 MiB of record data was kept");
    }
    if (r.records_cut) {
        print_note(err, name,
                   std::to_string(r.records_cut) + " records longer than " +
                       std::to_string(MAX_DECODED_RECORD_BYTES) + " bytes were cut to that length");
    }
    if (read.image_full) {
        print_note(err, name,
                   "an image holds " + std::to_string(MAX_RECORDS) + " records of at most " +
                       std::to_string(MAX_RECORD_DATA) + " bytes: the rest was not kept");
    }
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

    for (int i = 0; i < 3; ++i)
        report_read(err, names[i], read_tape(storage->inputs[i], names[i]));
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
    const uint32_t fast = is_wav_name(output_name) ? records_above_tape_rates(output) : 0;
    if (fast) {
        print_note(err, output_name,
                   std::to_string(fast) + " records above " + std::to_string(MAX_AUDIO_BAUD) +
                       " baud: no tape deck will carry them");
    }
    out << "Done" << std::endl;
    return EXIT_DONE;
}
