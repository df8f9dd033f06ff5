#include "app/options.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "app/safe_text.h"

namespace {

bool is_file(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
}

bool looks_like_option(const char* arg) {
    return arg[0] == '-' && !is_file(arg);
}

bool ends_with(const char* text, const char* tail) {
    const size_t length = std::strlen(text);
    const size_t n = std::strlen(tail);
    return length >= n && strcasecmp(text + length - n, tail) == 0;
}

Options usage_error(Options options, const std::string& message) {
    options.action = ACTION_USAGE_ERROR;
    options.message = message;
    return options;
}

std::string quoted(const char* arg) {
    return "'" + safe_text(arg) + "'";
}

std::string unknown_option(const char* arg) {
    return "unknown option " + quoted(arg);
}

std::string repeated_option(const char* option) {
    return std::string("option '") + option + "' is given more than once";
}

// Without "--", a name that begins with '-' and names no existing file is taken for a
// misplaced option, so that it never shifts a read into the output's place. "" when none is.
std::string misplaced_option(const char* const* names, int count, bool ended) {
    if (ended) return "";
    for (int i = 0; i < count; ++i) {
        if (looks_like_option(names[i])) return unknown_option(names[i]);
    }
    return "";
}

// Names the merge's fifth argument may not have: a file there, or a name with a tape's or a
// recording's extension, would be a read or an output the user meant; an option there was
// meant to go before the names.
const char* const FILE_EXTENSIONS[] = {".cas", ".hex", ".wav", ".flac", ".ogg"};

std::string fifth_argument_error(const char* arg) {
    if (std::strncmp(arg, "--", 2) == 0) {
        return "options go before the file names: " + quoted(arg);
    }
    struct stat st;
    bool file = lstat(arg, &st) == 0;
    for (const char* extension : FILE_EXTENSIONS)
        file = file || ends_with(arg, extension);
    if (!file) return "";
    return quoted(arg) +
           " looks like a file name: expected three reads and an output, then at most one word; "
           "to keep gaps use --keep-gaps";
}

// Three reads and an output, then at most one word that keeps the gaps.
Options take_merge_names(Options options, const char* const* names, int count, bool ended) {
    if (count != 4 && count != 5) {
        return usage_error(options, "expected three reads and an output, got " +
                                        std::to_string(count) + (count == 1 ? " name" : " names"));
    }
    const std::string misplaced = misplaced_option(names, 4, ended);
    if (!misplaced.empty()) return usage_error(options, misplaced);
    if (count == 5) {
        const char* fifth = names[4];
        if (std::strcmp(fifth, "--keep-gaps") == 0) {
            if (options.keep_gaps) return usage_error(options, repeated_option("--keep-gaps"));
        } else {
            const std::string error = fifth_argument_error(fifth);
            if (!error.empty()) return usage_error(options, error);
        }
        options.keep_gaps = true;
    }
    for (int i = 0; i < 3; ++i)
        options.reads[i] = names[i];
    options.output = names[3];
    if (options.map) {
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(options.map, names[i]) == 0) {
                return usage_error(
                    options, "the map " + quoted(options.map) + " may not be the output or a read");
            }
        }
    }
    return options;
}

// "--convert READ OUT": exactly the two names.
Options convert_options(Options options, const char* const* name, int names, bool ended) {
    if (names != 2) {
        return usage_error(options, "expected a read and an output, got " + std::to_string(names) +
                                        (names == 1 ? " name" : " names"));
    }
    const std::string misplaced = misplaced_option(name, 2, ended);
    if (!misplaced.empty()) return usage_error(options, misplaced);
    options.action = ACTION_CONVERT;
    options.reads[0] = name[0];
    options.output = name[1];
    if (options.map &&
        (std::strcmp(options.map, name[0]) == 0 || std::strcmp(options.map, name[1]) == 0)) {
        return usage_error(options,
                           "the map " + quoted(options.map) + " may not be the output or a read");
    }
    return options;
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
    Options options{};
    options.action = ACTION_RUN;
    int at = 1;
    bool ended = false;  // by "--"
    bool convert = false;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        const char* arg = argv[at];
        if (std::strcmp(arg, "--") == 0) {
            ended = true;
            ++at;
            break;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options.action = ACTION_HELP;
            return options;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.action = ACTION_VERSION;
            return options;
        }
        if (std::strcmp(arg, "--keep-gaps") == 0) {
            if (options.keep_gaps) return usage_error(options, repeated_option("--keep-gaps"));
            options.keep_gaps = true;
        } else if (std::strcmp(arg, "--convert") == 0) {
            if (convert) return usage_error(options, repeated_option("--convert"));
            convert = true;
        } else if (std::strncmp(arg, "--map=", 6) == 0 || std::strcmp(arg, "--map") == 0) {
            // A second map would take the first one's place without a word.
            if (options.map) return usage_error(options, repeated_option("--map"));
            if (arg[5] == '=') {
                options.map = arg + 6;
            } else {
                // "--map --keep-gaps r1 ..." must not take the option for the map's name.
                if (at + 1 >= argc || looks_like_option(argv[at + 1])) {
                    return usage_error(options, "option '--map' needs a file name");
                }
                options.map = argv[++at];
            }
            if (options.map[0] == '\0') {
                return usage_error(options, "option '--map' needs a file name");
            }
        } else {
            return usage_error(options, unknown_option(arg));
        }
    }
    // One read alone only on purpose: two names never make the second one the output.
    if (convert) return convert_options(options, argv + at, argc - at, ended);
    return take_merge_names(options, argv + at, argc - at, ended);
}
