#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "app/output_file.h"
#include "app/run.h"
#include "app/standard_output.h"

int main(int argc, char** argv) {
    // A reader of standard output that goes away must not end the run before the output is
    // written: the write fails with EPIPE instead, and the rest of the log is dropped.
    signal(SIGPIPE, SIG_IGN);
    FdOutputBuffer buffer(STDOUT_FILENO, output_pace(STDOUT_FILENO));
    buffer.watch_for_signals();
    clean_up_on_signals();
    std::ostream out(&buffer);
    // Standard error waits for what standard output holds, as it would for std::cout.
    OutputSender sender(buffer);
    std::ostream send_first(&sender);
    std::cerr.tie(&send_first);
    const int status = run(argc, argv, out, std::cerr);
    std::cerr.tie(nullptr);
    return status;
}
