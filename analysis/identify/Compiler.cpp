// The compiler: a chain of sources from the most specific to the most general, the first that
// yields a name ends it. Rich build numbers; the version text recent Delphi releases and GCC
// leave in ".rdata"; copyright and FPC texts in ".data"; the instance size of TControl found
// through its type information; an old Borland data segment; the signature table; and last the
// Rich table's presence or the linker version.
#include <optional>

#include <fmt/format.h>

#include "identify/Identifier.h"

namespace vestrel {

namespace {

using enum TSearchStartType;
using TField = TIdentifier::TField;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

struct TSuffixRule {
    std::string_view Test, Suffix;
};

// Recent Delphi releases by the version in their compiler text. Set A runs only on a text that
// holds "(29.", the first rule that holds appends its suffix.
constexpr TSuffixRule kRuleSetA[] = {
    {"29.0.55362.2017", " - 12.3 Athens"}, {"29.0.53982.0329", " - 12.2 Athens"},
    {"29.0.53571.9782", " - 12.2 Athens"}, {"29.0.52161.7750", " - 12.1 Athens"},
    {"29.0.51961.7529", " - 12.1 Athens"}, {"29.0.50491.5718", " - 12 Athens"},
};
// Set C: a copyright text, by the first version number it holds.
constexpr TSuffixRule kRuleSetC[] = {
    {"28.", " - 11 Alexandria"}, {"27.", " - 10.4.x Sydney"}, {"26.", " - 10.3.x Rio"},
    {"25.", " - 10.2.x Tokyo"},  {"24.", " - 10.1.x Berlin"}, {"23.", " - 10 Seattle"},
    {"22.", " - XE8"},           {"21.", " - XE7"},
};

std::string_view FirstSuffix(std::string_view Text, const TSuffixRule* Rules, std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i)
        if (Contains(Text, Rules[i].Test)) return Rules[i].Suffix;
    return {};
}

std::string_view SuffixSetA(std::string_view t) {
    if (!Contains(t, "(29.")) return {};
    return FirstSuffix(t, kRuleSetA, std::size(kRuleSetA));
}

// Set B: one branch at most.
std::string_view SuffixSetB(std::string_view t) {
    if (Contains(t, "(28.")) {
        if (Contains(t, "28.0.47991.2819")) return " - 11.3 Alexandria";
        if (Contains(t, "28.0.46141.0937")) return " - 11.2 Alexandria";
        if (Contains(t, "28.0.44500.8973")) return " - 11.1 Alexandria";
        return " - 11 Alexandria";
    }
    if (Contains(t, "(27.")) {
        if (Contains(t, "27.0.38860.1461")) return " - 10.4.1 Sydney";
        return " - 10.4.x Sydney";
    }
    constexpr TSuffixRule rest[] = {
        {"(26.", " - 10.3.x Rio"},    {"(25.", " - 10.2.x Tokyo"}, {"(24.", " - 10.1.x Berlin"},
        {"(23.", " - 10 Seattle"},    {"(22.", " - XE8"},          {"(21.", " - XE7"},
    };
    return FirstSuffix(t, rest, std::size(rest));
}

std::string_view SuffixSetC(std::string_view t) {
    return FirstSuffix(t, kRuleSetC, std::size(kRuleSetC));
}

// Visual Studio release years by major linker version.
std::string_view YearSuffix(std::uint8_t Major) {
    switch (Major) {
        case 7: return " 2003";
        case 8: return " 2005";
        case 9: return " 2008";
        case 10: return " 2010";
        case 11: return " 2012";
        case 12: return " 2013";
        case 14: return " 2015";
        case 15: return " 2017";
        case 16: return " 2019";
        case 17: return " 2022";
        default: return {};
    }
}

}  // namespace

void TIdentifier::CompilerStages() {
    if (RichBuildStage() || ReadOnlyDataStage() || DataSectionStages() || ClassSizeStage() ||
        BorlandDataStage() || SignatureTableStage())
        return;
    RichOrLinkerFallback();
    ResourceOnlyStage();
}

// 1. The first Rich entry after element 0 whose build number has a name.
bool TIdentifier::RichBuildStage() {
    const std::int32_t count = R.RichHeaderCount();
    if (count <= 1) return false;
    for (std::int32_t j = 1; j < count; ++j) {
        const TRichRecord e = R.RichHeader(j);
        const std::string_view name = RichBuildName(e.Version);
        if (name.empty()) continue;
        Set(TField::Compiler, std::string(name), "Rich build number", {}, -1,
            fmt::format("Rich entry {}: ID {}, build {}, count {}", j, e.ID, e.Version, e.Count));
        return true;
    }
    return false;
}

// 2. The text that follows the description (or the TLS data, or starts ".rdata"): a Delphi
// compiler text. Else the last strings of ".rdata": a GCC version text.
bool TIdentifier::ReadOnlyDataStage() {
    const std::int32_t index = R.GetSectionIndexByName(".rdata");
    if (index < 0) return false;
    const IMAGE_SECTION_HEADER s = R.Sections(index).Data;
    if (s.PointerToRawData == 0) return false;

    std::uint64_t at = s.PointerToRawData;
    std::string_view from = "the start of .rdata";
    if (const auto d = R.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_ARCHITECTURE); d.Size != 0) {
        at = R.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_ARCHITECTURE) + d.Size;
        from = "the end of the description data";
    } else if (const auto t = R.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_TLS); t.Size != 0) {
        at = R.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_TLS) + t.Size;
        from = "the end of the TLS data";
    }
    const std::uint64_t limit = Mapped > 256 ? Mapped - 256 : 0;
    while (at < limit && V.data()[at] == 0) ++at;
    const std::string_view text = V.cstring(at);
    if (StartsWith(text, "Embarcadero") || Contains(text, "Delphi")) {
        if (SameTextAscii(Name(TField::Installer), "Inno Setup"))
            Append(TField::Installer, " 6", "\" 6\": a recent Delphi text in .rdata");
        std::string t(text);
        t += SuffixSetA(t);
        t += SuffixSetB(t);
        Set(TField::Compiler, AnsiToUtf8(t), "Delphi text in .rdata", "section .rdata",
            static_cast<std::int64_t>(at), fmt::format("read from {}", from));
        return true;
    }

    // Walk back from the end of the section over its last strings: a GCC text, or stop at the
    // first string of four or more characters.
    const std::uint64_t first = s.PointerToRawData;
    const std::uint64_t end = std::min<std::uint64_t>(first + s.SizeOfRawData, Mapped);
    if (first >= end) return false;
    const std::uint8_t* b = V.data();
    std::uint64_t last = end - 1;
    while (last > first && b[last] == 0) --last;
    if (b[last] == 0) return false;
    for (;;) {
        std::uint64_t start = last;
        while (start > first && b[start - 1] != 0) --start;
        if (start == first) start = first + 1;  // no zero byte before it in the section
        const std::string_view str = V.cstring(start, 256);
        if (Contains(str, "GCC")) {
            Set(TField::Compiler, AnsiToUtf8(str), "GCC text at the end of .rdata",
                "section .rdata", static_cast<std::int64_t>(start));
            return true;
        }
        if (str.size() >= 4 || start <= first + 1) return false;
        std::uint64_t q = start - 1;
        while (q > first && b[q] == 0) --q;
        if (q <= first) return false;
        last = q;
    }
}

// 3. A copyright text among the first 255 bytes of ".data"; 4. an FPC text at its end.
bool TIdentifier::DataSectionStages() {
    const std::int32_t index = R.GetSectionIndexByName(".data");
    if (index < 0) return false;
    const IMAGE_SECTION_HEADER s = R.Sections(index).Data;
    const std::uint64_t first = s.PointerToRawData;
    if (first == 0) return false;
    const std::uint8_t* b = V.data();

    // The text at k is a tail of the text that holds byte k, so one test per text that begins
    // in the first 255 bytes gives the first k whose text contains "Copyright".
    for (std::uint64_t k = 0; k < 255;) {
        const std::uint64_t at = first + k;
        if (at >= Mapped) break;
        if (b[at] == 0) {
            ++k;
            continue;
        }
        const std::string_view text = V.cstring(at);
        if (Contains(text, "Copyright")) {
            std::string t(text);
            if (StartsWith(t, "Embarcadero")) t += SuffixSetC(t);
            Set(TField::Compiler, AnsiToUtf8(t), "copyright text in .data", "section .data",
                static_cast<std::int64_t>(at));
            return true;
        }
        k += text.size();
    }

    if (first >= Mapped) return false;
    const std::uint64_t end = std::min<std::uint64_t>(first + s.SizeOfRawData, Mapped);
    std::uint64_t at = end > first ? end - 1 : first;
    while (at > first && b[at] == 0) --at;
    // Leftwards to a control byte, the section's first byte or the second pair of blanks.
    int blanks = 0;
    bool blankBefore = false;
    while (b[at] >= 32 && blanks < 2 && at != first) {
        if (b[at] == ' ' && blankBefore) ++blanks;
        blankBefore = b[at] == ' ';
        --at;
    }
    const std::string_view text = V.cstring(at + 1, 256);
    const std::size_t fpc = text.find("FPC");
    if (fpc == std::string_view::npos) return false;
    Set(TField::Compiler, AnsiToUtf8(text.substr(fpc)), "FPC text at the end of .data",
        "section .data", static_cast<std::int64_t>(at + 1 + fpc));
    return true;
}

// 5. The instance size of TControl, read relative to its class reference, tells the release.
bool TIdentifier::ClassSizeStage() {
    const THit hit = Search(ClassProbe);
    if (hit.Result < 0) return false;
    const auto m = static_cast<std::uint64_t>(hit.FileOffset);
    if (!V.contains(m + 10, 4) || R.SectionCount() == 0) return false;
    const std::uint32_t ref = V.z32(m + 10);
    const std::uint64_t o = R.VaToOffset(ref);
    const IMAGE_SECTION_HEADER s0 = R.Sections(0).Data;
    if (o < s0.PointerToRawData || o >= std::uint64_t{s0.PointerToRawData} + s0.SizeOfRawData)
        return false;
    const bool wide = R.Is64bit();
    const std::uint64_t p = wide ? 8 : 4;
    const auto back = [&](std::uint64_t n) -> std::optional<std::uint32_t> {
        if (o < n * p || !V.contains(o - n * p, 4)) return std::nullopt;
        return V.z32(o - n * p);
    };
    const auto a = back(10), bb = back(21), c = back(13);
    const auto d = wide ? back(16) : std::nullopt;
    if (!a) return false;

    std::string name;
    bool provisional = false;
    switch (*a) {
        case 0:
            if (bb == 1953384711u) name = "Borland Delphi 3";
            else if (bb == 1330906996u) name = "Borland Delphi 2-7";
            break;
        case 180: name = "Borland C++ Builder"; break;
        case 276: name = "Borland Delphi 4"; break;
        case 288: name = "Borland Delphi 5"; break;
        case 296: name = "Borland Delphi 6 CLX"; break;
        case 300: name = "Borland Delphi 7 CLX"; break;
        case 312: name = "Borland Delphi Kylix"; break;
        case 348:
        case 352:
            name = bb == 1074790400u || bb == 1048576u ? "Borland Delphi 6" : "Borland Delphi 7";
            break;
        case 356: name = "Borland Delphi 2005"; break;
        case 400: name = "Borland Delphi 2006/2007"; break;
        default:
            if (c == 420u) name = "Embarcadero Delphi 2009";
            else if (c == 428u) {
                if (Search(CompilerSignatures[6]).Result >= 0) name = "Embarcadero Delphi XE";
                else if (Search(CompilerSignatures[7]).Result >= 0) name = "Embarcadero Delphi 2010";
                else name = "Embarcadero Delphi 2010/XE";
            } else if (c == 436u) name = "Embarcadero Delphi XE2-XE4";
            else if (c == 752u || c == 760u) name = "Embarcadero Delphi XE2";
            else if (c == 444u) name = "Embarcadero Delphi XE5/XE6";
            else if (wide && d == 760u) name = "Embarcadero Delphi XE3/XE4", provisional = true;
            else if (wide && d == 776u) name = "Embarcadero Delphi XE5/XE6", provisional = true;
            break;
    }
    const auto show = [](const std::optional<std::uint32_t>& v) {
        return v ? std::to_string(*v) : std::string("-");
    };
    Set(TField::Compiler, name, provisional ? "class size probe (provisional)" : "class size probe",
        hit.Region, hit.FileOffset,
        fmt::format("TControl type information; class at file offset 0x{:X}; A {}, B {}, C {}, D {}",
                    o, show(a), show(bb), show(c), show(d)));
    return !name.empty() && !provisional;
}

// 6. A "DATA" section that starts with a Borland text.
bool TIdentifier::BorlandDataStage() {
    const std::int32_t index = R.GetSectionIndexByName("DATA");
    if (index < 0) return false;
    const std::uint32_t at = R.Sections(index).Data.PointerToRawData;
    if (at == 0) return false;
    const std::string_view text = V.cstring(at);
    if (!Contains(text, "Borland")) return false;
    Set(TField::Compiler, AnsiToUtf8(text), "Borland text in section DATA", "section DATA", at);
    return true;
}

// 7. Every matching row of the compiler table, in order, with the MinGW and Microsoft checks.
bool TIdentifier::SignatureTableStage() {
    std::string& compiler = Name(TField::Compiler);
    for (std::size_t i = 0; i < std::size(CompilerSignatures); ++i) {
        const TSearchPattern& row = CompilerSignatures[i];
        const THit hit = Search(row);
        if (hit.Result < 0) continue;
        const std::string previous = compiler;
        const auto previousRecord = DecidingRecord(TField::Compiler);
        const std::string rule = fmt::format("CompilerSignatures row {}", i);
        if (!HasClr) {
            if (!row.Name.empty())
                SetFromRow(TField::Compiler, std::string(row.Name), "CompilerSignatures", i, hit);
            else
                Withdraw(TField::Compiler, rule + " has no name for a file without CLR header",
                         hit.Region, hit.FileOffset);
        } else if (!row.NETName.empty()) {
            SetFromRow(TField::Compiler, std::string(row.NETName), "CompilerSignatures", i, hit,
                       "the name for .NET files");
        }
        if (SameTextAscii(compiler, "MinGW") &&
            !(LinkMajor == 2 && (LinkMinor <= 30 || LinkMinor == 56))) {
            Withdraw(TField::Compiler,
                     fmt::format("linker version {}.{} is not MinGW's", LinkMajor, LinkMinor),
                     hit.Region, hit.FileOffset, rule);
            if (!previous.empty()) Restore(TField::Compiler, previous, previousRecord);
        }
        if (StartsWith(compiler, "Microsoft")) {
            if (LinkMajor < 3 || R.ResourceExists("DVCLAL")) {
                Withdraw(TField::Compiler,
                         LinkMajor < 3 ? fmt::format("linker version {}.{} is below 3", LinkMajor,
                                                     LinkMinor)
                                       : std::string("a DVCLAL resource exists"),
                         hit.Region, hit.FileOffset, rule);
            } else if (row.LinkerMajor == 0 && compiler.find('.') == std::string::npos) {
                Append(TField::Compiler, fmt::format(" {}.{}", LinkMajor, LinkMinor),
                       "linker version appended");
            }
        }
        if (Contains(compiler, "Delphi") && row.SearchStart == sstResource) return true;
    }
    return !compiler.empty();
}

// 8. Any Rich table means a Microsoft tool set; 9. else the linker version says what it can.
void TIdentifier::RichOrLinkerFallback() {
    const std::string linker = fmt::format("{}.{}", LinkMajor, LinkMinor);
    const std::string version = "linker version " + linker;
    if (R.RichHeaderCount() > 0) {
        Set(TField::Compiler,
            fmt::format("{} {}", HasClr ? "Microsoft C#" : "Microsoft Visual C++", linker),
            "Rich header present", {}, -1,
            fmt::format("{} Rich entries, none with a known build number after the first; {}",
                        R.RichHeaderCount(), version));
        return;
    }
    std::string delphi;
    if (R.FormCount() > 0) delphi = fmt::format("{} forms", R.FormCount());
    else if (R.UnitCount() > 0) delphi = fmt::format("{} units", R.UnitCount());
    else
        for (const std::string_view res : {"DVCLAL", "PACKAGEINFO", "PACKAGEOPTIONS", "PLATFORMTARGETS"})
            if (R.ResourceExists(res)) {
                delphi = fmt::format("resource {}", res);
                break;
            }
    const auto is = [&](int major, int minor) { return LinkMajor == major && LinkMinor == minor; };
    std::string name;
    if (!delphi.empty()) {
        Set(TField::Compiler, "Borland/CodeGrear/Embarcadero Delphi or C++", "Delphi artefacts",
            {}, -1, delphi);
        return;
    }
    if (is(2, 21)) name = "GCC: (GNU)";
    else if (is(2, 18)) name = "WATCOM C/C++";
    else if (is(1, 3) || is(2, 55)) name = "LCC";
    else if (LinkMajor == 2 && (LinkMinor <= 40 || LinkMinor == 56)) name = "GNU linker ld (GNU Binutils)";
    else if (is(2, 50)) name = "Polink";
    else if (LinkMajor >= 7 && LinkMajor <= 19)
        name = fmt::format("Microsoft Visual Studio {}{}", linker, YearSuffix(LinkMajor));
    else if (HasClr && (is(6, 0) || is(48, 0))) name = "Microsoft Visual C# / Basic.NET";
    else if (LinkMajor == 5) name = "Microsoft C/C++ " + linker;
    if (!name.empty()) Set(TField::Compiler, name, version);
}

// 10. A DLL without entry point and without any other name: it holds resources only.
void TIdentifier::ResourceOnlyStage() {
    if (!Name(TField::Compiler).empty()) return;
    if (R.OptionalHeader32().AddressOfEntryPoint != 0) return;
    if ((R.NtFileHeader().Characteristics & IMAGE_FILE_DLL) == 0) return;
    Set(TField::Compiler, "Resources", "DLL without entry point", {}, -1,
        fmt::format("{} resources", R.ResourceCount()));
}

}  // namespace vestrel
