// The debug directory (data directory 6): one item per entry, with the payloads the viewer shows.
//
// Entries are 28 bytes, the same in PE32 and PE32+. A payload is found through its
// PointerToRawData (a file offset); AddressOfRawData is kept but not followed, because
// stripped or repacked files often leave it stale while the file offset stays right.
#include <algorithm>
#include <array>
#include <utility>

#include "Orvane_PE.h"
#include "core/ByteCursor.h"
#include "core/CopyBudget.h"
#include "core/Format.h"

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

std::string AnsiText(const ByteView& v, std::uint64_t off) {
    return AnsiToUtf8(v.cstring(off, kMaxText));
}

}  // namespace

void TPEReader::ReadDebug() {
    const IMAGE_DATA_DIRECTORY dir = GetDataDirectory(IMAGE_DIRECTORY_ENTRY_DEBUG);
    if (dir.Size == 0) return;
    const ByteView v = View();
    const std::uint64_t base = GetDirectoryData(IMAGE_DIRECTORY_ENTRY_DEBUG);
    const std::uint64_t count = dir.Size / sizeof(IMAGE_DEBUG_DIRECTORY);
    bool haveExtDllChars = false;
    const TAnsiEncoder ansi;
    // Entries may share one payload, each keeping a copy of its texts. A text past the budget
    // ends the walk and leaves its entry with a zero payload.
    CopyBudget textBudget(v.size());
    const auto charged = [&textBudget](std::string text) {
        textBudget.Charge(text.size(), "debug payload texts repeat past twice the file's size");
        return text;
    };
    // Each pass reads one entry through a checked read, so the walk ends at the end of the
    // view however large the directory claims to be.
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto e = v.read<IMAGE_DEBUG_DIRECTORY>(base + i * sizeof(IMAGE_DEBUG_DIRECTORY));
        if (e.Type == IMAGE_DEBUG_TYPE_UNKNOWN) continue;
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
        // The item is listed before its payload is read: a payload outside the view ends the
        // walk and leaves this item with a zero payload.
        FDT.push_back(std::move(item));
        TDebugItem& d = FDT.back();
        const std::uint64_t p = RvaToPointer(e.PointerToRawData, false);
        switch (e.Type) {
            case IMAGE_DEBUG_TYPE_COFF: d.COFF = v.read<IMAGE_COFF_SYMBOLS_HEADER>(p); break;
            case IMAGE_DEBUG_TYPE_CODEVIEW: {
                const std::uint32_t sig = v.u32(p);
                TCodeViewHeader cv;
                if (sig == kNB10) {
                    cv.Age = v.u32(p + 12);
                    cv.PDBFilename = charged(AnsiText(v, p + 16));
                } else if (sig == kRSDS) {
                    v.copy(p + 4, cv.GUID, sizeof(cv.GUID));
                    cv.Age = v.u32(p + 20);
                    cv.PDBFilename = charged(AnsiText(v, p + 24));
                } else {
                    break;  // not a record we know: the payload stays zero
                }
                cv.Signature = sig;
                d.CodeView = std::move(cv);
                break;
            }
            case IMAGE_DEBUG_TYPE_MISC: {
                // IMAGE_DEBUG_MISC: DataType, Length, Unicode flag (byte 8), 3 reserved, Data.
                if (v.u8(p + 8) != 0) {
                    ByteCursor text(v, p + 12, v.size(), ByteCursor::TMode::Short);
                    d.Misc.Data = charged(
                        AnsiToUtf8(WideToAnsi(text.Units16z(2 * kMaxText), kMaxText, ansi)));
                } else {
                    d.Misc.Data = charged(AnsiText(v, p + 12));
                }
                break;
            }
            case IMAGE_DEBUG_TYPE_VC_FEATURE: {
                const auto c = v.read<std::array<std::uint32_t, 5>>(p);
                d.VC = {c[0], c[1], c[2], c[3], c[4]};
                break;
            }
            case IMAGE_DEBUG_TYPE_POGO: d.POGO.Signature = charged(AnsiText(v, p)); break;
            case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS: {
                d.ExtDllChars = v.u32(p);
                if (!haveExtDllChars) FDebugExtDLLChars = static_cast<std::int32_t>(d.ExtDllChars);
                break;
            }
            default: break;
        }
        if (e.Type == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS) haveExtDllChars = true;
    }
}

}  // namespace vestrel
