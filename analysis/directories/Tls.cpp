// The thread-local storage directory (data directory 9) as name=value rows. The callback
// array and the template data are not followed.
#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

// Each row reads its own field, so a directory that runs out of the view keeps the rows
// whose fields lie inside it.
void ReadTLS32(const TReadContext& ctx, TReaderResults& r) {
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_TLS).Size == 0) return;
    const ByteView v = ctx.View;
    const std::uint64_t p = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_TLS);
    r.TLSRows.Add(Fmt("%s=0x%8.8X", "Start address of raw data", v.u32(p)));
    r.TLSRows.Add(Fmt("%s=0x%8.8X", "End address of raw data", v.u32(p + 4)));
    r.TLSRows.Add(Fmt("%s=0x%8.8X", "Address of index", v.u32(p + 8)));
    r.TLSRows.Add(Fmt("%s=0x%8.8X", "Address of callbacks", v.u32(p + 12)));
    r.TLSRows.Add(Fmt("%s=%d", "Size of zero fill", static_cast<std::int32_t>(v.u32(p + 16))));
    r.TLSRows.Add(Fmt("%s=0x%8.8X", "Characteristics", v.u32(p + 20)));
}

void ReadTLS64(const TReadContext& ctx, TReaderResults& r) {
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_TLS).Size == 0) return;
    const ByteView v = ctx.View;
    const std::uint64_t p = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_TLS);
    r.TLSRows.Add(Fmt("%s=0x%16.16X", "Start address of raw data", v.u64(p)));
    r.TLSRows.Add(Fmt("%s=0x%16.16X", "End address of raw data", v.u64(p + 8)));
    r.TLSRows.Add(Fmt("%s=0x%16.16X", "Address of index", v.u64(p + 16)));
    r.TLSRows.Add(Fmt("%s=0x%16.16X", "Address of callbacks", v.u64(p + 24)));
    r.TLSRows.Add(Fmt("%s=%d", "Size of zero fill", static_cast<std::int32_t>(v.u32(p + 32))));
    r.TLSRows.Add(Fmt("%s=0x%8.8X", "Characteristics", v.u32(p + 36)));
}

}  // namespace

void ReadTLS(const TReadContext& ctx, TReaderResults& r) {
    if (ctx.Is64) {
        ReadTLS64(ctx, r);
    } else {
        ReadTLS32(ctx, r);
    }
}

}  // namespace vestrel
