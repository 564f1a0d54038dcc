// Owner of the analysed file's bytes: a read-only mapping of a regular file, or a private copy
// of bytes handed in by a caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteView.h"

namespace vestrel {

class FileData {
public:
    // Opens `path` for reading. Throws EPEReaderError with the system's text when the file
    // cannot be opened or is not a regular file. A zero-length file opens with an empty view.
    // `size` receives the file's full size.
    static std::unique_ptr<FileData> Open(const std::string& path, std::int64_t& size);
    static std::unique_ptr<FileData> FromBytes(std::string_view bytes);
    ~FileData();
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    ByteView View() const { return {data_, size_}; }

    // Hands [off, off + len) of the view to `chunk` in order, a piece at a time. Over a mapped
    // file the kernel is told that the range is read sequentially, and the pages of each piece
    // are released once it has been handed on, so a pass over a large file keeps only a piece
    // resident. The bytes stay readable afterwards (they are read from the file again).
    void ReadSequentially(std::uint64_t off, std::uint64_t len,
                          const std::function<void(const std::uint8_t*, std::uint64_t)>& chunk) const;

    // The same, for a second thread that reads the whole file while another one reads it
    // through the view: the pieces are copied from the file (read, not mapped) into a buffer,
    // so the two do not fault the same pages of the mapping in turn, and the file's pages stay
    // cached for the other. What the file no longer holds (it shrank) reads as zeros, as in
    // the view.
    void ReadCopied(std::uint64_t off, std::uint64_t len,
                    const std::function<void(const std::uint8_t*, std::uint64_t)>& chunk) const;

    // Releases this process's hold on the whole pages inside [off, off + len) of a large mapped
    // file, for a caller that has read them once and will not soon again; the bytes stay
    // readable. With `dropCache` the kernel is also told that the file's pages there are not
    // needed soon (a pass that reads the whole file once). Small files stay resident: what
    // follows a pass over them reads them again.
    void Release(std::uint64_t off, std::uint64_t len, bool dropCache = false) const;

    // True when the file on disk no longer matches the view: it shrank under the mapping (the
    // pages past its new end read as zeros) or its size or modification time changed.
    bool Changed() const;

private:
    FileData() = default;
    int fd_ = -1;
    int guardSlot_ = -1;
    std::int64_t fileSize_ = 0;
    std::int64_t mtimeNs_ = 0;
    void* map_ = nullptr;
    std::size_t mapLen_ = 0;
    std::vector<std::uint8_t> copy_;
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace vestrel
