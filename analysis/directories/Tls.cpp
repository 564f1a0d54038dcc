// The thread-local storage directory (data directory 9) as name=value rows. The callback
// array and the template data are not followed.
#include <algorithm>
#include <cstddef>

#include "Orvane_PE.h"
#include "reader/Decoders.h"
#include "reader/HeaderTables.h"

namespace vestrel {

namespace {

// Decodes the thread-local storage directory in two steps. ReadTLSRecord copies as much of the
// structure as the file holds into a record, and ReadTLS turns r.TLSRecord into text rows, so the
// record must be in place before ReadTLS runs. The kRows table gives each field's position and
// format for both layouts, and ctx.Is64 selects the layout in both steps.
struct TlsRow {
    const char* label;
    TFieldAt pe32, pe64;
    TRowFormat format32, format64;
};

// Expands to two initializers, PE32 then PE32+, which fill pe32 and pe64 of a TlsRow in that
// order.
#define VESTREL_TLS(field)                                                                   \
    TFieldAt{offsetof(IMAGE_TLS_DIRECTORY32, field), sizeof(IMAGE_TLS_DIRECTORY32::field)}, \
        TFieldAt {                                                                           \
        offsetof(IMAGE_TLS_DIRECTORY64, field), sizeof(IMAGE_TLS_DIRECTORY64::field)         \
    }
using F = TRowFormat;
// The four addresses widen from 4 to 8 bytes in PE32+, hence the two hex widths; the last two
// fields are 32 bits wide in both.
constexpr TlsRow kRows[] = {
    {"Start address of raw data", VESTREL_TLS(StartAddressOfRawData), F::Hex8, F::Hex16},
    {"End address of raw data", VESTREL_TLS(EndAddressOfRawData), F::Hex8, F::Hex16},
    {"Address of index", VESTREL_TLS(AddressOfIndex), F::Hex8, F::Hex16},
    {"Address of callbacks", VESTREL_TLS(AddressOfCallBacks), F::Hex8, F::Hex16},
    {"Size of zero fill", VESTREL_TLS(SizeOfZeroFill), F::Dec, F::Dec},
    {"Characteristics", VESTREL_TLS(Characteristics), F::Hex8, F::Hex8},
};
#undef VESTREL_TLS

}  // namespace

TTLSRecord ReadTLSRecord(const TReadContext& ctx) {
    TTLSRecord tls;
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_TLS).Size == 0) return tls;
    tls.Present = true;
    tls.Offset = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_TLS);
    const std::uint64_t length = ctx.Is64 ? sizeof(tls.TLS64) : sizeof(tls.TLS32);
    // The cast loses nothing, because the minimum is never larger than the structure itself.
    tls.Available = static_cast<std::uint32_t>(std::min(ctx.View.remaining(tls.Offset), length));
    ctx.View.copyZ(tls.Offset,
                   ctx.Is64 ? static_cast<void*>(&tls.TLS64) : static_cast<void*>(&tls.TLS32),
                   tls.Available);
    return tls;
}

// A directory that runs out of the file keeps the rows whose fields lie inside it.
void ReadTLS(const TReadContext& ctx, TReaderResults& r) {
    const TTLSRecord& tls = r.TLSRecord;
    if (!tls.Present) return;
    const ByteView fields = ctx.Is64 ? RecordBytes(tls.TLS64) : RecordBytes(tls.TLS32);
    for (const TlsRow& row : kRows) {
        const TFieldAt at = ctx.Is64 ? row.pe64 : row.pe32;
        // With 18 bytes available in a PE32 file, the four addresses end at 16 and are added; the
        // zero-fill size would end at 20, so it throws with its own file offset.
        if (std::uint64_t{at.Offset} + at.Width > tls.Available)
            throw EDecodeError("read outside the file",
                               static_cast<std::int64_t>(tls.Offset + at.Offset));
        r.TLSRows.Add(HeaderRowText(fields, 0, row.label, at, ctx.Is64 ? row.format64 : row.format32));
    }
}

}  // namespace vestrel
