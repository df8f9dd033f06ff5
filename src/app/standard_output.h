// Standard output as the program writes it: straight to its descriptor, a line at a time as
// the stream is flushed. A reader that has gone away (`| head`) does not stop the run: what
// is left is dropped and the run goes on. Any other failure (a full disk) is kept, so that the
// run can say so at the end.
#pragma once

#include <ostream>
#include <streambuf>

struct FD_OUTPUT_BUFFER : std::streambuf {
    explicit FD_OUTPUT_BUFFER(int fd);
    ~FD_OUTPUT_BUFFER() override;
    FD_OUTPUT_BUFFER(const FD_OUTPUT_BUFFER&) = delete;
    FD_OUTPUT_BUFFER& operator=(const FD_OUTPUT_BUFFER&) = delete;

    int fd;
    bool closed = false;  // the reader went away: everything is dropped
    int error = 0;        // errno of the first other failure

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool send();
    char buffer_[4096];
};

// Flushes the stream; 0, or the errno of its first failure (EIO when it does not say). A stream
// without a buffer drops everything, as its caller chose, and never fails.
int output_error(std::ostream& out);
