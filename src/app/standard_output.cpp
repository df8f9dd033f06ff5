#include "app/standard_output.h"

#include <unistd.h>

#include <cerrno>

FD_OUTPUT_BUFFER::FD_OUTPUT_BUFFER(int fd_to) : fd(fd_to) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

FD_OUTPUT_BUFFER::~FD_OUTPUT_BUFFER() {
    send();
}

bool FD_OUTPUT_BUFFER::send() {
    const char* at = pbase();
    const char* const end = pptr();
    setp(buffer_, buffer_ + sizeof buffer_);
    while (at < end && !closed && error == 0) {
        const ssize_t done = write(fd, at, static_cast<size_t>(end - at));
        if (done >= 0) {
            at += done;
        } else if (errno == EPIPE) {
            closed = true;
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    return error == 0;
}

FD_OUTPUT_BUFFER::int_type FD_OUTPUT_BUFFER::overflow(int_type c) {
    if (!send()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FD_OUTPUT_BUFFER::sync() {
    return send() ? 0 : -1;
}

int output_error(std::ostream& out) {
    std::streambuf* buffer = out.rdbuf();
    if (!buffer) return 0;
    out.flush();
    const FD_OUTPUT_BUFFER* fd_buffer = dynamic_cast<const FD_OUTPUT_BUFFER*>(buffer);
    if (fd_buffer && fd_buffer->error) return fd_buffer->error;
    return out.bad() ? EIO : 0;
}
