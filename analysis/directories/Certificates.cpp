// The attribute certificate table (data directory 4). Its VirtualAddress is a file offset: the
// table is not mapped by the loader and usually sits in the overlay.
#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

TCertItem TPEReader::Certificates(std::int32_t i) const {
    const TCertRecord& c = FResults->Certificates[static_cast<std::size_t>(i)];
    TCertItem item;
    const std::string_view b = FResults->Text.Raw(c.Data, View());
    item.Data.assign(b.begin(), b.end());
    item.Header = c.Header;
    item.FileOffset = c.At;
    return item;
}

// Entries start at multiples of 8 bytes from the table start; each is an 8-byte header
// (dwLength, wRevision, wCertificateType) and dwLength - 8 certificate bytes.
void ReadCertificates(const TReadContext& ctx, TReaderResults& r, bool onlyPresence) {
    const IMAGE_DATA_DIRECTORY dir = ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_SECURITY);
    r.Signed = dir.Size != 0;
    if (dir.Size == 0 || onlyPresence) return;
    const ByteView v = ctx.View;
    const std::uint64_t table = dir.VirtualAddress;
    std::uint64_t position = 0;
    // The remaining length is the signed 32-bit Size, so a Size of 2 GiB or more lists nothing.
    // It is kept in 64 bits so that a step of nearly 4 GiB cannot wrap it back to positive.
    std::int64_t remaining = static_cast<std::int32_t>(dir.Size);
    while (remaining >= 9) {
        const std::uint64_t at = table + position;
        // An entry header outside the view ends the walk; it is never read.
        WIN_CERTIFICATE header = v.read<WIN_CERTIFICATE>(at);
        if (header.dwLength != 0) {
            TCertRecord item{header, {}, at};
            // Certificate bytes that run past the view are cut at its end: the item keeps the
            // part inside and the walk goes on by the header's step. The bytes stay in the
            // file; the item refers to them.
            if (header.dwLength > 8) {
                const std::uint64_t want = header.dwLength - 8u;
                const std::uint64_t have = v.remaining(at + 8);
                if (have < want)
                    r.Warnings.push_back({"Certificates", static_cast<std::int64_t>(at),
                                          Fmt("certificate entry of %u bytes runs past the end of "
                                              "the file: %u bytes present",
                                              header.dwLength, static_cast<std::uint64_t>(have + 8))});
                const std::string_view b = v.bytes(at + 8, want < have ? want : have);
                if (!b.empty())
                    item.Data = TTextStore::InFile(at + 8, static_cast<std::uint32_t>(b.size()));
            }
            r.Certificates.push_back(item);
        }
        std::uint64_t step = header.dwLength <= 9 ? 9u : header.dwLength;
        step = (step + 7) & ~std::uint64_t{7};
        position += step;
        remaining -= static_cast<std::int64_t>(step);
    }
}

}  // namespace vestrel
