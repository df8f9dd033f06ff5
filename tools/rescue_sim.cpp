// Rescue simulation: makes seeded tapes and three damaged reads of each, merges them through
// run() in-process and counts, per fault mix, how many fair tapes come back whole. A tape is
// fair when each of its records is intact in at least two reads; whole when the output holds
// exactly its records, in order, byte for byte. With --held it makes reads as decoded
// recordings give them instead (each losing 5-30% of its records, at a speed of its own) and
// counts the records some read holds intact that come back, and the records written besides.
//
//   rescue_sim [--length L] [--records N] [--boot K] [--tapes T] [--seed S] [--held]
//              [--mix NAME] [--jobs J]
//   rescue_sim [--length L] [--records N] [--boot K] --mix NAME --dump SEED DIR
//
// Only the driver's entry point is used: the reads are written as CAS files here and the
// output is parsed here, so the simulation survives a rewrite of the tape model.
#include "rescue_sim.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"

namespace {

constexpr uint32_t CUT_SHARE = 125000;  // 1 damaged record in 8 is cut short
// The cap applies per mix to the seeds listed under a table, but to run() errors it applies once
// for all mixes together.
constexpr size_t MAX_LISTED = 5;
// Together with the 100 spare bytes in read_results this bounds a results line. With a 64-bit
// index the numbers take at most 85 characters and their separating spaces 11, then come 200 of
// text, the newline and the terminator: 298 of the 300 bytes. Adding a field to write_result means
// checking this sum again.
constexpr size_t MAX_ERROR_TEXT = 200;

// Rates are in parts per million, so 25000 is 2.5% of the records. The held flag decides which of
// the two rate sets make_tape hands on; the other one is only a filler.
struct Mix {
    // The name is more than a label: job_tape_seed mixes it into each tape's seed, so renaming a
    // mix gives it other tapes, while moving it within the table does not.
    const char* name;
    bool held;  // a mix of the held mode, with held_rates; else rates
    SimRates rates;
    SimHeldRates held_rates;
};

// Fills the held_rates slot of the fair mixes, where make_tape does not read it.
constexpr SimHeldRates NO_HELD_RATES = {0, 0, 0, 0, 0, 0, 0, 0};
// The held mode: each read loses 5-30% of its records, runs within 3% of true speed, its gaps
// within 5%; noise blocks of 1 to 64 bytes before 2% of the records, a quarter of them with a
// checksum that agrees; and in the second mix 1% of the records kept are damaged as well.
constexpr SimHeldRates LOSSY = {50000, 300000, 30000, 50000, 20000, 250000, 0, CUT_SHARE};
// Differs from LOSSY only in the 10000 where that has 0: 1% of the records kept are damaged.
constexpr SimHeldRates LOSSY_DAMAGED = {50000, 300000, 30000, 50000,
                                        20000, 250000, 10000, CUT_SHARE};
// The fair mixes: low enough that most tapes of 300 records stay fair (a record needs two of
// three reads spoiled to make a tape unfair); noise never makes one unfair.
const Mix MIXES[] = {
    {"damage", false, {25000, 0, 0, CUT_SHARE}, NO_HELD_RATES},
    {"drop", false, {0, 20000, 0, CUT_SHARE}, NO_HELD_RATES},
    {"noise", false, {0, 0, 20000, CUT_SHARE}, NO_HELD_RATES},
    {"all-low", false, {10000, 5000, 10000, CUT_SHARE}, NO_HELD_RATES},
    {"all-high", false, {15000, 10000, 20000, CUT_SHARE}, NO_HELD_RATES},
    {"lossy", true, {}, LOSSY},
    {"lossy-damaged", true, {}, LOSSY_DAMAGED},
};

// What the command line asks for, with the defaults of a plain run. The two text pointers point
// into argv and are not copied. A null mix means all mixes of the mode in use, and dir is only
// accepted together with dump.
struct SimOptions {
    SimShape shape{SIM_STD_LENGTH, 60, 0};
    uint32_t tapes = 1000;
    uint64_t seed = 1;
    const char* mix = nullptr;
    bool held = false;
    uint32_t jobs = 1;
    bool dump = false;
    uint64_t dump_seed = 0;
    const char* dir = nullptr;
};

// The verdict on one tape. read_results and dump fill it by position in braces, so a field added
// or moved here must be changed there too, and in the line format write_result and read_results
// share if workers are to pass it on.
struct TapeResult {
    bool fair;
    bool whole;
    bool kept;  // every record there, perhaps with others between

    // When this is not 0 the output is not read at all, so whole and kept are both false and the
    // tape is counted as if nothing had been written.
    int status;       // run()'s
    std::string err;  // run()'s error text when status is not 0
    SimHeldCount held;
    uint32_t in_front;  // records the merge put in front of records already written
};

// The files one worker reuses for every tape.
struct WorkFiles {
    // Three input paths in the order in which run() gets them. In a dump they point into the
    // developer's folder, while out stays in the work folder.
    std::string read[3];
    std::string out;
};

// Set by SIGINT or SIGTERM; a run stops between tapes and still removes its folder.
volatile sig_atomic_t g_stop = 0;

// Does no more than set the flag, because little else is allowed inside a signal handler.
// run_share looks at it before each tape.
void on_stop_signal(int) {
    g_stop = 1;
}

// Forked workers inherit these handlers, so a worker that gets a signal also finishes its tape and
// leaves through its normal exit path.
void catch_stop_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a parent waiting for its workers wakes up to pass the stop on.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void print_usage(std::FILE* to) {
    std::fprintf(to,
                 "Use: rescue_sim [--length L] [--records N] [--boot K] [--tapes T] [--seed S]\n"
                 "                [--held] [--mix NAME] [--jobs J]\n"
                 "or:  rescue_sim [--length L] [--records N] [--boot K] --mix NAME --dump SEED "
                 "DIR\n"
                 "mixes:");
    for (const Mix& mix : MIXES) {
        if (!mix.held) std::fprintf(to, " %s", mix.name);
    }
    std::fprintf(to, "\nheld mixes (--held runs them all):");
    for (const Mix& mix : MIXES) {
        if (mix.held) std::fprintf(to, " %s", mix.name);
    }
    std::fprintf(to, "\n");
}

// Reads the whole text as one number or fails: empty text, trailing characters and values past 64
// bits are refused. The leading minus is caught first because strtoull would take "-1" and wrap it
// to the largest value. On failure value may already have been overwritten.
bool parse_u64(const char* text, uint64_t& value) {
    if (!text || !*text || *text == '-') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts the 0x form in which hex_seed prints seeds, so a listed seed can be pasted
    // after --dump. It also reads a leading 0 as octal: "010" is 8.
    value = std::strtoull(text, &end, 0);
    return errno == 0 && *end == '\0';
}

// Both bounds are inclusive. The range is checked on the 64-bit number before narrowing, so
// 4294967297 is refused and does not turn into 1. Unlike parse_u64 it leaves value alone on
// failure.
bool parse_u32(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
    uint64_t wide = 0;
    if (!parse_u64(text, wide) || wide < low || wide > high) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// Returns a pointer into MIXES itself, which lives as long as the program. simulate relies on that
// when it picks the chosen mix by comparing addresses.
const Mix* find_mix(const char* name) {
    for (const Mix& mix : MIXES) {
        if (std::strcmp(mix.name, name) == 0) return &mix;
    }
    return nullptr;
}

// Walks the arguments in any order. An option with a value falls through to the shared check at
// the end of the loop, which reports a bad or absent value and then steps over it; --held and the
// folder take no value and skip that with continue. When an option is repeated the last one wins.
bool parse_options(int argc, char** argv, SimOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        // Null when the option is the last argument. parse_u64 and the --mix branch both treat
        // null as a bad value, so the option is reported and not run past the end of argv.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (std::strcmp(option, "--length") == 0) {
            ok = parse_u32(value, 2, SIM_MAX_LENGTH, options.shape.length);
        } else if (std::strcmp(option, "--records") == 0) {
            ok = parse_u32(value, 1, 1000000, options.shape.records);
        } else if (std::strcmp(option, "--boot") == 0) {
            ok = parse_u32(value, 0, 1000000, options.shape.boot);
        } else if (std::strcmp(option, "--tapes") == 0) {
            ok = parse_u32(value, 1, 100000000, options.tapes);
        } else if (std::strcmp(option, "--seed") == 0) {
            ok = parse_u64(value, options.seed);
        } else if (std::strcmp(option, "--jobs") == 0) {
            ok = parse_u32(value, 1, 256, options.jobs);
        } else if (std::strcmp(option, "--mix") == 0) {
            ok = value && find_mix(value);
            options.mix = value;
        } else if (std::strcmp(option, "--held") == 0) {
            options.held = true;
            continue;
        } else if (std::strcmp(option, "--dump") == 0) {
            // Takes only the seed. The folder that follows is picked up as a bare word on a later
            // turn of the loop, so it may stand anywhere among the arguments.
            ok = parse_u64(value, options.dump_seed);
            options.dump = true;
        } else if (option[0] != '-' && !options.dir) {
            options.dir = option;
            continue;
        } else {
            std::fprintf(stderr, "rescue_sim: unknown argument '%s'\n", option);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "rescue_sim: bad value for %s: '%s'\n", option,
                         value ? value : "");
            return false;
        }
        ++i;
    }
    // Can only be checked once the loop is done, since the mix and the folder may come after
    // --dump. dump() relies on this check and uses both without testing them.
    if (options.dump && (!options.mix || !options.dir)) {
        std::fprintf(stderr, "rescue_sim: --dump needs --mix NAME and a folder\n");
        return false;
    }
    // A bare word was taken as the folder before it was known whether --dump would follow. Without
    // --dump it is a stray argument after all and gets the same message as one.
    if (!options.dump && options.dir) {
        std::fprintf(stderr, "rescue_sim: unknown argument '%s'\n", options.dir);
        return false;
    }
    return true;
}

// Creates or overwrites the file and succeeds only if every byte went out and the close worked
// too.
bool write_bytes(const std::string& path, const SimBytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the condition so that it happens even after a short write. Its
    // result counts because buffered bytes may reach the file only then, and a full disk can show
    // up as late as this.
    return std::fclose(file) == 0 && written;
}

// Replaces whatever bytes held before; on failure it may be left empty or partly filled.
bool read_bytes(const std::string& path, SimBytes& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 both at the end of the file and on an error, so the two are told apart here,
    // before the close makes the stream unusable.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Always 18 characters, with zeros in front: seed 1 gives 0x0000000000000001. The text goes into
// the description of the tape and into the seed lists.
std::string hex_seed(uint64_t seed) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, seed);
    return text;
}

// The text handed to sim_cas_bytes for all three reads of a tape and, in a dump, for the original
// too, so the files of one tape agree on it.
std::string description(uint64_t seed) {
    return "RESCUE SIM " + hex_seed(seed);
}

// Both simulate_tape and dump build their tapes here, so a listed seed with the same shape and mix
// goes through the same steps again. Each read is made straight from the original, not from the
// read before it, and the read number is passed along with the seed. Fails only when the original
// cannot be made.
bool make_tape(const SimShape& shape, const Mix& mix, uint64_t seed,
               std::vector<SimRecord>& original, SimRead reads[3]) {
    if (!sim_make_original(shape, seed, original)) return false;
    for (uint32_t r = 0; r < 3; ++r) {
        if (mix.held) {
            sim_make_held_read(original, mix.held_rates, seed, r, reads[r]);
        } else {
            sim_make_read(original, mix.rates, seed, r, reads[r]);
        }
    }
    return true;
}

// Log lines of records whose number is below the count written before them: records put in
// front of written ones.
uint32_t records_in_front(const std::string& log) {
    uint32_t written = 0, in_front = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // Other log lines are skipped and do not count as written. For example, record numbers 0,
        // 1, 1, 3 give one in front: the second 1 is below the 2 written before it, while the 3 is
        // equal to its count and passes.
        if (line.compare(0, 7, "Record:") != 0) continue;
        if (std::strtoul(line.c_str() + 7, nullptr, 10) < written) ++in_front;
        ++written;
    }
    return in_front;
}

// Merges the three files; fills whole from the output. False when the reads cannot be
// written, which ends the simulation.
bool merge_and_judge(const std::vector<SimRecord>& original, const SimRead reads[3], uint64_t seed,
                     const WorkFiles& files, TapeResult& result) {
    // A failed merge is a result and not an error of the simulation: status and err are filled in,
    // the tape counts as not whole, and the function still returns true. It leaves result.fair to
    // the caller.
    const std::string text = description(seed);
    for (int r = 0; r < 3; ++r) {
        if (!write_bytes(files.read[r], sim_cas_bytes(text, reads[r].records))) {
            std::fprintf(stderr, "rescue_sim: cannot write %s\n", files.read[r].c_str());
            return false;
        }
    }
    // A run that writes nothing must not be judged by the last tape's output.
    std::remove(files.out.c_str());
    // Laid out like a command line: program name, three reads, output. The pointers borrow from
    // files, which outlives the call.
    const char* argv[] = {"tritape", files.read[0].c_str(), files.read[1].c_str(),
                          files.read[2].c_str(), files.out.c_str()};
    std::ostringstream log;
    std::ostringstream err;
    result.status = run(5, argv, log, err);
    result.err = result.status == 0 ? std::string() : err.str();
    result.in_front = records_in_front(log.str());
    SimBytes output;
    std::vector<SimBytes> records;
    // The conditions run in this order because each needs the one before: a run that succeeded, a
    // file that can be read, and bytes that parse as records. If one fails, the judges below see
    // no output, and the held count gets an empty list.
    const bool read =
        result.status == 0 && read_bytes(files.out, output) && sim_cas_records(output, records);
    result.whole = read && sim_is_whole(original, records);
    result.kept = read && sim_keeps_all(original, records);
    result.held = sim_count_held(original, reads, read ? records : std::vector<SimBytes>());
    return true;
}

// Makes, judges and merges one tape. False means that the tape could not be made or its reads not
// written, and it ends the whole worker's share.
bool simulate_tape(const SimShape& shape, const Mix& mix, uint64_t seed, const WorkFiles& files,
                   TapeResult& result) {
    std::vector<SimRecord> original;
    SimRead reads[3];
    if (!make_tape(shape, mix, seed, original, reads)) {
        std::fprintf(stderr, "rescue_sim: cannot make %u distinct records of %u bytes\n",
                     shape.boot + shape.records, shape.length);
        return false;
    }
    // Fairness depends only on the reads and is settled before the merge, so the merge's outcome
    // cannot influence it.
    result.fair = sim_is_fair(reads, original.size());
    return merge_and_judge(original, reads, seed, files, result);
}

// The worker number leads each file name, so processes sharing the folder never write to each
// other's files: worker 2 has 2-read1.cas to 2-read3.cas and 2-out.cas.
WorkFiles work_files(const std::string& dir, uint32_t worker) {
    const std::string stem = dir + "/" + std::to_string(worker) + "-";
    WorkFiles files;
    for (int r = 0; r < 3; ++r)
        files.read[r] = stem + "read" + std::to_string(r + 1) + ".cas";
    files.out = stem + "out.cas";
    return files;
}

// Under /dev/shm where there is one: a tape's four files never reach a disk.
bool make_work_dir(std::string& dir) {
    struct stat info;
    std::string base;
    // The directory test alone is not enough: the path may exist and still not be writable for
    // this user, in which case the ordinary temporary folder is used.
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0) {
        base = "/dev/shm";
    } else {
        std::error_code error;
        base = std::filesystem::temp_directory_path(error).string();
        if (error) base = "/tmp";
    }
    std::string pattern = base + "/rescue_sim-XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer with a
    // terminator. The random part lets several simulations run side by side.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        std::fprintf(stderr, "rescue_sim: cannot make a folder in %s: %s\n", base.c_str(),
                     std::strerror(errno));
        return false;
    }
    dir = name.data();
    return true;
}

// The overload with an error code does not throw on a file system error, and a folder that cannot
// be removed does not change the exit status.
void remove_work_dir(const std::string& dir) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
}

// One line per tape: index, fair, whole, status, then the error text on one line.
void write_result(std::FILE* file, size_t index, const TapeResult& result) {
    // Results are read back line by line, so the text is cut to its limit and line breaks become
    // spaces; otherwise one long or multi-line message would spill into the next record.
    std::string err = result.err.substr(0, MAX_ERROR_TEXT);
    for (char& c : err) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const SimHeldCount& held = result.held;
    std::fprintf(file, "%zu %d %d %d %u %u %u %u %d %u %d %s\n", index, result.fair ? 1 : 0,
                 result.whole ? 1 : 0, result.kept ? 1 : 0, held.held, held.held_back,
                 held.others_back, held.extra, held.all_held ? 1 : 0, result.in_front,
                 result.status, err.c_str());
}

// Takes in one worker's lines and stores each at the index it carries, so the order in which the
// workers finished does not matter. The first malformed line or index out of range makes it fail.
bool read_results(const std::string& path, std::vector<TapeResult>& results) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char line[MAX_ERROR_TEXT + 100];
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, file)) {
        size_t index = 0;
        int fair = 0, whole = 0, kept = 0, all_held = 0, status = 0, used = 0;
        SimHeldCount held;
        unsigned in_front = 0;
        // Eleven is the number of values converted; %n is not counted. The space before it
        // swallows the blank after the status, and with an empty error text the newline as well,
        // so used marks where the text starts or the end of the line.
        ok = std::sscanf(line, "%zu %d %d %d %u %u %u %u %d %u %d %n", &index, &fair, &whole, &kept,
                         &held.held, &held.held_back, &held.others_back, &held.extra, &all_held,
                         &in_front, &status, &used) == 11 &&
             index < results.size();
        if (!ok) break;
        std::string err = line + used;
        if (!err.empty() && err.back() == '\n') err.pop_back();
        held.all_held = all_held != 0;
        // The line carries whole only once; it is copied into the held count here.
        held.whole = whole != 0;
        results[index] = TapeResult{fair != 0, whole != 0, kept != 0, status, err, held, in_front};
    }
    std::fclose(file);
    return ok;
}

// The work to share out. Tapes are numbered flat across all mixes, m * tapes + i, so with 1000
// tapes per mix number 2345 is tape 345 of the mix at index 2. The shape pointer borrows from the
// options, which must outlive the job.
struct Job {
    const SimShape* shape;
    std::vector<const Mix*> mixes;
    uint32_t tapes;
    uint64_t seed;
    std::string dir;
};

// Uses the mix's name and the tape's number within the mix, not the flat number. A tape thus keeps
// its seed whether its mix runs alone or with others, and however many jobs there are.
uint64_t job_tape_seed(const Job& job, size_t flat) {
    return sim_tape_seed(job.seed, job.mixes[flat / job.tapes]->name, flat % job.tapes);
}

// Worker `worker` of `workers` takes every workers-th tape; 0 done, 1 failed, 3 stopped.
int run_share(const Job& job, uint32_t worker, uint32_t workers, std::vector<TapeResult>& results,
              std::FILE* to) {
    const WorkFiles files = work_files(job.dir, worker);
    // With 3 workers, worker 1 takes tapes 1, 4, 7 and so on. The shares do not overlap, together
    // cover every tape, and spread each mix over the workers.
    for (size_t flat = worker; flat < results.size(); flat += workers) {
        if (g_stop) return 3;
        const Mix& mix = *job.mixes[flat / job.tapes];
        if (!simulate_tape(*job.shape, mix, job_tape_seed(job, flat), files, results[flat])) {
            return 1;
        }
        // Only a forked worker has a file to write to. In a single process the results are already
        // where the caller reads them.
        if (to) write_result(to, flat, results[flat]);
    }
    return 0;
}

// run() is not promised to be thread-safe: workers are processes, each with its own files.
bool run_workers(const Job& job, uint32_t workers, std::vector<TapeResult>& results) {
    // Text still sitting in a buffer at the fork would be copied into each child and could come
    // out more than once.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<pid_t> pids;
    for (uint32_t w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "rescue_sim: cannot start a worker: %s\n", std::strerror(errno));
            g_stop = 1;
            break;
        }
        if (pid == 0) {
            // The child fills its own copy of results, which the parent never sees; this file is
            // how its verdicts get back.
            const std::string path = job.dir + "/results-" + std::to_string(w) + ".txt";
            std::FILE* to = std::fopen(path.c_str(), "w");
            int code = to ? run_share(job, w, workers, results, to) : 1;
            // A failed close can mean lost lines, so it turns the share into a failure and the
            // parent does not read a cut file.
            if (to && std::fclose(to) != 0) code = 1;
            // _exit does not flush stdio, so the worker's error messages must be pushed out here.
            // It is used so that the child does not go back into main, where it would remove the
            // folder the other workers still use.
            std::fflush(stderr);
            _exit(code);
        }
        pids.push_back(pid);
    }
    bool ok = !g_stop;
    bool passed_on = false;
    for (const pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) break;
            // A signal sent to the parent alone does not reach the workers, so it is passed on,
            // once. The loop then goes on waiting, because the folder may be removed only after
            // the workers have ended.
            if (g_stop && !passed_on) {
                for (const pid_t worker : pids)
                    kill(worker, SIGTERM);
                passed_on = true;
            }
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Nothing is read unless every worker ended normally with code 0, so the tables are not built
    // from part of the tapes.
    if (!ok) return false;
    for (uint32_t w = 0; w < workers; ++w) {
        const std::string path = job.dir + "/results-" + std::to_string(w) + ".txt";
        if (!read_results(path, results)) {
            std::fprintf(stderr, "rescue_sim: cannot read %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// Multiplying by 100.0 first makes the sum a floating-point one, with no 32-bit overflow and no
// cut fraction. An empty whole gives 0, as for a mix without a single fair tape.
double percent(uint32_t part, uint32_t whole) {
    return whole ? 100.0 * part / whole : 0.0;
}

// 25000 gives 2.5, and CUT_SHARE gives 12.5.
double rate_percent(uint32_t ppm) {
    return 100.0 * ppm / SIM_PPM;
}

// A line a mix, its name padded to width: the seeds of the tapes listed, or "none".
void print_seeds_by_mix(const std::vector<const Mix*>& mixes,
                        const std::vector<std::vector<uint64_t>>& seeds, int width) {
    for (size_t m = 0; m < mixes.size(); ++m) {
        std::printf("  %-*s", width, mixes[m]->name);
        if (seeds[m].empty()) std::printf(" none");
        for (const uint64_t seed : seeds[m])
            std::printf(" %s", hex_seed(seed).c_str());
        std::printf("\n");
    }
}

void print_tables(const SimOptions& options, const Job& job, const std::vector<TapeResult>& results,
                  double seconds) {
    const SimShape& shape = options.shape;
    std::printf(
        "rescue_sim: %u tapes per mix, %u records of %u bytes after %u boot records, "
        "seed %" PRIu64 "\n",
        options.tapes, shape.records, shape.length, shape.boot, options.seed);
    std::printf(
        "(rates per record and read; %.1f%% of damaged records are cut short, the rest "
        "have a bit flipped; gaps snapped, no fifth argument; fair+short: fair tapes that came "
        "back missing a record)\n\n",
        rate_percent(CUT_SHARE));
    std::printf("%-9s %7s %6s %6s %6s %6s %10s %11s %11s %7s %13s\n", "mix", "damage", "drop",
                "noise", "tapes", "fair", "fair+whole", "whole/fair", "fair+short", "unfair",
                "unfair+whole");
    // One list per mix, at the same index as job.mixes, which is how print_seeds_by_mix matches
    // them to names.
    std::vector<std::vector<uint64_t>> failing(job.mixes.size());
    std::vector<std::string> run_errors;
    for (size_t m = 0; m < job.mixes.size(); ++m) {
        uint32_t fair = 0, fair_whole = 0, fair_short = 0, unfair = 0, unfair_whole = 0;
        for (uint32_t i = 0; i < job.tapes; ++i) {
            const size_t flat = m * job.tapes + i;
            const TapeResult& result = results[flat];
            if (result.fair) {
                ++fair;
                if (result.whole) ++fair_whole;
                // Counted apart from whole: a fair tape that is not whole but kept all its records
                // is in neither column. A tape whose run failed counts as short.
                if (!result.kept) ++fair_short;
                if (!result.whole && failing[m].size() < MAX_LISTED) {
                    failing[m].push_back(job_tape_seed(job, flat));
                }
            } else {
                ++unfair;
                if (result.whole) ++unfair_whole;
            }
            // Checked for fair and unfair tapes alike, since a run that ends with an error is
            // worth listing either way.
            if (result.status != 0 && run_errors.size() < MAX_LISTED) {
                run_errors.push_back(std::string(job.mixes[m]->name) + " " +
                                     hex_seed(job_tape_seed(job, flat)) + ": status " +
                                     std::to_string(result.status) + ": " + result.err);
            }
        }
        const SimRates& rates = job.mixes[m]->rates;
        std::printf("%-9s %6.1f%% %5.1f%% %5.1f%% %6u %6u %10u %10.1f%% %11u %7u %13u\n",
                    job.mixes[m]->name, rate_percent(rates.damage), rate_percent(rates.drop),
                    rate_percent(rates.noise), job.tapes, fair, fair_whole,
                    percent(fair_whole, fair), fair_short, unfair, unfair_whole);
    }
    std::printf(
        "\nFair tapes not whole (up to %zu per mix; to study one: rescue_sim --length %u "
        "--records %u --boot %u --mix MIX --dump SEED DIR):\n",
        MAX_LISTED, shape.length, shape.records, shape.boot);
    // The 9 is the width of the table's name column, so names and seeds line up; a longer mix name
    // needs both changed.
    print_seeds_by_mix(job.mixes, failing, 9);
    if (!run_errors.empty()) {
        std::printf("\nRuns that did not write an output:\n");
        for (const std::string& line : run_errors)
            std::printf("  %s\n", line.c_str());
    }
    std::printf("\n%.1f s with %u job%s\n", seconds, options.jobs, options.jobs == 1 ? "" : "s");
}

// The held mode's table: per mix, the records some read holds intact and how many came back
// in order, the tapes all of whose records some read holds and how many came back whole, and
// the records written that are not the original's in its order.
void print_held_tables(const SimOptions& options, const Job& job,
                       const std::vector<TapeResult>& results, double seconds) {
    const SimShape& shape = options.shape;
    std::printf(
        "rescue_sim --held: %u tapes per mix, %u records of %u bytes after %u boot records, "
        "seed %" PRIu64 "\n",
        options.tapes, shape.records, shape.length, shape.boot, options.seed);
    std::printf(
        "(each read loses 5-30%% of its records, speed within 3%%, gaps within 5%%, a lost "
        "record's time in the next gap; noise blocks of 1-64 bytes before 2%% of the records, "
        "a quarter of them sealed; gaps snapped, no fifth argument; in-front: records the merge "
        "put in front of records already written)\n\n");
    std::printf("%-14s %7s %6s %9s %9s %8s %7s %9s %7s %8s %7s %9s\n", "mix", "damage", "tapes",
                "held", "back", "back%", "others", "all-held", "whole", "whole%", "extra",
                "in-front");
    std::vector<std::vector<uint64_t>> failing(job.mixes.size());
    for (size_t m = 0; m < job.mixes.size(); ++m) {
        // These add up records over all tapes and need 64 bits: 60 records on each of 100000000
        // tapes are already 6000000000. The tape counts below stay within 32.
        uint64_t held = 0, back = 0, others = 0, extra = 0, in_front = 0;
        uint32_t all_held = 0, whole = 0;
        for (uint32_t i = 0; i < job.tapes; ++i) {
            const size_t flat = m * job.tapes + i;
            const SimHeldCount& count = results[flat].held;
            held += count.held;
            back += count.held_back;
            others += count.others_back;
            extra += count.extra;
            in_front += results[flat].in_front;
            // Only a tape whose every record is held by some read could come back whole, so whole%
            // is taken over these tapes alone.
            if (count.all_held) {
                ++all_held;
                if (results[flat].whole) ++whole;
            }
            // Judged against what the reads hold and not against the original: a record that no
            // read holds does not put a tape on the list, but a single extra one does.
            const bool short_of_held = count.held_back < count.held || count.extra > 0;
            if (short_of_held && failing[m].size() < MAX_LISTED) {
                failing[m].push_back(job_tape_seed(job, flat));
            }
        }
        // The back% is worked out in place because percent() takes 32-bit counts.
        std::printf("%-14s %6.1f%% %6u %9" PRIu64 " %9" PRIu64 " %7.2f%% %7" PRIu64
                    " %9u %7u %7.2f%% %7" PRIu64 " %9" PRIu64 "\n",
                    job.mixes[m]->name, rate_percent(job.mixes[m]->held_rates.damage), job.tapes,
                    held, back, held ? 100.0 * back / held : 0.0, others, all_held, whole,
                    percent(whole, all_held), extra, in_front);
    }
    std::printf(
        "\nTapes short of a held record or with one written besides (up to %zu per mix; to "
        "study one: rescue_sim --length %u --records %u --boot %u --mix MIX --dump SEED DIR):\n",
        MAX_LISTED, shape.length, shape.records, shape.boot);
    print_seeds_by_mix(job.mixes, failing, 14);
    std::printf("\n%.1f s with %u job%s\n", seconds, options.jobs, options.jobs == 1 ? "" : "s");
}

int simulate(const SimOptions& options, const std::string& dir) {
    Job job{&options.shape, {}, options.tapes, options.seed, dir};
    const Mix* chosen = options.mix ? find_mix(options.mix) : nullptr;
    // A mix named with --mix decides the mode by itself, whether or not --held was given. Without
    // one, --held chooses which group of mixes runs.
    const bool held = chosen ? chosen->held : options.held;
    for (const Mix& mix : MIXES) {
        if (chosen ? &mix == chosen : mix.held == held) job.mixes.push_back(&mix);
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<TapeResult> results(job.mixes.size() * job.tapes);
    // No more workers than tapes, since the rest would have nothing to do. The cast is fine
    // because the size is only used when it is no larger than the job count, at most 256.
    const uint32_t workers =
        options.jobs < results.size() ? options.jobs : static_cast<uint32_t>(results.size());
    bool ok = true;
    if (workers <= 1) {
        ok = run_share(job, 0, 1, results, nullptr) == 0;
    } else {
        ok = run_workers(job, workers, results);
    }
    // Comes before the check of ok, because a stop makes ok false as well and would otherwise end
    // as a plain failure. 130 is the shell's usual status for a program ended by SIGINT.
    if (g_stop) {
        std::fprintf(stderr, "rescue_sim: stopped\n");
        return 130;
    }
    if (!ok) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (held) {
        print_held_tables(options, job, results, took.count());
    } else {
        print_tables(options, job, results, took.count());
    }
    return 0;
}

// The fields of a fault mean different things by kind: at is a block length for noise, a byte
// position for a flip and the length left for a cut, and bit tells for noise whether its checksum
// agrees.
void print_faults(const SimRead& read, uint32_t r, bool held) {
    std::printf("read%u.cas: %zu records", r + 1, read.records.size());
    if (held) {
        std::printf(" (loses %.1f%%, speed %+.2f%%)", rate_percent(read.loss),
                    100.0 * read.speed / SIM_PPM);
    }
    if (read.faults.empty()) std::printf(", no faults");
    const char* separator = ": ";
    for (const SimFault& fault : read.faults) {
        std::printf("%s", separator);
        separator = "; ";
        switch (fault.kind) {
            case FAULT_NOISE:
                std::printf("%snoise of %u bytes before %u", fault.bit ? "sealed " : "", fault.at,
                            fault.record);
                break;
            case FAULT_DROP:
                std::printf("%u dropped", fault.record);
                break;
            case FAULT_FLIP:
                std::printf("%u byte %u bit %u flipped", fault.record, fault.at, fault.bit);
                break;
            case FAULT_CUT:
                std::printf("%u cut to %u bytes", fault.record, fault.at);
                break;
        }
    }
    std::printf("\n");
}

// Writes one tape and its reads for a developer to merge by hand, and says what each read did.
int dump(const SimOptions& options, const std::string& work_dir) {
    // Cannot be null: parse_options accepts only names that find_mix knows and refuses --dump
    // without one.
    const Mix& mix = *find_mix(options.mix);
    const uint64_t seed = options.dump_seed;
    std::vector<SimRecord> original;
    SimRead reads[3];
    if (!make_tape(options.shape, mix, seed, original, reads)) {
        std::fprintf(stderr, "rescue_sim: cannot make %u distinct records of %u bytes\n",
                     options.shape.boot + options.shape.records, options.shape.length);
        return 1;
    }
    const std::string dir = options.dir;
    // A folder that already exists is used as it is, and files of the same names in it are
    // overwritten. Missing parent folders are not made.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "rescue_sim: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string text = description(seed);
    const std::string original_path = dir + "/original.cas";
    if (!write_bytes(original_path, sim_cas_bytes(text, original))) {
        std::fprintf(stderr, "rescue_sim: cannot write %s\n", original_path.c_str());
        return 1;
    }
    // Starts from the work folder's names and redirects only the reads. The merge thus works on
    // the very files the developer keeps, while its output goes away with the work folder.
    WorkFiles files = work_files(work_dir, 0);
    for (int r = 0; r < 3; ++r) {
        files.read[r] = dir + "/read" + std::to_string(r + 1) + ".cas";
        if (!write_bytes(files.read[r], sim_cas_bytes(text, reads[r].records))) {
            std::fprintf(stderr, "rescue_sim: cannot write %s\n", files.read[r].c_str());
            return 1;
        }
    }
    // Filled by field order; the values after fair are placeholders until merge_and_judge sets
    // them.
    TapeResult result{sim_is_fair(reads, original.size()), false, false, 0, "", {}, 0};
    if (!merge_and_judge(original, reads, seed, files, result)) return 1;

    std::printf("tape %s, mix %s: %zu records (%u boot), %s, %s through run()\n",
                hex_seed(seed).c_str(), mix.name, original.size(), options.shape.boot,
                result.fair ? "fair" : "not fair", result.whole ? "whole" : "NOT whole");
    std::printf("wrote %s/original.cas, read1.cas, read2.cas, read3.cas\n", dir.c_str());
    std::printf("faults by original record, counted from 0:\n");
    for (uint32_t r = 0; r < 3; ++r)
        print_faults(reads[r], r, mix.held);
    if (mix.held) {
        const SimHeldCount& count = result.held;
        std::printf("held by some read: %u of %zu; back in order: %u, and %u not held; %u more\n",
                    count.held, original.size(), count.held_back, count.others_back, count.extra);
    }
    if (result.status != 0) std::printf("run() status %d: %s", result.status, result.err.c_str());
    std::printf(
        "try: tritape %s/read1.cas %s/read2.cas %s/read3.cas %s/merged.cas && cmp "
        "%s/merged.cas %s/original.cas\n",
        dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
    // The status says that the files were written, not that the merge went well: a tape that is
    // not whole, or a run() that failed, is reported in the text above and still gives 0.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help that was asked for goes to stdout with status 0; after a bad argument the same text
    // goes to stderr with status 2.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(stdout);
        return 0;
    }
    SimOptions options;
    if (!parse_options(argc, argv, options)) {
        print_usage(stderr);
        return 2;
    }
    // Must come before the folder is made: with the default handling a signal would end the
    // program at once and leave the folder behind.
    catch_stop_signals();
    std::string work_dir;
    if (!make_work_dir(work_dir)) return 1;
    // Both paths hand back a status and do not exit by themselves, so the removal below runs after
    // success, failure and a stop alike.
    const int status = options.dump ? dump(options, work_dir) : simulate(options, work_dir);
    remove_work_dir(work_dir);
    return status;
}
