// The exception directory (data directory 3): the 12-byte function entries of .pdata, in file
// order. PE32 and PE32+ images use the same entry layout.
//
// The entries are not copied: the reader keeps where they start and how many lie in the view,
// and reads one from the file on each access (a copy is taken only when the file is released).
#include "Orvane_PE.h"

namespace vestrel {

namespace {
constexpr std::uint64_t kEntrySize = sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
}  // namespace

TExceptionItem TPEReader::ExceptionEntries(std::int32_t i) const {
    if (!FResults.ExceptionCopy.empty()) return FResults.ExceptionCopy[static_cast<std::size_t>(i)];
    const auto e = View().read<IMAGE_RUNTIME_FUNCTION_ENTRY>(
        FResults.ExceptionPos + static_cast<std::uint64_t>(i) * kEntrySize);
    return {e.BeginAddress, e.EndAddress, e.UnwindInfoAddress};
}

// Lists the entries of the directory of `size` bytes at `p` that lie in the view. A directory
// running past the end of the view then ends with the error of reading its first entry outside.
void TPEReader::ReadFunctionEntries(std::uint64_t p, std::uint32_t size) {
    const ByteView v = View();
    const std::uint64_t count = size / kEntrySize;
    const std::uint64_t fit = v.remaining(p) / kEntrySize;
    FResults.ExceptionPos = p;
    FResults.ExceptionCount = count < fit ? count : fit;
    if (count > fit) (void)v.read<IMAGE_RUNTIME_FUNCTION_ENTRY>(p + fit * kEntrySize);  // throws
}

void TPEReader::ReadExceptions32() {
    const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (dir.Size == 0) return;
    const std::uint64_t p = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!IsMappedAddress(p)) return;
    ReadFunctionEntries(p, dir.Size);
}

void TPEReader::ReadExceptions64() {
    const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (dir.Size == 0) return;
    const std::uint64_t p = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!IsMappedAddress(p)) return;
    ReadFunctionEntries(p, dir.Size);
}

}  // namespace vestrel
