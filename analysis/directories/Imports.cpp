// The import directory (data directory entry 1) and the delay-import directory (entry 13), read
// into one list of modules. PE32 and PE32+ share the walk; the thunk width and a few rules differ.
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "directories/TableStrings.h"

namespace vestrel {

namespace {

// The function names of one module, each once with ASCII letters folded, as indices into the
// module's list: an open-addressing table of 4-byte slots, so a stored function costs about 8
// bytes here and no copy of its name.
class FunctionNames {
public:
    // True when no function of `functions` has `name` yet: the name is taken to be the one of
    // the function the caller appends next.
    bool Insert(const TImportFunctions& functions, std::string_view name) {
        if (2 * (count_ + 1) > slots_.size()) Grow(functions);
        for (std::size_t at = Slot(name);; at = (at + 1) & (slots_.size() - 1)) {
            const std::uint32_t held = slots_[at];
            if (held == 0) {
                slots_[at] = static_cast<std::uint32_t>(functions.size() + 1);
                ++count_;
                return true;
            }
            if (SameTextAscii(functions[held - 1].Name, name)) return false;
        }
    }

private:
    static std::uint64_t Hash(std::string_view text) {
        std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the folded bytes
        for (const char c : text)
            h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 0x100000001b3ull;
        return h ^ (h >> 29);
    }
    std::size_t Slot(std::string_view name) const {
        return static_cast<std::size_t>(Hash(name)) & (slots_.size() - 1);
    }
    void Grow(const TImportFunctions& functions) {
        std::vector<std::uint32_t> old(std::max<std::size_t>(16, 2 * slots_.size()), 0);
        old.swap(slots_);
        for (const std::uint32_t held : old) {
            if (held == 0) continue;
            std::size_t at = Slot(functions[held - 1].Name);
            while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = held;
        }
    }

    std::vector<std::uint32_t> slots_;  // index + 1 into the module's functions; 0 is empty
    std::size_t count_ = 0;
};

}  // namespace

struct TPEReader::ImportLookup {
    ImportLookup(ByteView view, std::uint64_t thunkSize)
        : Strings(view), RepeatBudget((view.size() / 16 + kRepeatSlack) / thunkSize) {}

    TableStrings Strings;
    // Module name with ASCII letters folded -> index in FIT.
    std::unordered_map<std::string, std::int32_t> Modules;
    // Per module of FIT, the names of its functions.
    std::vector<FunctionNames> Functions;
    // Descriptors may point at one thunk table again and again, or into the middle of tables
    // already read, and every such walk stores its functions anew in another module. Each
    // record must be backed by thunks of its own: a thunk read before counts against a budget
    // of a sixteenth of the file, and running out of it ends the decoding. Thunks read for the
    // first time need no budget, as there are only as many as the file holds.
    std::uint64_t RepeatBudget;
    // The name-table stretches walked so far, [start, end) file offsets, disjoint.
    std::map<std::uint64_t, std::uint64_t> Walked;

    static constexpr std::uint64_t kRepeatSlack = 16 * 1024;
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
    FunctionNames& seen = Lookup.Functions[static_cast<std::size_t>(index)];

    // The first walked stretch that ends past the table's start: while `at` lies inside it,
    // the thunk was read before.
    auto& walked = Lookup.Walked;
    auto next = walked.upper_bound(NameTable);
    if (next != walked.begin() && std::prev(next)->second > NameTable) --next;
    std::uint64_t at = NameTable;

    const ByteView v = View();
    std::string_view text;
    for (;; at += sizeof(Thunk)) {
        while (next != walked.end() && next->second <= at) ++next;
        if (next != walked.end() && next->first <= at) {
            if (Lookup.RepeatBudget == 0)
                throw EDecodeError("import thunks repeat past a sixteenth of the file");
            --Lookup.RepeatBudget;
        }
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
        if (!f.Name.empty() && seen.Insert(functions, f.Name)) functions.push_back(std::move(f));
    }

    // The stretch just read, terminator included, joins the walked ones. (A walk that throws
    // ends the decoding, so only a complete walk needs recording.)
    std::uint64_t from = NameTable, to = at + sizeof(Thunk);
    auto it = walked.upper_bound(from);
    if (it != walked.begin() && std::prev(it)->second >= from) --it;
    while (it != walked.end() && it->first <= to) {
        from = std::min(from, it->first);
        to = std::max(to, it->second);
        it = walked.erase(it);
    }
    walked.emplace(from, to);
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
    if (gate(IMAGE_DIRECTORY_ENTRY_IMPORT, start, size)) {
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

    if (gate(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, start, size)) {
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
