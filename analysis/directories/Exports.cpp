// The export directory (data directory entry 0): one item per export address table slot.
#include "Orvane_PE.h"
#include "directories/TableStrings.h"

namespace vestrel {

void TPEReader::ReadExports() {
    const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.Size == 0) return;
    FExportDirPresent = true;
    const std::uint64_t at = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXPORT);
    FExportDir = static_cast<std::int64_t>(at);

    const ByteView v = View();
    const auto ed = v.read<IMAGE_EXPORT_DIRECTORY>(at);
    // A non-zero Characteristics word marks a directory that is not decoded.
    if (ed.NumberOfFunctions == 0 || ed.Characteristics != 0) return;

    // All three tables must lie in the view before any item is made; this also bounds the
    // number of items by the file's size.
    const std::uint64_t functions = RvaToPointer(ed.AddressOfFunctions, true);
    const std::uint64_t names = RvaToPointer(ed.AddressOfNames, true);
    const std::uint64_t ordinals = RvaToPointer(ed.AddressOfNameOrdinals, true);
    const std::uint64_t nameCount = ed.NumberOfNames;
    if (!v.contains(functions, 4ull * ed.NumberOfFunctions)) return;
    if (nameCount != 0 &&
        (!v.contains(names, 4 * nameCount) || !v.contains(ordinals, 2 * nameCount)))
        return;

    // A slot RVA strictly inside the directory is a forwarder string. The end is a 64-bit sum:
    // a directory that reaches past 4 GiB does not wrap around to low RVAs.
    const std::uint64_t dirEnd = std::uint64_t{dir.VirtualAddress} + dir.Size;
    FET.assign(ed.NumberOfFunctions, TExportItem{});
    for (std::uint32_t i = 0; i < ed.NumberOfFunctions; ++i) {
        TExportItem& item = FET[i];
        item.Ordinal = static_cast<std::uint16_t>(ed.Base + i);
        item.Address = v.u32(functions + 4ull * i);
        item.Forwarder = dir.VirtualAddress < item.Address && item.Address < dirEnd;
        // Reading a forwarder string below clears its address, but it stays valid; so this
        // is final now, and items stay complete if the name walk ends early.
        item.Valid = item.Forwarder || item.Address != 0;
    }

    // Names and forwarder strings that do not end inside the view are not read: the slot keeps
    // what it had. A table that makes the strings' budget run out ends the walk here; the
    // names read so far stay.
    TableStrings strings(v);
    std::string_view text;
    for (std::uint64_t j = 0; j < nameCount; ++j) {
        const std::uint32_t nameRva = v.u32(names + 4 * j);
        if (nameRva == 0) continue;
        const std::uint16_t k = v.u16(ordinals + 2 * j);
        if (k >= FET.size()) continue;
        TExportItem& item = FET[k];
        if (!item.Forwarder && item.Address == 0) continue;  // no name for an empty slot
        if (strings.Read(RvaToPointer(nameRva, true), text)) item.Name = AnsiToUtf8(text);
        if (item.Forwarder && item.Address != 0) {
            const std::uint64_t target = RvaToPointer(item.Address, true);
            if (IsMappedAddress(target) && strings.Read(target, text)) {
                item.ForwarderName = AnsiToUtf8(text);
                item.Address = 0;
            }
        }
    }
}

}  // namespace vestrel
