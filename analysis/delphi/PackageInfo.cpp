// Package information (PACKAGEINFO), package description (DESCRIPTION) and the edition marker
// (DVCLAL), all RCDATA resources.
//
// PACKAGEINFO, little-endian:
//   Flags (32), RequiresCount (32, signed), RequiresCount x {hash (8), UTF-8 name, zero},
//   ContainsCount (32, signed), ContainsCount x {flags (8), hash (8), UTF-8 name, zero},
//   and, when bit 30 of Flags is set, {hash (8), UTF-8 DcpBpiName, zero}, which is not kept.
// Every entry must lie wholly inside the resource data: the first one that does not ends the
// walk, and the names read before it stay.
#include "Orvane_PE.h"
#include "core/ByteCursor.h"
#include "delphi/DelphiSupport.h"
#include "delphi/Edition.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

class PackageInfoBlock {
public:
    explicit PackageInfoBlock(ByteView data) : in_(data) {}

    bool HasHeader() const { return in_.Size() >= 8; }
    std::int32_t Flags() const { return static_cast<std::int32_t>(in_.Block().u32(0)); }

    // Walks the Requires entries from offset 8, calling `out` with the bytes of each name.
    // Returns false when an entry runs out of the data.
    template <typename Out>
    bool Requires(Out out) {
        in_.Seek(4);
        return Entries(static_cast<std::int32_t>(in_.U32()), 1, out);
    }
    // Walks the Contains entries that follow the Requires entries.
    template <typename Out>
    bool Contains(Out out) {
        if (!Requires([](std::string_view) {}) || !in_.Has(4)) return false;
        return Entries(static_cast<std::int32_t>(in_.U32()), 2, out);
    }

private:
    // `count` entries of `skip` leading bytes and a zero-terminated name. Each entry takes at
    // least skip + 1 bytes, so the walk ends within the data whatever the count says.
    template <typename Out>
    bool Entries(std::int32_t count, std::uint64_t skip, Out& out) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (!in_.Has(skip + 1)) return false;
            in_.Skip(skip);
            std::string_view name;
            if (!in_.CString(name)) return false;  // no terminating zero
            out(name);
        }
        return true;
    }

    ByteCursor in_;
};

// A name of the entries: referred to in the file when it is valid UTF-8 as it stands (its
// bytes lie in `file`), else converted into the arena.
TTextRef NameRef(TTextStore& store, ByteView file, std::string_view name) {
    if (!IsValidUtf8(name)) return store.Add(Utf8Text(name));
    const auto pos = static_cast<std::uint64_t>(
        reinterpret_cast<const std::uint8_t*>(name.data()) - file.data());
    return TTextStore::InFile(pos, static_cast<std::uint32_t>(name.size()));
}

}  // namespace

void ReadPackageDescription(const TReadContext& ctx, TReaderResults& r, bool scannedResources) {
    TResourceItem item;
    if (!FindRCDataItem(ctx, r, scannedResources, "DESCRIPTION", item)) return;
    r.PackageDescription = ByteCursor(ResourceBytes(ctx, item)).Text16z();
}

void ReadRequiredPackages(const TReadContext& ctx, TReaderResults& r, bool scannedResources) {
    TResourceItem item;
    if (!FindRCDataItem(ctx, r, scannedResources, "PACKAGEINFO", item)) return;
    PackageInfoBlock block(ResourceBytes(ctx, item));
    if (!block.HasHeader()) return;
    r.PackageFlags = block.Flags();
    block.Requires([&](std::string_view name) { r.Packages.push_back(NameRef(*ctx.Text, ctx.View, name)); });
}

void ReadContainedUnits(const TReadContext& ctx, TReaderResults& r, bool scannedResources) {
    TResourceItem item;
    if (!FindRCDataItem(ctx, r, scannedResources, "PACKAGEINFO", item)) return;
    PackageInfoBlock block(ResourceBytes(ctx, item));
    if (!block.HasHeader()) return;
    block.Contains([&](std::string_view name) { r.Units.push_back(NameRef(*ctx.Text, ctx.View, name)); });
}

void ReadGDAL(const TReadContext& ctx, TReaderResults& r, bool scannedResources) {
    // No edition until the marker is read: a resource directory that leaves the file ends this
    // step in the pipeline's guard, which records why in the warnings list.
    r.GDAL = kNoEdition;
    TResourceItem item;
    if (!FindRCDataItem(ctx, r, scannedResources, "DVCLAL", item)) return;
    const ByteView d = ResourceBytes(ctx, item);
    if (d.size() < 16) return;
    r.GDAL = EditionFromMarker(d.u32(0), d.u32(4), d.u32(8), d.u32(12));
}

}  // namespace vestrel
