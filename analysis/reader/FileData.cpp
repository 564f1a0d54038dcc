/*
 * Gives the reader a file's bytes as one pointer and length, backed either by a read-only shared
 * mapping or by a private copy of bytes handed in. ReadSequentially passes out pointers into that
 * view and lets go of a large file's pages behind it. ReadCopied goes through the descriptor into
 * its own buffer instead, so a pass on another thread leaves the view's pages alone. The size and
 * time noted at opening are what Changed later compares against.
 */
#include "reader/FileData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Orvane_PE.h"
#include "reader/FileGuard.h"

namespace vestrel {

namespace {
[[noreturn]] void RaiseSystemError(int err) { throw EPEReaderError(std::strerror(err)); }
}  // namespace

std::unique_ptr<FileData> FileData::Open(const std::string& path, std::int64_t& size) {
    size = -1;
    if (path.empty()) RaiseSystemError(ENOENT);
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseSystemError(errno);
    // Owns the descriptor from here on, so a throw from the checks below closes it through the
    // destructor.
    std::unique_ptr<FileData> fdata(new FileData);
    fdata->fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) RaiseSystemError(errno);
    if (S_ISDIR(st.st_mode)) RaiseSystemError(EISDIR);
    if (!S_ISREG(st.st_mode)) RaiseSystemError(ENODEV);
    size = static_cast<std::int64_t>(st.st_size);
    fdata->fileSize_ = size;
    fdata->mtimeNs_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (st.st_size == 0) return fdata;  // nothing to map; the reader leaves Valid false

    // Map the whole file; when address space runs short, shrink the view 1 MiB at a time.
    std::uint64_t len = static_cast<std::uint64_t>(st.st_size);
    constexpr std::uint64_t kStep = 0x100000;
    // A 2.5 MiB file is tried at 2.5, 1.5 and 0.5 MiB. The length cannot reach zero, because it
    // shrinks only while above one step. The view may thus be shorter than the file, while `size`
    // keeps the full length.
    for (;;) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(len), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            fdata->map_ = p;
            fdata->mapLen_ = static_cast<std::size_t>(len);
            fdata->data_ = static_cast<const std::uint8_t*>(p);
            fdata->size_ = len;
            ::madvise(p, fdata->mapLen_, MADV_SEQUENTIAL);
            fdata->guardSlot_ = GuardMapping(p, fdata->mapLen_);
            break;
        }
        if (errno != ENOMEM || len <= kStep) break;  // no view: Valid stays false
        len -= kStep;
    }
    return fdata;
}

std::unique_ptr<FileData> FileData::FromBytes(std::string_view bytes) {
    std::unique_ptr<FileData> fdata(new FileData);
    fdata->copy_.assign(bytes.begin(), bytes.end());
    // Points into copy_, which must not be resized from here on.
    fdata->data_ = fdata->copy_.data();
    fdata->size_ = fdata->copy_.size();
    return fdata;
}

namespace {
// Files below this size are never released.
constexpr std::uint64_t kReleaseFrom = 256u << 20;
}  // namespace

void FileData::ReadSequentially(
    std::uint64_t off, std::uint64_t len,
    const std::function<void(const std::uint8_t*, std::uint64_t)>& chunk) const {
    if (off >= size_) return;
    len = std::min(len, size_ - off);
    // The whole range arrives in one call here, so `chunk` must accept any length.
    if (!map_ || size_ < kReleaseFrom) {
        if (len) chunk(data_ + off, len);
        return;
    }
    // Pieces of 16 MiB, each released once it has been handed on.
    constexpr std::uint64_t kPiece = 16u << 20;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t end = off + len;
    // madvise wants a page-aligned start: with 4,096-byte pages, offset 5000 becomes 4096.
    const std::uint64_t alignedStart = off / page * page;
    ::madvise(const_cast<std::uint8_t*>(data_) + alignedStart,
              static_cast<std::size_t>(end - alignedStart), MADV_SEQUENTIAL);
    for (std::uint64_t at = off; at < end;) {
        // Pieces end at multiples of 16 MiB in the file, not counted from `off`: a start at 20 MiB
        // gives a first piece of 12 MiB. Later pieces then begin on a page boundary, and Release
        // loses no page between two of them.
        const std::uint64_t next = std::min(end, (at / kPiece + 1) * kPiece);
        chunk(data_ + at, next - at);
        Release(at, next - at, true);
        at = next;
    }
}

void FileData::ReadCopied(
    std::uint64_t off, std::uint64_t len,
    const std::function<void(const std::uint8_t*, std::uint64_t)>& chunk) const {
    if (off >= size_) return;
    len = std::min(len, size_ - off);
    if (fd_ < 0) {  // bytes handed in: nothing is mapped
        if (len) chunk(data_ + off, len);
        return;
    }
    constexpr std::size_t kBuffer = 256u << 10;
    const auto buffer = std::make_unique<std::uint8_t[]>(kBuffer);
    for (std::uint64_t at = off, end = off + len; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end - at));
        std::size_t got = 0;
        while (got < want) {
            // pread takes its own offset and leaves the descriptor's position alone. The buffer is
            // reused, so `chunk` must not keep the pointer.
            const ssize_t n = ::pread(fd_, buffer.get() + got, want - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // After a failed read or an early end of file the buffer still holds the previous piece;
        // zeros replace it, and `chunk` gets exactly `len` bytes in total.
        std::fill(buffer.get() + got, buffer.get() + want, std::uint8_t{0});
        chunk(buffer.get(), want);
        at += want;
    }
}

void FileData::Release(std::uint64_t off, std::uint64_t len, bool dropCache) const {
    if (!map_ || size_ < kReleaseFrom || off >= size_) return;
    len = std::min(len, size_ - off);
    // Only whole pages inside the range: its neighbours may still be in use. The file's last
    // page counts as whole when the range reaches the end.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // With 4,096-byte pages, the range 5000 to 15000 releases 8192 to 12288.
    const std::uint64_t lo = (off + page - 1) / page * page;
    const std::uint64_t hi = off + len == size_ ? off + len : (off + len) / page * page;
    // A range inside one page can give hi below lo, and the unsigned difference would wrap.
    if (hi <= lo) return;
    ::madvise(const_cast<std::uint8_t*>(data_) + lo, static_cast<std::size_t>(hi - lo), MADV_DONTNEED);
    // Follows the madvise because the kernel keeps cached pages that are still mapped.
    if (dropCache)
        ::posix_fadvise(fd_, static_cast<off_t>(lo), static_cast<off_t>(hi - lo), POSIX_FADV_DONTNEED);
}

bool FileData::Changed() const {
    if (MappingFaulted(guardSlot_)) return true;
    if (fd_ < 0) return false;  // bytes handed in by the caller never change
    struct stat st {};
    // Asks about the opened file, not whatever the path names now; a failed query counts as a
    // change.
    if (::fstat(fd_, &st) != 0) return true;
    const std::int64_t mtime =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return st.st_size != fileSize_ || mtime != mtimeNs_;
}

FileData::~FileData() {
    // The guard goes before the mapping, so its slot never covers addresses already given back.
    UnguardMapping(guardSlot_);
    if (map_) ::munmap(map_, mapLen_);
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vestrel
