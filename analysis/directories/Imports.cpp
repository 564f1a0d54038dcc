// The import directory (data directory entry 1) and the delay-import directory (entry 13), read
// into one list of modules. PE32 and PE32+ share the walk; the thunk width and a few rules differ.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "directories/TableStrings.h"
#include "identify/ImpHash.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

// Names are compared as their bytes in the file stand, each byte through this table: ASCII
// letters folded, and under code page 1252 the five positions it leaves undefined made one, as
// all five read as U+FFFD. Two names are then equal exactly when their UTF-8 texts are equal
// with ASCII letters folded, and no name is converted to be looked up.
using TNameFold = std::array<unsigned char, 256>;

TNameFold MakeNameFold(unsigned codePage) {
    TNameFold f{};
    for (unsigned b = 0; b < 256; ++b)
        f[b] = static_cast<unsigned char>(AsciiLower(static_cast<char>(b)));
    if (codePage == 1252)
        for (const unsigned b : {0x8Du, 0x8Fu, 0x90u, 0x9Du}) f[b] = 0x81;
    return f;
}

bool SameFolded(std::string_view a, std::string_view b, const TNameFold& fold) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold[static_cast<unsigned char>(a[i])] != fold[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// Names held once each with ASCII letters folded, as indices into a list the caller keeps: an
// open-addressing table of 4-byte slots, so a held name costs about 8 bytes here and no copy of
// its text. `nameOf(k, buf)` gives the name of entry k (`buf` may hold it).
class FoldedNames {
public:
    // The entry that already holds `name` (ASCII case ignored), or `next` when there is none:
    // `name` is then taken to be the name of entry `next`, which the caller appends before the
    // next call. `buf` is room for the names the lookup spells out.
    template <typename NameOf>
    std::uint32_t Insert(std::string_view name, std::uint32_t next, NameOf nameOf,
                         std::string& buf, const TNameFold& fold) {
        if (2 * (count_ + 1) > slots_.size()) Grow(nameOf, buf, fold);
        for (std::size_t at = Slot(name, fold);; at = (at + 1) & (slots_.size() - 1)) {
            const std::uint32_t held = slots_[at];
            if (held == 0) {
                slots_[at] = next + 1;
                ++count_;
                return next;
            }
            if (SameFolded(nameOf(held - 1, buf), name, fold)) return held - 1;
        }
    }

    bool Empty() const { return slots_.empty(); }

private:
    static std::uint64_t Hash(std::string_view text, const TNameFold& fold) {
        std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the folded bytes
        for (const char c : text) h = (h ^ fold[static_cast<unsigned char>(c)]) * 0x100000001b3ull;
        return h ^ (h >> 29);
    }
    std::size_t Slot(std::string_view name, const TNameFold& fold) const {
        return static_cast<std::size_t>(Hash(name, fold)) & (slots_.size() - 1);
    }
    template <typename NameOf>
    void Grow(NameOf nameOf, std::string& buf, const TNameFold& fold) {
        std::vector<std::uint32_t> old(std::max<std::size_t>(16, 2 * slots_.size()), 0);
        old.swap(slots_);
        for (const std::uint32_t held : old) {
            if (held == 0) continue;
            std::size_t at = Slot(nameOf(held - 1, buf), fold);
            while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = held;
        }
    }

    std::vector<std::uint32_t> slots_;  // entry + 1; 0 is empty
    std::size_t count_ = 0;
};

// "Ordinal: 0x0000XXXX", the name of a function imported by its ordinal alone.
std::string_view OrdinalName(std::uint16_t ordinal, std::string& buf) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    buf.assign("Ordinal: 0x0000");
    for (int k = 0; k < 4; ++k) buf.push_back(kHex[(ordinal >> (12 - 4 * k)) & 15]);
    return buf;
}

// Module and function names refer to their 8-bit text in the file, read in the ANSI code page
// in force at the open when they are spelt out (ASCII reads as it stands); ReleaseFile puts the
// converted text in the arena. While the tables are walked, names are looked up as their bytes
// stand (see TNameFold).
std::string_view LookupName(const TTextStore& store, const TTextRef& ref, ByteView file) {
    return store.Raw(ref, file);
}
std::string ImportNameText(const TTextStore& store, const TTextRef& ref, ByteView file) {
    return store.Str(ref, file);
}

constexpr std::uint32_t kDirectSearch = 8;

struct ImportLookup {
    ImportLookup(ByteView view, std::uint64_t thunkSize, unsigned codePage)
        : Strings(view), Fold(MakeNameFold(codePage)),
          RepeatBudget((view.size() / 16 + kRepeatSlack) / thunkSize) {}

    TableStrings Strings;
    TNameFold Fold;
    // The module names of ImportModules, as indices into it.
    FoldedNames Modules;
    // Per module of ImportModules, the names of its functions, as indices into ImportFunctions;
    // FnModule holds the module of each function of ImportFunctions.
    std::deque<FoldedNames> Functions;
    std::deque<std::uint32_t> FnModule;
    std::string Scratch;  // names spelt out for the lookups
    // A module's functions are not all in one stretch of ImportFunctions.
    bool Scattered = false;
    // Descriptors may point at one thunk table again and again, or into the middle of tables
    // already read, and every such walk stores its functions anew in another module. Each
    // record must be backed by thunks of its own: a thunk read before counts against a budget
    // of a sixteenth of the file, and running out of it ends the decoding. Thunks read for the
    // first time need no budget, as there are only as many as the file holds.
    std::uint64_t RepeatBudget;
    // The name-table stretches walked so far, [start, end) file offsets, disjoint.
    std::map<std::uint64_t, std::uint64_t> Walked;
    // The import hash takes every function of the import directory as its thunks list it,
    // repeats and modules named by several descriptors included.
    TImpHashSum ImpHash;

    static constexpr std::uint64_t kRepeatSlack = 16 * 1024;
};

void FinishImports(TReaderResults& r, ImportLookup& Lookup) {
    r.ImpHash = Lookup.ImpHash.Result();
    if (!Lookup.Scattered) return;
    // Each module's functions in walk order, one module after the other.
    std::uint32_t first = 0;
    std::vector<std::uint32_t> next(r.ImportModules.size());
    for (std::size_t m = 0; m < r.ImportModules.size(); ++m) {
        r.ImportModules[m].First = next[m] = first;
        first += r.ImportModules[m].Count;
    }
    r.ImportOrder.assign(r.ImportFunctions.size(), 0);
    for (std::size_t k = 0; k < Lookup.FnModule.size(); ++k)
        r.ImportOrder[next[Lookup.FnModule[k]]++] = static_cast<std::uint32_t>(k);
}

template <typename Thunk>
std::int32_t AddImportModule(const TReadContext& ctx, TReaderResults& r, ImportLookup& Lookup,
                             TTextRef ModuleName, std::uint64_t NameTable,
                             std::int64_t AddressTable, bool Delayed, std::uint32_t Base) {
    constexpr bool kIs64 = sizeof(Thunk) == 8;
    const ByteView v = ctx.View;
    const auto moduleName = [&](std::uint32_t k, std::string&) {
        return LookupName(*ctx.Text, r.ImportModules[k].Name, v);
    };
    const auto index = static_cast<std::int32_t>(
        Lookup.Modules.Insert(LookupName(*ctx.Text, ModuleName, v),
                              static_cast<std::uint32_t>(r.ImportModules.size()), moduleName,
                              Lookup.Scratch, Lookup.Fold));
    if (index == static_cast<std::int32_t>(r.ImportModules.size())) {
        r.ImportModules.push_back({ModuleName, 0, 0, false});
        Lookup.Functions.emplace_back();
    }
    TImportModuleRef& module = r.ImportModules[static_cast<std::size_t>(index)];
    FoldedNames& seen = Lookup.Functions[static_cast<std::size_t>(index)];
    const auto functionName = [&](std::uint32_t k, std::string& buf) {
        const TImportFunctionRef& f = r.ImportFunctions[k];
        return f.Name.Present() ? LookupName(*ctx.Text, f.Name, v) : OrdinalName(f.Ordinal, buf);
    };

    // The first walked stretch that ends past the table's start: while `at` lies inside it,
    // the thunk was read before.
    auto& walked = Lookup.Walked;
    auto next = walked.upper_bound(NameTable);
    if (next != walked.begin() && std::prev(next)->second > NameTable) --next;
    std::uint64_t at = NameTable;

    std::string_view text;
    std::string probe;  // an ordinal's name, spelt out
    for (;; at += sizeof(Thunk)) {
        while (next != walked.end() && next->second <= at) ++next;
        if (next != walked.end() && next->first <= at) {
            if (Lookup.RepeatBudget == 0)
                throw EDecodeError("import thunks repeat past a sixteenth of the file");
            --Lookup.RepeatBudget;
        }
        const Thunk thunk = v.read<Thunk>(at);
        if (thunk == 0) break;

        TImportFunctionRef f;
        f.Delayed = Delayed;
        const auto low = static_cast<std::uint32_t>(thunk);
        f.Address = low - Base;
        bool byOrdinal = kIs64 ? (static_cast<std::uint64_t>(thunk) >> 63) != 0
                               : ((low - Base) & 0x80000000u) != 0;
        if (!byOrdinal) {
            // The hint/name entry. PE32+ looks it up by the thunk's low half as it stands.
            const std::uint64_t entry = ctx.RvaToPointer(kIs64 ? low : low - Base, true);
            if (v.contains(entry, 2) && Lookup.Strings.Read(entry + 2, text)) {
                f.Ordinal = v.u16(entry);
                if (!text.empty())
                    f.Name = ctx.Text->Ansi(entry + 2, text);
            } else {
                byOrdinal = true;  // an entry outside the file reads as an import by ordinal
            }
        }
        if (byOrdinal) f.Ordinal = static_cast<std::uint16_t>(thunk);
        if (AddressTable >= 0) {
            const auto entry = static_cast<std::uint64_t>(AddressTable) + (at - NameTable);
            f.Address = static_cast<std::uint32_t>(v.read<Thunk>(entry)) - Base;
        }

        // A function without a name takes its ordinal's ("Ordinal: 0x..."); ordinal 0 without
        // a name is never stored, and a name already in the module is dropped.
        if (!f.Name.Present() && f.Ordinal == 0) continue;
        if (!Delayed) {
            const std::string_view spelt = LookupName(*ctx.Text, ModuleName, v);
            if (f.Name.Present()) Lookup.ImpHash.AddFunction(spelt, LookupName(*ctx.Text, f.Name, v));
            else Lookup.ImpHash.AddOrdinal(spelt, f.Ordinal);
        }
        const std::string_view name =
            f.Name.Present() ? LookupName(*ctx.Text, f.Name, v) : OrdinalName(f.Ordinal, probe);
        const auto added = static_cast<std::uint32_t>(r.ImportFunctions.size());
        // A module's first few functions, while they lie in one stretch, are compared one by
        // one; a table takes over from there.
        if (seen.Empty() && (module.Count >= kDirectSearch ||
                             (module.Count > 0 && module.First + module.Count != added))) {
            std::string held;
            for (std::uint32_t k = module.First; k < module.First + module.Count; ++k)
                seen.Insert(functionName(k, held), k, functionName, Lookup.Scratch, Lookup.Fold);
        }
        if (seen.Empty()) {
            bool repeated = false;
            for (std::uint32_t k = module.First; k < module.First + module.Count && !repeated; ++k)
                repeated = SameFolded(functionName(k, Lookup.Scratch), name, Lookup.Fold);
            if (repeated) continue;
        } else if (seen.Insert(name, added, functionName, Lookup.Scratch, Lookup.Fold) != added) {
            continue;
        }
        if (module.Count == 0) module.First = added;
        else if (module.First + module.Count != added) Lookup.Scattered = true;
        ++module.Count;
        r.ImportFunctions.push_back(f);
        Lookup.FnModule.push_back(static_cast<std::uint32_t>(index));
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
void WalkImportTables(const TReadContext& ctx, TReaderResults& r, ImportLookup& lookup) {
    constexpr bool kIs64 = sizeof(Thunk) == 8;
    const ByteView v = ctx.View;
    std::string_view text;

    // A directory is read only when it is declared, and its declared extent ends before the
    // end of the file.
    const auto gate = [&](std::uint16_t index, std::uint64_t& start, std::uint32_t& size) {
        const IMAGE_DATA_DIRECTORY dir = ctx.GetDataDirectory(index);
        start = ctx.GetDirectoryData(index);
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
            const std::uint64_t nameAt = ctx.RvaToPointer(d.Name, true);
            if (!ctx.IsMappedAddress(nameAt) || !lookup.Strings.Read(nameAt, text)) continue;
            const TTextRef module = ctx.Text->Ansi(nameAt, text);
            const std::uint64_t table =
                ctx.RvaToPointer(d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk, true);
            if (ctx.IsMappedAddress(table)) AddImportModule<Thunk>(ctx, r, lookup, module, table, -1, false, 0);
        }
    }

    if (gate(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, start, size)) {
        constexpr std::uint64_t kStep = sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
        // The first descriptor decides for all: RVAs (bit 0 set) or virtual addresses.
        const auto first = v.read<IMAGE_DELAYLOAD_DESCRIPTOR>(start);
        const std::uint32_t base =
            (first.Attributes & 1) != 0
                ? 0
                : static_cast<std::uint32_t>(kIs64 ? ctx.OptionalHeader64().ImageBase
                                                   : ctx.OptionalHeader32().ImageBase);
        for (std::uint64_t walked = 0; walked < size; walked += kStep) {
            const auto d = v.read<IMAGE_DELAYLOAD_DESCRIPTOR>(start + walked);
            if (d.DllNameRVA == 0) break;
            const std::uint64_t nameAt = ctx.RvaToPointer(d.DllNameRVA - base, true);
            if (!ctx.IsMappedAddress(nameAt) || !lookup.Strings.Read(nameAt, text)) continue;
            if (kIs64 && text.empty()) break;
            const TTextRef module = ctx.Text->Ansi(nameAt, text);
            const std::uint64_t names = ctx.RvaToPointer(d.ImportNameTableRVA - base, true);
            const std::uint64_t addresses = ctx.RvaToPointer(d.ImportAddressTableRVA - base, true);
            if (ctx.IsMappedAddress(names))
                AddImportModule<Thunk>(ctx, r, lookup, module, names, static_cast<std::int64_t>(addresses),
                                       true, base);
        }
    }
}

template <typename Thunk>
void ReadImportTables(const TReadContext& ctx, TReaderResults& r) {
    ImportLookup lookup(ctx.View, sizeof(Thunk), ctx.Text->CodePage());
    // What the walk stored stays when it stops early; its functions are put in module order.
    try {
        WalkImportTables<Thunk>(ctx, r, lookup);
    } catch (...) {
        FinishImports(r, lookup);
        throw;
    }
    FinishImports(r, lookup);
}

}  // namespace

void ReadImports(const TReadContext& ctx, TReaderResults& r) {
    if (ctx.Is64) {
        ReadImportTables<std::uint64_t>(ctx, r);
    } else {
        ReadImportTables<std::uint32_t>(ctx, r);
    }
}

const TImportFunctionRef& TPEReader::ImportFunctionRef(std::int32_t Module,
                                                        std::int32_t Index) const {
    const std::size_t k =
        FResults->ImportModules[static_cast<std::size_t>(Module)].First + static_cast<std::size_t>(Index);
    return FResults->ImportFunctions[FResults->ImportOrder.empty() ? k : FResults->ImportOrder[k]];
}

TImportFunction TPEReader::ImportFunctions(std::int32_t Module, std::int32_t Index) const {
    const TImportFunctionRef& f = ImportFunctionRef(Module, Index);
    TImportFunction out;
    if (f.Name.Present()) {
        out.Name = ImportNameText(FResults->Text, f.Name, View());
    } else {
        OrdinalName(f.Ordinal, out.Name);
    }
    out.Ordinal = f.Ordinal;
    out.Address = f.Address;
    out.Delayed = f.Delayed;
    return out;
}

TImportItem TPEReader::ImportModule(std::int32_t Module) const {
    const TImportModuleRef& m = FResults->ImportModules[static_cast<std::size_t>(Module)];
    return TImportItem{ImportNameText(FResults->Text, m.Name, View()), m.Delayed, {}};
}

TImportItem TPEReader::Imports(std::int32_t i) const {
    const TImportModuleRef& m = FResults->ImportModules[static_cast<std::size_t>(i)];
    TImportItem out = ImportModule(i);
    out.Functions.reserve(m.Count);
    for (std::uint32_t k = 0; k < m.Count; ++k)
        out.Functions.push_back(ImportFunctions(i, static_cast<std::int32_t>(k)));
    return out;
}

}  // namespace vestrel
