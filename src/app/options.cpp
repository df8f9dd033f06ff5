#include "app/options.h"

#include <sys/stat.h>

#include <cstring>

namespace {

bool is_file(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
}

bool looks_like_option(const char* arg) {
    return arg[0] == '-' && !is_file(arg);
}

OPTIONS usage_error(OPTIONS options, const std::string& message) {
    options.action = ACTION_USAGE_ERROR;
    options.message = message;
    return options;
}

std::string unknown_option(const char* arg) {
    return std::string("unknown option '") + arg + "'";
}

// "--convert READ OUT": exactly the two names.
OPTIONS convert_options(OPTIONS options, const char* const* name, int names, bool ended) {
    if (names != 2) {
        return usage_error(options, "expected a read and an output, got " + std::to_string(names) +
                                        (names == 1 ? " name" : " names"));
    }
    if (!ended) {
        for (int i = 0; i < 2; ++i) {
            if (looks_like_option(name[i])) return usage_error(options, unknown_option(name[i]));
        }
    }
    options.action = ACTION_CONVERT;
    options.reads[0] = name[0];
    options.output = name[1];
    if (options.map &&
        (std::strcmp(options.map, name[0]) == 0 || std::strcmp(options.map, name[1]) == 0)) {
        return usage_error(
            options, std::string("the map '") + options.map + "' may not be the output or a read");
    }
    return options;
}

}  // namespace

OPTIONS parse_options(int argc, const char* const* argv) {
    OPTIONS options{};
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
            options.keep_gaps = true;
        } else if (std::strcmp(arg, "--convert") == 0) {
            convert = true;
        } else if (std::strncmp(arg, "--map=", 6) == 0) {
            options.map = arg + 6;
        } else if (std::strcmp(arg, "--map") == 0) {
            // "--map --keep-gaps r1 ..." must not take the option for the map's name.
            if (at + 1 >= argc || looks_like_option(argv[at + 1])) {
                return usage_error(options, "option '--map' needs a file name");
            }
            options.map = argv[++at];
        } else {
            return usage_error(options, unknown_option(arg));
        }
        if (options.map && options.map[0] == '\0') {
            return usage_error(options, "option '--map' needs a file name");
        }
    }

    const int names = argc - at;
    // One read alone only on purpose: two names never make the second one the output.
    if (convert) return convert_options(options, argv + at, names, ended);
    if (names != 4 && names != 5) {
        return usage_error(options, "expected three reads and an output, got " +
                                        std::to_string(names) + (names == 1 ? " name" : " names"));
    }
    const char* const* name = argv + at;
    if (!ended) {
        for (int i = 0; i < 4; ++i) {
            if (looks_like_option(name[i])) return usage_error(options, unknown_option(name[i]));
        }
    }
    for (int i = 0; i < 3; ++i)
        options.reads[i] = name[i];
    options.output = name[3];
    if (names == 5) {
        options.fifth = name[4];
        options.keep_gaps = true;
    }
    if (options.map) {
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(options.map, name[i]) == 0) {
                return usage_error(options, std::string("the map '") + options.map +
                                                "' may not be the output or a read");
            }
        }
    }
    return options;
}
