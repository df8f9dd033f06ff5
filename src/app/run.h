// The whole run of the tool: banner, arguments, read, analyse, merge, write.
#pragma once

#include <ostream>

// Exit statuses, also listed in the help text, the README and the manual page.
enum ExitStatus {
    EXIT_DONE = 0,         // the output was written, or --help or --version was asked for
    EXIT_NOT_WRITTEN = 1,  // the output was not written: whatever was at its name is as it was
    EXIT_USAGE = 2,        // wrong arguments; nothing was read or written
    EXIT_WRITTEN_BUT = 3,  // the output was written, but something after it failed
};

// argv[0] is the program name, as main receives it. Reports go to out, problems to err. A
// failure to write out, but for a reader that went away, is said on err at the end.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
