#include "reader/FileData.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Orvane_PE.h"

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
    std::unique_ptr<FileData> fdata(new FileData);
    fdata->fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) RaiseSystemError(errno);
    if (S_ISDIR(st.st_mode)) RaiseSystemError(EISDIR);
    if (!S_ISREG(st.st_mode)) RaiseSystemError(ENODEV);
    size = static_cast<std::int64_t>(st.st_size);
    if (st.st_size == 0) return fdata;  // nothing to map; the reader leaves Valid false

    // Map the whole file; when address space runs short, shrink the view 1 MiB at a time.
    std::uint64_t len = static_cast<std::uint64_t>(st.st_size);
    constexpr std::uint64_t kStep = 0x100000;
    for (;;) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(len), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            fdata->map_ = p;
            fdata->mapLen_ = static_cast<std::size_t>(len);
            fdata->data_ = static_cast<const std::uint8_t*>(p);
            fdata->size_ = len;
            ::madvise(p, fdata->mapLen_, MADV_SEQUENTIAL);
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
    fdata->data_ = fdata->copy_.data();
    fdata->size_ = fdata->copy_.size();
    return fdata;
}

FileData::~FileData() {
    if (map_) ::munmap(map_, mapLen_);
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vestrel
