// Standard output as a stream that remembers why a write failed.
#pragma once

#include <cerrno>
#include <streambuf>
#include <vector>

namespace vestrel::cli {

// A buffered stream buffer over a file descriptor. The first failed write ends output: the
// stream goes bad, the error number is kept, and nothing more is written.
class FdOutBuf : public std::streambuf {
public:
    explicit FdOutBuf(int fd, std::size_t bufferSize = 1 << 16);
    ~FdOutBuf() override;
    FdOutBuf(const FdOutBuf&) = delete;
    FdOutBuf& operator=(const FdOutBuf&) = delete;

    // 0 while every write succeeded, else the errno of the first failure (EPIPE when the reader
    // closed the pipe, ENOSPC for a full disk, ...).
    int Error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool Drain();
    bool WriteAll(const char* p, std::size_t n);

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

}  // namespace vestrel::cli
