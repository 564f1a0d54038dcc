/*
 * Collects output in a fixed buffer and passes it to a file descriptor with write(). Small pieces
 * are copied in, and a full buffer, a flush or destruction drains it. The first errno is kept in a
 * shared field that every path checks, so after a failure nothing more reaches the descriptor.
 */
#include "Output.h"

#include <unistd.h>

#include <cstring>

namespace vestrel::cli {

FdOutBuf::FdOutBuf(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutBuf::~FdOutBuf() { Drain(); }

bool FdOutBuf::WriteAll(const char* p, std::size_t n) {
    while (n > 0 && error_ == 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
        // write() may take fewer bytes than asked; the loop goes on with the rest.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return error_ == 0;
}

bool FdOutBuf::Drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = error_ == 0 && WriteAll(pbase(), n);
    // The buffer is reset even after a failure, so unwritten bytes are dropped.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

FdOutBuf::int_type FdOutBuf::overflow(int_type ch) {
    if (!Drain()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FdOutBuf::xsputn(const char* s, std::streamsize n) {
    if (error_ != 0) return 0;
    const auto size = static_cast<std::size_t>(n);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), s, size);
        pbump(static_cast<int>(n));
        return n;
    }
    if (!Drain()) return 0;
    if (size < buffer_.size()) {
        std::memcpy(pptr(), s, size);
        pbump(static_cast<int>(n));
        return n;
    }
    // A large piece goes straight out after what was buffered.
    return WriteAll(s, size) ? n : 0;
}

int FdOutBuf::sync() { return Drain() ? 0 : -1; }

}  // namespace vestrel::cli
