// The debug directory (data directory 6): one item per entry, with the payloads the viewer shows.
//
// Entries are 28 bytes, the same in PE32 and PE32+. A payload is found through its
// PointerToRawData (a file offset); AddressOfRawData is kept but not followed, because
// stripped or repacked files often leave it stale while the file offset stays right.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Orvane_PE.h"
#include "core/ByteCursor.h"
#include "core/CopyBudget.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

constexpr std::uint32_t kNB10 = 0x3031424E;  // "NB10"
constexpr std::uint32_t kRSDS = 0x53445352;  // "RSDS"
constexpr std::uint64_t kMaxText = 255;      // payload texts keep their first 255 characters

std::string DebugTypeName(std::uint32_t typ) {
    switch (typ) {
        case IMAGE_DEBUG_TYPE_COFF: return "COFF";
        case IMAGE_DEBUG_TYPE_CODEVIEW: return "CODEVIEW";
        case IMAGE_DEBUG_TYPE_FPO: return "FPO";
        case IMAGE_DEBUG_TYPE_MISC: return "MISC";
        case IMAGE_DEBUG_TYPE_EXCEPTION: return "EXCEPTION";
        case IMAGE_DEBUG_TYPE_FIXUP: return "FIXUP";
        case IMAGE_DEBUG_TYPE_BORLAND: return "BORLAND";
        case IMAGE_DEBUG_TYPE_RESERVED10: return "RESERVED10";
        case IMAGE_DEBUG_TYPE_CLSID: return "CLSID";
        case IMAGE_DEBUG_TYPE_VC_FEATURE: return "VC_FEATURE";
        case IMAGE_DEBUG_TYPE_POGO: return "POGO";
        case IMAGE_DEBUG_TYPE_ILTCG: return "ILCTG";
        case IMAGE_DEBUG_TYPE_MPX: return "MPX";
        case IMAGE_DEBUG_TYPE_REPRO: return "REPRO";
        case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS: return "EXTDLLCHARACTERISTICS";
        default: return Fmt("unknown 0x%8.8X", typ);
    }
}

// The code point a single byte of the ANSI code page stands for (as AnsiToUtf8 decodes it).
char32_t AnsiCodePoint(unsigned char b) {
    const std::string s = AnsiToUtf8(std::string(1, static_cast<char>(b)));
    const auto u = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    if (s.size() == 1) return u(0);
    if (s.size() == 2) return (u(0) & 0x1F) << 6 | (u(1) & 0x3F);
    if (s.size() == 3) return (u(0) & 0x0F) << 12 | (u(1) & 0x3F) << 6 | (u(2) & 0x3F);
    return 0xFFFD;
}

// Code point -> byte 0x80..0xFF of the ANSI code page, the reverse of AnsiToUtf8 for those
// bytes. Built once per directory (the code page is a process-wide setting that may change
// between files); where two bytes decode to one code point the lower byte is kept.
class TAnsiEncoder {
public:
    TAnsiEncoder() {
        for (unsigned b = 0x80; b < 0x100; ++b)
            bytes_[b - 0x80] = {AnsiCodePoint(static_cast<unsigned char>(b)), static_cast<char>(b)};
        std::stable_sort(bytes_.begin(), bytes_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The byte for a code point, or the default character "?" when the code page lacks it.
    // U+FFFD marks the code page's own gaps and is never given a byte.
    char Find(char32_t cp) const {
        if (cp == 0xFFFD) return '?';
        const auto at =
            std::lower_bound(bytes_.begin(), bytes_.end(), cp,
                             [](const auto& e, char32_t want) { return e.first < want; });
        return at != bytes_.end() && at->first == cp ? at->second : '?';
    }

private:
    std::array<std::pair<char32_t, char>, 128> bytes_{};
};

// UTF-16 text to 8-bit text in the ANSI code page, at most `maxChars` characters. A character
// the code page lacks becomes its default character "?"; a surrogate pair is one character.
std::string WideToAnsi(std::u16string_view units, std::size_t maxChars, const TAnsiEncoder& ansi) {
    std::string out;
    for (std::size_t i = 0; i < units.size() && out.size() < maxChars; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            ++i;  // outside every 8-bit code page
        out.push_back(ansi.Find(u));
    }
    return out;
}

// Texts of payloads that were converted into the reader's text store, by the payload text they
// were read from: hostile directories point many entries at one payload, and its entries then
// share one converted copy. A few recent texts are kept, each at the slot its key hashes to.
class TSharedTexts {
public:
    // Key of the 8-bit text at file offset `off`, or of the UTF-16 text there.
    static std::uint64_t AnsiKey(std::uint64_t off) { return off << 1; }
    static std::uint64_t WideKey(std::uint64_t off) { return off << 1 | 1; }

    const TTextRef* Find(std::uint64_t key) const {
        const TSlot& s = slots_[Slot(key)];
        return s.Used && s.Key == key ? &s.Ref : nullptr;
    }
    void Keep(std::uint64_t key, const TTextRef& ref) { slots_[Slot(key)] = {key, ref, true}; }

private:
    struct TSlot {
        std::uint64_t Key = 0;
        TTextRef Ref;
        bool Used = false;
    };
    static std::size_t Slot(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 58);
    }
    std::array<TSlot, 64> slots_{};
};

// Payload words of a TDebugRecord, by the entry's type:
//   COFF                   the eight fields of IMAGE_COFF_SYMBOLS_HEADER
//   CODEVIEW               Signature, GUID (four words), Age; the record's text is PDBFilename
//   VC_FEATURE             the five counts
//   EX_DLLCHARACTERISTICS  the flags
//   MISC, POGO             none; the record's text is Misc.Data or POGO.Signature
// A payload that could not be read (outside the view, or its text past the budget) stays zero.
constexpr std::size_t kGuidWord = 1, kAgeWord = 5;

}  // namespace

TDebugItem TPEReader::DebugEntries(std::int32_t i) const {
    const TDebugRecord& d = FResults->Debug[static_cast<std::size_t>(i)];
    const IMAGE_DEBUG_DIRECTORY& e = d.Entry;
    TDebugItem item;
    item.Characteristics = e.Characteristics;
    item.TimeStamp = UnixTimeToDateTime(e.TimeDateStamp);
    item.MajorVersion = e.MajorVersion;
    item.MinorVersion = e.MinorVersion;
    item.TypeName = DebugTypeName(e.Type);
    item.SizeOfData = e.SizeOfData;
    item.AddressOfRawData = e.AddressOfRawData;
    item.PointerToRawData = e.PointerToRawData;
    item.Typ = e.Type;
    switch (e.Type) {
        case IMAGE_DEBUG_TYPE_COFF: std::memcpy(&item.COFF, d.Words, sizeof(item.COFF)); break;
        case IMAGE_DEBUG_TYPE_CODEVIEW:
            item.CodeView.Signature = d.Words[0];
            std::memcpy(item.CodeView.GUID, &d.Words[kGuidWord], sizeof(item.CodeView.GUID));
            item.CodeView.Age = d.Words[kAgeWord];
            item.CodeView.PDBFilename = FResults->Text.Str(d.Text, View());
            break;
        case IMAGE_DEBUG_TYPE_MISC: item.Misc.Data = FResults->Text.Str(d.Text, View()); break;
        case IMAGE_DEBUG_TYPE_VC_FEATURE:
            item.VC = {d.Words[0], d.Words[1], d.Words[2], d.Words[3], d.Words[4]};
            break;
        case IMAGE_DEBUG_TYPE_POGO: item.POGO.Signature = FResults->Text.Str(d.Text, View()); break;
        case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS: item.ExtDllChars = d.Words[0]; break;
        default: break;
    }
    return item;
}

void ReadDebug(const TReadContext& ctx, TReaderResults& r) {
    const IMAGE_DATA_DIRECTORY dir = ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_DEBUG);
    if (dir.Size == 0) return;
    const ByteView v = ctx.View;
    const std::uint64_t base = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_DEBUG);
    const std::uint64_t count = dir.Size / sizeof(IMAGE_DEBUG_DIRECTORY);
    bool haveExtDllChars = false;
    const TAnsiEncoder ansi;
    // Entries may share one payload, each taking a copy of its texts as far as the budget goes:
    // a text past the budget ends the walk and leaves its entry with a zero payload. (A text
    // the file spells as shown is referred to in place, and entries sharing a payload share
    // one converted copy, but every entry's text is charged as the copy it stands for.)
    CopyBudget textBudget(v.size());
    const auto charge = [&textBudget](const TTextRef& text) {
        textBudget.Charge(text.Size(), "debug payload texts repeat past twice the file's size");
        return text;
    };
    TSharedTexts shared;
    // The 8-bit text at `off` (its first kMaxText bytes up to a zero byte).
    const auto ansiText = [&](std::uint64_t off) {
        const std::string_view b = v.cstring(off, kMaxText);
        if (b.empty()) return TTextRef();
        if (const TTextRef* known = shared.Find(TSharedTexts::AnsiKey(off))) return charge(*known);
        // Plain ASCII is referred to in place; other text is converted once, here, so that it
        // is charged at its UTF-8 length.
        const TTextRef inFile = ctx.Text->Ansi(off, b);
        const TTextRef text = charge(inFile.IsAnsi() ? ctx.Text->Add(AnsiToUtf8(b)) : inFile);
        if (text.InArena()) shared.Keep(TSharedTexts::AnsiKey(off), text);
        return text;
    };
    // The UTF-16 text at `off`, as the 8-bit text of the ANSI code page it becomes.
    const auto wideText = [&](std::uint64_t off) {
        if (const TTextRef* known = shared.Find(TSharedTexts::WideKey(off))) return charge(*known);
        ByteCursor units(v, off, v.size(), ByteCursor::TMode::Short);
        const std::string text = AnsiToUtf8(WideToAnsi(units.Units16z(2 * kMaxText), kMaxText, ansi));
        if (text.empty()) return TTextRef();
        textBudget.Charge(text.size(), "debug payload texts repeat past twice the file's size");
        const TTextRef ref = ctx.Text->Add(text);
        shared.Keep(TSharedTexts::WideKey(off), ref);
        return ref;
    };
    // The entries in the view that will be listed are counted first, so the list is allocated
    // once at its size.
    const std::uint64_t fit = std::min(count, v.remaining(base) / sizeof(IMAGE_DEBUG_DIRECTORY));
    std::uint64_t listed = 0;
    for (std::uint64_t i = 0; i < fit; ++i)
        if (v.u32(base + i * sizeof(IMAGE_DEBUG_DIRECTORY) + 12) != IMAGE_DEBUG_TYPE_UNKNOWN) ++listed;
    r.Debug.reserve(static_cast<std::size_t>(listed));
    // Each pass reads one entry through a checked read, so the walk ends at the end of the
    // view however large the directory claims to be.
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto e = v.read<IMAGE_DEBUG_DIRECTORY>(base + i * sizeof(IMAGE_DEBUG_DIRECTORY));
        if (e.Type == IMAGE_DEBUG_TYPE_UNKNOWN) continue;
        // The entry is listed before its payload is read: a payload outside the view ends the
        // walk and leaves this entry with a zero payload.
        r.Debug.push_back({e, {}, {}});
        TDebugRecord& d = r.Debug.back();
        const std::uint64_t p = ctx.RvaToPointer(e.PointerToRawData, false);
        switch (e.Type) {
            case IMAGE_DEBUG_TYPE_COFF: {
                const auto coff = v.read<IMAGE_COFF_SYMBOLS_HEADER>(p);
                static_assert(sizeof(coff) == sizeof(d.Words));
                std::memcpy(d.Words, &coff, sizeof(coff));
                break;
            }
            case IMAGE_DEBUG_TYPE_CODEVIEW: {
                const std::uint32_t sig = v.u32(p);
                std::uint32_t words[8]{};
                TTextRef name;
                if (sig == kNB10) {
                    words[kAgeWord] = v.u32(p + 12);
                    name = ansiText(p + 16);
                } else if (sig == kRSDS) {
                    v.copy(p + 4, &words[kGuidWord], 16);
                    words[kAgeWord] = v.u32(p + 20);
                    name = ansiText(p + 24);
                } else {
                    break;  // not a record we know: the payload stays zero
                }
                words[0] = sig;
                std::memcpy(d.Words, words, sizeof(words));
                d.Text = name;
                break;
            }
            case IMAGE_DEBUG_TYPE_MISC:
                // IMAGE_DEBUG_MISC: DataType, Length, Unicode flag (byte 8), 3 reserved, Data.
                d.Text = v.u8(p + 8) != 0 ? wideText(p + 12) : ansiText(p + 12);
                break;
            case IMAGE_DEBUG_TYPE_VC_FEATURE: {
                const auto c = v.read<std::array<std::uint32_t, 5>>(p);
                std::memcpy(d.Words, c.data(), sizeof(c));
                break;
            }
            case IMAGE_DEBUG_TYPE_POGO: d.Text = ansiText(p); break;
            case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS: {
                d.Words[0] = v.u32(p);
                if (!haveExtDllChars) r.DebugExtDLLChars = static_cast<std::int32_t>(d.Words[0]);
                break;
            }
            default: break;
        }
        if (e.Type == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS) haveExtDllChars = true;
    }
}

}  // namespace vestrel
