// The exception directory (data directory 3): the 12-byte function entries of .pdata, in file
// order. PE32 and PE32+ images use the same entry layout.
#include "Orvane_PE.h"

namespace vestrel {

namespace {
void ReadFunctionEntries(const ByteView& v, std::uint64_t p, std::uint32_t size,
                         TExceptionData& out) {
    const std::uint64_t count = size / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    // Entries past the end of the view are never read, so the reservation is bounded by the
    // bytes that remain rather than by the claimed size.
    const std::uint64_t fit = v.remaining(p) / sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY);
    out.reserve(out.size() + static_cast<std::size_t>(count < fit ? count : fit));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto e = v.read<IMAGE_RUNTIME_FUNCTION_ENTRY>(
            p + i * sizeof(IMAGE_RUNTIME_FUNCTION_ENTRY));
        out.push_back({e.BeginAddress, e.EndAddress, e.UnwindInfoAddress});
    }
}
}  // namespace

void TPEReader::ReadExceptions32() {
    const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (dir.Size == 0) return;
    const std::uint64_t p = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!IsMappedAddress(p)) return;
    ReadFunctionEntries(View(), p, dir.Size, FXD);
}

void TPEReader::ReadExceptions64() {
    const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (dir.Size == 0) return;
    const std::uint64_t p = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXCEPTION);
    if (!IsMappedAddress(p)) return;
    ReadFunctionEntries(View(), p, dir.Size, FXD);
}

}  // namespace vestrel
