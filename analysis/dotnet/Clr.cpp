// The CLI header of a .NET image, the metadata root it points to, the stream headers and the
// set of tables that the "#~" stream declares present.
//
// Layouts (little-endian):
//   CLI header   72 bytes, see IMAGE_COR20_HEADER.
//   root         Signature 32, MajorVersion 16, MinorVersion 16, Reserved 32, Length 32,
//                version text of Length bytes, Flags 16, Streams 16, then the stream headers.
//   stream       Offset 32 (from the root), Size 32, zero-terminated name padded with zero
//                bytes so that name plus terminator fill a multiple of 4 bytes.
//   "#~"         Reserved 32, MajorVersion 8, MinorVersion 8, HeapSizes 8, Reserved 8,
//                Valid 64 (one bit per table number), Sorted 64, row counts.
// Every structure is range-checked before it is read; one that leaves the file ends the walk
// and keeps what was stored before it.
#include <algorithm>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

constexpr int kTableNumbers = 63;  // bit 63 of Valid names no table and is not looked at

// Bytes a stream header occupies for a name of `length` characters.
std::uint64_t StreamHeaderSize(std::uint64_t length) {
    return 8 + ((length + 1 + 3) & ~std::uint64_t{3});
}

}  // namespace

void ReadCLR(const TReadContext& ctx, TReaderResults& r) {
    const ByteView v = ctx.View;

    const auto decode = [&] {
        if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR).Size == 0) return;
        const std::uint64_t at = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR);
        r.CLRHeader = static_cast<std::int64_t>(at);
        if (!v.contains(at, sizeof(IMAGE_COR20_HEADER))) return;
        const auto h = v.read<IMAGE_COR20_HEADER>(at);

        const auto hex = [&](const char* name, std::uint32_t value) {
            r.CLRRows.Add(Fmt("%s=0x%8.8X", name, value));
        };
        r.CLRRows.Add(Fmt("%s=%d.%d", "Version", h.MajorRuntimeVersion, h.MinorRuntimeVersion));
        hex("Metadata virtual address", h.MetaData.VirtualAddress);
        hex("Metadata size", h.MetaData.Size);
        hex("Flags", h.Flags);
        // The same four bytes: a token in IL-only images, an RVA with a native entry point.
        hex("Entry point token", h.EntryPointToken);
        hex("Entry point RVA", h.EntryPointToken);
        hex("Resources virtual address", h.Resources.VirtualAddress);
        hex("Resources size", h.Resources.Size);
        hex("StrongNameSignature virtual address", h.StrongNameSignature.VirtualAddress);
        hex("StrongNameSignature size", h.StrongNameSignature.Size);
        hex("CodeManagerTable virtual address", h.CodeManagerTable.VirtualAddress);
        hex("CodeManagerTable size", h.CodeManagerTable.Size);
        hex("VTableFixups virtual address", h.VTableFixups.VirtualAddress);
        hex("VTableFixups size", h.VTableFixups.Size);
        hex("ExportAddressTableJumps virtual address", h.ExportAddressTableJumps.VirtualAddress);
        hex("ExportAddressTableJumps size", h.ExportAddressTableJumps.Size);
        hex("ManagedNativeHeader virtual address", h.ManagedNativeHeader.VirtualAddress);
        hex("ManagedNativeHeader size",
            h.ManagedNativeHeader.VirtualAddress ? h.ManagedNativeHeader.Size : 0);
        // Older headers called the last directory EEInfoTable; its rows show the raw words.
        hex("EEInfoTable virtual address", h.ManagedNativeHeader.VirtualAddress);
        hex("EEInfoTable size", h.ManagedNativeHeader.Size);

        // Metadata root.
        if (h.MetaData.VirtualAddress == 0 || h.MetaData.Size == 0) return;
        const std::uint64_t root = ctx.RvaToPointer(h.MetaData.VirtualAddress, true);
        if (!v.contains(root, 16)) return;
        const std::uint32_t length = v.u32(root + 12);
        if (!v.contains(root, 20ull + length)) return;
        r.MetadataRows.Add(Fmt("%s=0x%8.8X", "Signature", v.u32(root)));
        r.MetadataRows.Add(Fmt("%s=%d.%d", "Version", v.u16(root + 4), v.u16(root + 6)));
        r.MetadataRows.Add(Fmt("%s=%s", "Version string", AnsiToUtf8(v.cstring(root + 16, length))));
        const std::uint16_t streams = v.u16(root + 18 + length);
        r.MetadataRows.Add(Fmt("%s=%d", "Streams", streams));

        // Stream headers: at least 12 bytes each, which bounds what the count may reserve.
        std::uint64_t p = root + 20 + length;
        r.MetadataStreams.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(streams, v.remaining(p) / 12)));
        for (std::uint32_t i = 0; i < streams; ++i) {
            if (!v.contains(p, 8)) break;
            const std::string_view name = v.cstring(p + 8);
            if (!v.contains(p + 8, name.size() + 1)) break;  // the terminator lies past the end
            TMetadataStream s;
            s.Name = AnsiToUtf8(name);
            s.Address = v.u32(p);
            // A 32-bit file offset, as the field is declared; the root lies inside the file.
            s.DataOffset = static_cast<std::uint32_t>(root + s.Address);
            s.Size = v.u32(p + 4);
            r.MetadataStreams.push_back(std::move(s));
            p += StreamHeaderSize(name.size());
        }

        // Tables: the last "#~" stream wins.
        std::uint32_t tables = 0;
        for (const TMetadataStream& s : r.MetadataStreams)
            if (SameTextAscii(s.Name, "#~")) tables = s.Address;
        if (tables == 0) return;
        const std::uint64_t validAt = root + tables + 8;
        if (!v.contains(validAt, 8)) return;
        const std::uint64_t valid = v.u64(validAt);
        for (int i = 0; i < kTableNumbers; ++i)
            if ((valid >> i) & 1u) r.MetadataTables.push_back({MetadataTableNames[i], {}});
    };
    decode();

    if (r.CLRRows.Count() > 0) r.TypeName = Fmt("%s CLR %s", r.TypeName, r.CLRRows.Value(0));
}

}  // namespace vestrel
