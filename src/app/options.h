// What the command line asks for. Parsing prints nothing: the run says what it found.
#pragma once

#include <string>

enum OptionsAction {
    ACTION_RUN,          // merge the reads into the output
    ACTION_CONVERT,      // --convert: one read into the output, as it is
    ACTION_HELP,         // -h or --help
    ACTION_VERSION,      // --version
    ACTION_USAGE_ERROR,  // message says why
};

struct Options {
    OptionsAction action;
    std::string message;   // for ACTION_USAGE_ERROR, without the "tritape: " in front
    const char* reads[3];  // set for ACTION_RUN, as in argv; the first for ACTION_CONVERT
    const char* output;    // set for ACTION_RUN and ACTION_CONVERT
    bool keep_gaps;        // --keep-gaps or a fifth argument
    const char* map;       // --map FILE, or nullptr
};

// argv[0] is the program name. Options come before the first file name; "--" ends them, and
// each may be given once.
// - Without "--", a file name that begins with '-' and names no existing file is taken for a
//   misplaced option, so that it never shifts a read into the output's place.
// - The merge's fifth argument is any word but one that names an existing file or ends in
//   .cas, .hex, .wav, .flac or .ogg (a read or an output the user meant), and but one that
//   begins with "--" (an option in the wrong place); "--keep-gaps" there keeps its meaning.
Options parse_options(int argc, const char* const* argv);
