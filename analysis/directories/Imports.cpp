// The import directory (data directory entry 1) and the delay-import directory (entry 13), read
// into one list of modules. PE32 and PE32+ share the walk; the thunk width and a few rules differ.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "directories/TableStrings.h"

namespace vestrel {

struct TPEReader::ImportLookup {
    ImportLookup(ByteView view, std::uint64_t thunkSize)
        : Strings(view), ThunkBudget(view.size() / thunkSize) {}

    TableStrings Strings;
    // Module name with ASCII letters folded -> index in FIT.
    std::unordered_map<std::string, std::int32_t> Modules;
    // Per module of FIT, its function names with ASCII letters folded.
    std::vector<std::unordered_set<std::string>> Functions;
    // Descriptors may point at one thunk table again and again, and every walk stores its
    // functions anew in another module. Walking more thunks than the file has room for can
    // only come from such repeats; it ends the decoding, which keeps time and memory linear.
    std::uint64_t ThunkBudget;
};

namespace {

std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

}  // namespace

template <typename Thunk>
std::int32_t TPEReader::AddImportModule(ImportLookup& Lookup, const std::string& ModuleName,
                                        std::uint64_t NameTable, std::int64_t AddressTable,
                                        bool Delayed, std::uint32_t Base) {
    constexpr bool kIs64 = sizeof(Thunk) == 8;
    const auto [found, added] =
        Lookup.Modules.try_emplace(Folded(ModuleName), static_cast<std::int32_t>(FIT.size()));
    const std::int32_t index = found->second;
    if (added) {
        FIT.push_back(TImportItem{ModuleName, false, {}});
        Lookup.Functions.emplace_back();
    }
    TImportFunctions& functions = FIT[static_cast<std::size_t>(index)].Functions;
    std::unordered_set<std::string>& seen = Lookup.Functions[static_cast<std::size_t>(index)];

    const ByteView v = View();
    std::string_view text;
    for (std::uint64_t at = NameTable;; at += sizeof(Thunk)) {
        if (Lookup.ThunkBudget == 0)
            throw EDecodeError("import thunks repeat past the file's size");
        --Lookup.ThunkBudget;
        const Thunk thunk = v.read<Thunk>(at);
        if (thunk == 0) break;

        TImportFunction f;
        f.Delayed = Delayed;
        const auto low = static_cast<std::uint32_t>(thunk);
        f.Address = low - Base;
        bool byOrdinal = kIs64 ? (static_cast<std::uint64_t>(thunk) >> 63) != 0
                               : ((low - Base) & 0x80000000u) != 0;
        if (!byOrdinal) {
            // The hint/name entry. PE32+ looks it up by the thunk's low half as it stands.
            const std::uint64_t entry = RvaToPointer(kIs64 ? low : low - Base, true);
            if (v.contains(entry, 2) && Lookup.Strings.Read(entry + 2, text)) {
                f.Ordinal = v.u16(entry);
                f.Name = AnsiToUtf8(text);
            } else {
                byOrdinal = true;  // an entry outside the file reads as an import by ordinal
            }
        }
        if (byOrdinal) f.Ordinal = static_cast<std::uint16_t>(thunk);
        if (f.Name.empty() && f.Ordinal > 0) f.Name = Fmt("Ordinal: 0x%8.8X", f.Ordinal);
        if (AddressTable >= 0) {
            const auto entry = static_cast<std::uint64_t>(AddressTable) + (at - NameTable);
            f.Address = static_cast<std::uint32_t>(v.read<Thunk>(entry)) - Base;
        }

        // Ordinal 0 without a name is never stored; a name already in the module is dropped.
        if (!f.Name.empty() && seen.insert(Folded(f.Name)).second)
            functions.push_back(std::move(f));
    }
    return index;
}

template <typename Thunk>
void TPEReader::ReadImportTables() {
    constexpr bool kIs64 = sizeof(Thunk) == 8;
    const ByteView v = View();
    ImportLookup lookup(v, sizeof(Thunk));
    std::string_view text;

    // A directory is read only when it is declared, and its declared extent ends before the
    // end of the file.
    const auto gate = [&](std::uint16_t index, std::uint64_t& start, std::uint32_t& size) {
        const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(index);
        start = GetDirectoryData(index);
        size = dir.Size;
        return dir.Size > 0 && dir.VirtualAddress > 0 && start + dir.Size < v.size();
    };

    std::uint64_t start = 0;
    std::uint32_t size = 0;
    if (gate(1, start, size)) {
        constexpr std::uint64_t kStep = sizeof(IMAGE_IMPORT_DESCRIPTOR);
        // PE32 reads whole descriptors within Size; PE32+ also reads one that starts inside it.
        for (std::uint64_t walked = 0; kIs64 ? walked < size : walked + kStep <= size;
             walked += kStep) {
            const auto d = v.read<IMAGE_IMPORT_DESCRIPTOR>(start + walked);
            if (d.Name == 0) break;
            const std::uint64_t nameAt = RvaToPointer(d.Name, true);
            if (!IsMappedAddress(nameAt) || !lookup.Strings.Read(nameAt, text)) continue;
            const std::string module = AnsiToUtf8(text);
            const std::uint64_t table =
                RvaToPointer(d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk, true);
            if (IsMappedAddress(table)) AddImportModule<Thunk>(lookup, module, table, -1, false, 0);
        }
    }

    if (gate(13, start, size)) {
        constexpr std::uint64_t kStep = sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
        // The first descriptor decides for all: RVAs (bit 0 set) or virtual addresses.
        const auto first = v.read<IMAGE_DELAYLOAD_DESCRIPTOR>(start);
        const std::uint32_t base =
            (first.Attributes & 1) != 0
                ? 0
                : static_cast<std::uint32_t>(kIs64 ? OptionalHeader64().ImageBase
                                                   : OptionalHeader32().ImageBase);
        for (std::uint64_t walked = 0; walked < size; walked += kStep) {
            const auto d = v.read<IMAGE_DELAYLOAD_DESCRIPTOR>(start + walked);
            if (d.DllNameRVA == 0) break;
            const std::uint64_t nameAt = RvaToPointer(d.DllNameRVA - base, true);
            if (!IsMappedAddress(nameAt) || !lookup.Strings.Read(nameAt, text)) continue;
            const std::string module = AnsiToUtf8(text);
            if (kIs64 && module.empty()) break;
            const std::uint64_t names = RvaToPointer(d.ImportNameTableRVA - base, true);
            const std::uint64_t addresses = RvaToPointer(d.ImportAddressTableRVA - base, true);
            if (IsMappedAddress(names))
                AddImportModule<Thunk>(lookup, module, names, static_cast<std::int64_t>(addresses),
                                       true, base);
        }
    }
}

void TPEReader::ReadImports32() { ReadImportTables<std::uint32_t>(); }
void TPEReader::ReadImports64() { ReadImportTables<std::uint64_t>(); }

}  // namespace vestrel
