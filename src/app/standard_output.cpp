#include "app/standard_output.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// What a signal handler may look at: the watched buffer and how many of its first bytes are
// whole lines not yet sent. The count is set only after the bytes are in, and a block is sent
// and taken off the buffer with every signal held back, so the handler never sends a line
// twice nor a line cut short.
struct PendingOutput {
    volatile sig_atomic_t watched;
    int fd;
    const char* bytes;
    volatile sig_atomic_t lines_end;
};
PendingOutput g_pending = {0, -1, nullptr, 0};

}  // namespace

OutputPace output_pace(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return OUTPUT_LINES;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return OUTPUT_BLOCKS;
    if (S_ISCHR(st.st_mode) && !isatty(fd)) return OUTPUT_BLOCKS;
    return OUTPUT_LINES;
}

FdOutputBuffer::FdOutputBuffer(int fd_to, OutputPace pace_of) : fd(fd_to), pace(pace_of) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

FdOutputBuffer::~FdOutputBuffer() {
    send();
    if (g_pending.bytes == buffer_) g_pending.watched = 0;
}

void FdOutputBuffer::watch_for_signals() {
    g_pending.watched = 0;
    g_pending.fd = fd;
    g_pending.bytes = buffer_;
    g_pending.lines_end = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_pending.watched = pace == OUTPUT_BLOCKS;
}

bool FdOutputBuffer::send() {
    const char* at = pbase();
    const char* const end = pptr();
    if (at == end) return error == 0;
    const bool watched = g_pending.watched && g_pending.bytes == buffer_;
    sigset_t before;
    if (watched) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
    }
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
    setp(buffer_, buffer_ + sizeof buffer_);
    if (watched) {
        g_pending.lines_end = 0;
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    return error == 0;
}

void FdOutputBuffer::line_ended() {
    if (pace == OUTPUT_LINES) {
        send();
        return;
    }
    if (g_pending.bytes != buffer_) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_pending.lines_end = static_cast<sig_atomic_t>(pptr() - pbase());
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
    if (!send()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FdOutputBuffer::sync() {
    // A flush of the stream comes at the end of a line: std::endl, or the log's.
    line_ended();
    return error == 0 ? 0 : -1;
}

void send_output(std::ostream& out) {
    std::streambuf* buffer = out.rdbuf();
    if (!buffer) return;
    FdOutputBuffer* fd_buffer = dynamic_cast<FdOutputBuffer*>(buffer);
    if (fd_buffer) {
        fd_buffer->send();
    } else {
        out.flush();
    }
}

void send_pending_output() {
    if (!g_pending.watched) return;
    const int saved_errno = errno;
    const char* at = g_pending.bytes;
    const char* const end = at + g_pending.lines_end;
    while (at < end) {
        const ssize_t done = write(g_pending.fd, at, static_cast<size_t>(end - at));
        if (done > 0) {
            at += done;
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    errno = saved_errno;
}

int output_error(std::ostream& out) {
    std::streambuf* buffer = out.rdbuf();
    if (!buffer) return 0;
    send_output(out);
    const FdOutputBuffer* fd_buffer = dynamic_cast<const FdOutputBuffer*>(buffer);
    if (fd_buffer && fd_buffer->error) return fd_buffer->error;
    return out.bad() ? EIO : 0;
}
