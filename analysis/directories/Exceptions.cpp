// The exception directory (data directory 3): the 12-byte function entries of .pdata, in file
// order. PE32 and PE32+ images use the same entry layout.
//
// The entries are not copied: the reader keeps where they start and how many lie in the view,
// and reads one from the file on each access (a copy is taken only when the file is released).
#include "Orvane_PE.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {
constexpr std::uint64_t kEntrySize = sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
}  // namespace

TExceptionItem TPEReader::ExceptionEntries(std::int32_t i) const {
    if (!FResults->ExceptionCopy.empty()) return FResults->ExceptionCopy[static_cast<std::size_t>(i)];
    const auto e = View().read<IMAGE_RUNTIME_FUNCTION_ENTRY>(
        FResults->ExceptionPos + static_cast<std::uint64_t>(i) * kEntrySize);
    return {e.BeginAddress, e.EndAddress, e.UnwindInfoAddress};
}

// Lists the entries of the directory that lie in the view; PE32 and PE32+ alike. A directory
// running past the end of the view then ends with the error of reading its first entry outside.
void ReadExceptions(const TReadContext& ctx, TReaderResults& r) {
    const IMAGE_DATA_DIRECTORY dir = ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (dir.Size == 0) return;
    const std::uint64_t p = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!ctx.IsMappedAddress(p)) return;
    const ByteView v = ctx.View;
    const std::uint64_t count = dir.Size / kEntrySize;
    const std::uint64_t fit = v.remaining(p) / kEntrySize;
    r.ExceptionPos = p;
    r.ExceptionCount = count < fit ? count : fit;
    if (count > fit) (void)v.read<IMAGE_RUNTIME_FUNCTION_ENTRY>(p + fit * kEntrySize);  // throws
}

}  // namespace vestrel
