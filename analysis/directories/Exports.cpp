// The export directory (data directory entry 0): one item per export address table slot.
#include <algorithm>
#include <cstdint>

#include "Orvane_PE.h"
#include "directories/TableStrings.h"
#include "reader/Decoders.h"

namespace vestrel {

void ReadExports(const TReadContext& ctx, TReaderResults& r) {
    const IMAGE_DATA_DIRECTORY dir = ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.Size == 0) return;
    r.ExportDirPresent = true;
    const std::uint64_t at = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXPORT);
    r.ExportDir = static_cast<std::int64_t>(at);

    const ByteView v = ctx.View;
    const auto ed = v.read<IMAGE_EXPORT_DIRECTORY>(at);
    // A non-zero Characteristics word marks a directory that is not decoded.
    if (ed.NumberOfFunctions == 0 || ed.Characteristics != 0) return;

    // All three tables must lie in the view before any item is made; this also bounds the
    // number of items by the file's size.
    const std::uint64_t functions = ctx.RvaToPointer(ed.AddressOfFunctions, true);
    const std::uint64_t names = ctx.RvaToPointer(ed.AddressOfNames, true);
    const std::uint64_t ordinals = ctx.RvaToPointer(ed.AddressOfNameOrdinals, true);
    const std::uint64_t nameCount = ed.NumberOfNames;
    if (!v.contains(functions, 4ull * ed.NumberOfFunctions)) return;
    if (nameCount != 0 &&
        (!v.contains(names, 4 * nameCount) || !v.contains(ordinals, 2 * nameCount)))
        return;

    // A slot RVA strictly inside the directory is a forwarder string. The end is a 64-bit sum:
    // a directory that reaches past 4 GiB does not wrap around to low RVAs.
    r.Exports.Base = ed.Base;
    r.Exports.DirStart = dir.VirtualAddress;
    r.Exports.DirEnd = std::uint64_t{dir.VirtualAddress} + dir.Size;
    // The slots' RVAs are read where they stand in the file.
    r.Exports.Functions = functions;
    r.Exports.Count = ed.NumberOfFunctions;

    // Names and forwarder strings that do not end inside the view are not read: the slot keeps
    // what it had. A table that makes the strings' budget run out ends the walk here; the
    // names read so far stay. A later name of a slot replaces an earlier one; its forwarder
    // string is read once, at the first name entry whose forwarder read succeeds. A name's
    // ordinal is 16 bits wide, so at most 65,536 slots have names, however long the table.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> entryOf(std::min<std::uint64_t>(r.Exports.Count, 65536), kNone);
    std::vector<TExportNames>& named = r.Exports.Named;
    const auto textAt = [&](std::string_view text) {
        const auto pos = static_cast<std::uint64_t>(
            text.data() - reinterpret_cast<const char*>(v.data()));
        return ctx.Text->Ansi(pos, text);
    };
    const auto entryFor = [&](std::uint16_t k) -> TExportNames& {
        if (entryOf[k] == kNone) {
            entryOf[k] = static_cast<std::uint32_t>(named.size());
            named.push_back(TExportNames{k, {}, {}});
        }
        return named[entryOf[k]];
    };
    const auto bySlot = [&] {
        std::sort(named.begin(), named.end(),
                  [](const TExportNames& a, const TExportNames& b) { return a.Slot < b.Slot; });
        named.shrink_to_fit();
    };
    TableStrings strings(v);
    std::string_view text;
    try {
        for (std::uint64_t j = 0; j < nameCount; ++j) {
            const std::uint32_t nameRva = v.u32(names + 4 * j);
            if (nameRva == 0) continue;
            const std::uint16_t k = v.u16(ordinals + 2 * j);
            if (k >= r.Exports.Count) continue;
            const std::uint32_t address = ExportAddress(r.Exports, v, k);
            const bool forwarder = r.Exports.DirStart < address && address < r.Exports.DirEnd;
            if (!forwarder && address == 0) continue;  // no name for an empty slot
            if (strings.Read(ctx.RvaToPointer(nameRva, true), text)) entryFor(k).Name = textAt(text);
            if (forwarder && (entryOf[k] == kNone || !named[entryOf[k]].Forwarder.Present())) {
                const std::uint64_t target = ctx.RvaToPointer(address, true);
                if (ctx.IsMappedAddress(target) && strings.Read(target, text))
                    entryFor(k).Forwarder = textAt(text);
            }
        }
    } catch (...) {
        bySlot();
        throw;
    }
    bySlot();
}

std::uint32_t ExportAddress(const TExportSlots& exports, ByteView file, std::uint32_t slot) {
    if (!exports.Address.empty()) return exports.Address[slot];
    return file.u32(exports.Functions + 4ull * slot);
}

TExportItem TPEReader::Exports(std::int32_t i) const {
    const TExportSlots& exports = FResults->Exports;
    const auto slot = static_cast<std::uint32_t>(i);
    TExportItem item;
    item.Ordinal = static_cast<std::uint16_t>(exports.Base + slot);
    item.Address = ExportAddress(exports, View(), slot);
    item.Forwarder = exports.DirStart < item.Address && item.Address < exports.DirEnd;
    item.Valid = item.Forwarder || item.Address != 0;
    // Only the first 65,536 slots can have names (a name's ordinal is 16 bits wide).
    if (slot > UINT16_MAX) return item;
    const auto it = std::lower_bound(
        exports.Named.begin(), exports.Named.end(), slot,
        [](const TExportNames& n, std::uint32_t s) { return n.Slot < s; });
    if (it != exports.Named.end() && it->Slot == slot) {
        const ByteView v = View();
        item.Name = FResults->Text.Str(it->Name, v);
        if (it->Forwarder.Present()) {
            // A forwarder whose string was read shows the string in place of the address.
            item.ForwarderName = FResults->Text.Str(it->Forwarder, v);
            item.Address = 0;
        }
    }
    return item;
}

}  // namespace vestrel
