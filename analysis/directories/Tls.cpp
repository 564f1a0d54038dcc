// The thread-local storage directory (data directory 9) as name=value rows. The callback
// array and the template data are not followed.
#include "Orvane_PE.h"
#include "core/Format.h"

namespace vestrel {

// Each row reads its own field, so a directory that runs out of the view keeps the rows
// whose fields lie inside it.
void TPEReader::ReadTLS32() {
    if (GetDataDirectory(IMAGE_DIRECTORY_ENTRY_TLS).Size == 0) return;
    const ByteView v = View();
    const std::uint64_t p = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_TLS);
    FResults.TLSRows.Add(Fmt("%s=0x%8.8X", "Start address of raw data", v.u32(p)));
    FResults.TLSRows.Add(Fmt("%s=0x%8.8X", "End address of raw data", v.u32(p + 4)));
    FResults.TLSRows.Add(Fmt("%s=0x%8.8X", "Address of index", v.u32(p + 8)));
    FResults.TLSRows.Add(Fmt("%s=0x%8.8X", "Address of callbacks", v.u32(p + 12)));
    FResults.TLSRows.Add(Fmt("%s=%d", "Size of zero fill", static_cast<std::int32_t>(v.u32(p + 16))));
    FResults.TLSRows.Add(Fmt("%s=0x%8.8X", "Characteristics", v.u32(p + 20)));
}

void TPEReader::ReadTLS64() {
    if (GetDataDirectory(IMAGE_DIRECTORY_ENTRY_TLS).Size == 0) return;
    const ByteView v = View();
    const std::uint64_t p = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_TLS);
    FResults.TLSRows.Add(Fmt("%s=0x%16.16X", "Start address of raw data", v.u64(p)));
    FResults.TLSRows.Add(Fmt("%s=0x%16.16X", "End address of raw data", v.u64(p + 8)));
    FResults.TLSRows.Add(Fmt("%s=0x%16.16X", "Address of index", v.u64(p + 16)));
    FResults.TLSRows.Add(Fmt("%s=0x%16.16X", "Address of callbacks", v.u64(p + 24)));
    FResults.TLSRows.Add(Fmt("%s=%d", "Size of zero fill", static_cast<std::int32_t>(v.u32(p + 32))));
    FResults.TLSRows.Add(Fmt("%s=0x%8.8X", "Characteristics", v.u32(p + 36)));
}

}  // namespace vestrel
