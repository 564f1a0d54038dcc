// Identification: the kind of overlay data, the protector, the packer and the installer of the
// file, from the signature tables, section names, version strings and a few layout tests; the
// compiler comes last (Compiler.cpp). Each step reads only what the earlier decoders and the
// earlier steps of this run made; nothing is kept between files.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "identify/Identifier.h"
#include "reader/FileData.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

using enum TSearchStartType;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Changes the letters a to z alone, independent of the locale, so the bytes of UTF-8 sequences
// pass through unchanged.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string TrimBlanks(std::string_view s) {
    // The cast matters: where char is signed, bytes from 0x80 up would compare as negative and be
    // trimmed as if they were blanks. Control characters and zero bytes do count as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Indexed with the numeric value of TField, so the order here must stay that of the enum.
constexpr std::string_view kFieldNames[] = {"OverlayDataType", "Protector", "Packer", "Installer",
                                            "Compiler"};

// The type information of a class named TControl: kind 7, name length 8, the name.
constexpr std::string_view kClassProbePattern = "070854436F6E74726F6C";

// The patterns of the signature tables, compiled once for the whole process (every file asks
// for the same rows), keyed by their text.
const std::map<std::string_view, TCompiledPattern>& TablePatterns() {
    // A function-local static is initialised once even when several threads arrive together, and
    // it is not changed afterwards. Map nodes do not move, so the pattern addresses that PlanRow
    // keeps stay valid. The keys are views, so the table texts must live as long as the process.
    static const std::map<std::string_view, TCompiledPattern> patterns = [] {
        std::map<std::string_view, TCompiledPattern> m;
        const auto add = [&m](std::string_view text) {
            if (!text.empty() && !m.contains(text)) m.emplace(text, TCompiledPattern(text));
        };
        for (const auto& row : ProtectorSignatures) add(row.Pattern);
        for (const auto& row : PackerSignatures) add(row.Pattern);
        for (const auto& row : OverlaySignatures) add(row.Pattern);
        for (const auto& row : InstallerSignatures) add(row.Pattern);
        for (const auto& row : CompilerSignatures) add(row.Pattern);
        // The class probe is not a row of any table; adding it here spares each run from compiling
        // it again.
        add(kClassProbePattern);
        return m;
    }();
    return patterns;
}

}  // namespace

// ---- the pipeline steps ------------------------------------------------------------------

void ReadDescription(const TReadContext& ctx, TReaderResults& r) {
    // Without such a directory Description keeps the value it had. The text is read up to its zero
    // byte; the directory's size serves only as the sign that there is one.
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_ARCHITECTURE).Size == 0) return;
    r.Description = AnsiToUtf8(ctx.View.cstring(ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_ARCHITECTURE)));
}

// For each section i: Base is its name without the last character (sections named "UPX" plus
// one character are passed over); the sections from i on must then be named Base + First,
// Base + (First + 1), ... up to Base + Last. A walk that runs out of sections first succeeds.
bool TIdentifier::HasNumberedSections(std::uint8_t First, std::uint8_t Last) const {
    const std::int32_t n = R.SectionCount();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) names.push_back(R.Sections(i).Name);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view base = names[i];
        // An empty name is left alone, because remove_suffix on an empty view is undefined.
        if (!base.empty()) base.remove_suffix(1);
        if (base == "UPX") continue;
        // Wider than the parameters on purpose: with Last = 255 an 8-bit counter would wrap to 0
        // and never exceed Last.
        unsigned j = First;
        bool ok = true;
        // For (0, 1) and the sections .text, .vmp0, .vmp1: i = 0 gives base ".tex" and fails, as
        // .text is not .tex0; i = 1 gives ".vmp", and .vmp0 and .vmp1 both fit, so the result is
        // true.
        for (std::size_t k = i; k < names.size() && j <= Last; ++k, ++j) {
            if (!SameTextAscii(names[k], std::string(base) + std::to_string(j))) {
                ok = false;
                break;
            }
        }
        if (ok) return true;
    }
    return false;
}

// ---- the run -------------------------------------------------------------------------------

TIdentifier::TIdentifier(const TPEReader& Reader, TReaderResults& AOut, const FileData* AFile)
    : R(Reader), Out(AOut), File(AFile), V(Reader.View()), Mapped(V.size()) {
    const IMAGE_OPTIONAL_HEADER opt = R.OptionalHeader32();
    LinkMajor = opt.MajorLinkerVersion;
    LinkMinor = opt.MinorLinkerVersion;
    HasClr = R.CLRHeaderCount() > 0;
    if (R.SectionCount() > 0) FirstSectionName = R.Sections(0).Name;
    // Must be filled before it is planned below. Slots is keyed by the address of a row, so Search
    // has to be given this very member; a copy of it would have no slot.
    ClassProbe = {"", "", 0, 0, sstSection, FirstSectionName, 0, kClassProbePattern};

    // Every row that can be asked for, grouped by the region it searches. OverlaySignatures
    // rows count only at the overlay's first byte and are tested there alone.
    for (const auto& row : ProtectorSignatures) PlanRow(row);
    for (const auto& row : PackerSignatures) PlanRow(row);
    for (const auto& row : InstallerSignatures) PlanRow(row);
    for (const auto& row : CompilerSignatures) PlanRow(row);
    PlanRow(ClassProbe);
}

const TCompiledPattern& TIdentifier::Compiled(std::string_view Text) {
    const auto& table = TablePatterns();
    if (const auto known = table.find(Text); known != table.end()) return known->second;
    // A deque keeps references to its elements valid when it grows at the end, which a vector
    // would not; Groups holds pointers to these patterns. The same unknown text asked for twice is
    // compiled twice, and PlanRow merges the two by content.
    return OwnPatterns.emplace_back(Text);
}

void TIdentifier::PlanRow(const TSearchPattern& Row) {
    // A row turned away here or below gets no slot, and Search reports a missing slot as no match.
    // That is how rows for another linker version or an absent section drop out without a test in
    // each step.
    if (Row.Pattern.empty() || !RowAppliesToLinker(R, Row)) return;
    const TCompiledPattern& pattern = Compiled(Row.Pattern);
    TSearchRegion region = SearchRegionOf(R, Row, pattern.size());
    if (!region.Found || region.Length == 0) return;
    std::size_t g = 0;
    // Regions are compared by position and length, not by how the row named them. A row for the
    // entry-point section and one for ".text" share one pass when both mean the same bytes.
    while (g < Groups.size() &&
           (Groups[g].Region.Start != region.Start || Groups[g].Region.Length != region.Length))
        ++g;
    if (g == Groups.size()) Groups.push_back({region, {}, {}, false});
    auto& patterns = Groups[g].Patterns;
    std::size_t p = 0;
    // The address settles the common case of a shared table pattern cheaply. Otherwise equal bytes
    // and wildcards are enough, so two spellings of one pattern take a single place in the scan.
    while (p < patterns.size() && patterns[p] != &pattern &&
           (patterns[p]->Bytes != pattern.Bytes || patterns[p]->Wildcards != pattern.Wildcards))
        ++p;
    if (p == patterns.size()) patterns.push_back(&pattern);
    // The label is kept per row, since rows of one group may describe the region differently. It
    // is moved out only now, after the group has taken its own copy of the region.
    Slots[&Row] = {g, p, std::move(region.Text)};
}

TIdentifier::THit TIdentifier::Search(const TSearchPattern& Row) {
    const auto slot = Slots.find(&Row);
    // The default THit has Result -1, which callers read as "not found".
    if (slot == Slots.end()) return {};
    TRegionRows& group = Groups[slot->second.Group];
    if (!group.Searched) {
        // A large region is read once: this process's hold on its pages ends behind the search
        // (the kernel keeps them cached for the passes that follow).
        std::uint64_t released = 0;
        // The argument counts from the region's start, and each call releases just the part added
        // since the last one: 4096 and then 12288 release 4096 bytes at the start, then 8192 bytes
        // from 4096 on. The values must not fall, or the unsigned difference would wrap.
        const auto passed = [&](std::uint64_t below) {
            File->Release(group.Region.Start + released, below - released);
            released = below;
        };
        // Without File an empty callback is passed, so the lambda that dereferences File is never
        // called in that case.
        group.Found = ScanForPatterns(V, group.Region.Start, group.Region.Length, group.Patterns,
                                      File ? std::function<void(std::uint64_t)>(passed) : nullptr);
        group.Searched = true;
    }
    THit hit;
    // A view into the slot's own string. It stays valid because planning ends with the constructor
    // and the slots are not changed after it.
    hit.Region = slot->second.Region;
    const std::int64_t k = group.Found[slot->second.Pattern];
    if (k < 0) return hit;
    hit.FileOffset = static_cast<std::int64_t>(group.Region.Start) + k;
    // Overlay rows report their position within the overlay, the others the file offset. With an
    // overlay at 0x5000 and a match 0x10 bytes in, Result is 0x10 and FileOffset 0x5010; for a
    // section row both would be 0x5010.
    hit.Result = Row.SearchStart == sstOverlay ? k : hit.FileOffset;
    return hit;
}

bool TIdentifier::MatchesAtOverlayStart(const TSearchPattern& Row) {
    if (Row.Pattern.empty() || !RowAppliesToLinker(R, Row)) return false;
    const TCompiledPattern& pattern = Compiled(Row.Pattern);
    const TSearchRegion region = SearchRegionOf(R, Row, pattern.size());
    // The length test must come before MatchesAt, which is given a bare pointer and no end. An
    // overlay shorter than the pattern is simply no match.
    if (!region.Found || pattern.size() == 0 || region.Length < pattern.size()) return false;
    return pattern.MatchesAt(V.data() + region.Start);
}

bool TIdentifier::SectionExists(std::string_view Name) const {
    std::int64_t header = 0;
    return R.SectionExists(Name, header);
}

const TVersionStrings& TIdentifier::Versions() {
    // Read on first request and kept, so files that are settled by signatures or section names
    // alone can skip it, and the packer and installer steps share one result.
    if (!VersionCache) VersionCache = ReadVersionStrings(R);
    return *VersionCache;
}

// The order is part of the logic: the packer is sought only when no protector was named, the WiX
// test reads the overlay kind, and the compiler stage may append to the installer's name. Finish
// moves the evidence out of Records, so it must be last, and a run cannot be repeated on the same
// object.
void TIdentifier::Run() {
    OverlayKind();
    ProtectorAndPacker();
    InstallerSteps();
    CompilerStages();
    Finish();
}

// ---- overlay, protector, packer ------------------------------------------------------------

void TIdentifier::OverlayKind() {
    if (R.OverlayStart() <= 0) return;
    // There is no break: when several rows match, each replaces the name before it and the last
    // one stands. Specific rows therefore belong after general ones.
    for (std::size_t i = 0; i < std::size(OverlaySignatures); ++i) {
        const TSearchPattern& row = OverlaySignatures[i];
        if (!MatchesAtOverlayStart(row)) continue;
        Set(TField::OverlayDataType, std::string(row.Name),
            fmt::format("OverlaySignatures row {}", i), "overlay", R.OverlayStart(),
            fmt::format("pattern {} at the overlay's first byte", row.Pattern));
    }
}

void TIdentifier::ProtectorAndPacker() {
    const std::int32_t sections = R.SectionCount();
    // This linker version decides by itself; the protector table is then not searched at all.
    if (LinkMajor == 83 && LinkMinor == 82 && sections > 7) {
        Set(TField::Protector, "Armadillo", "linker version 83.82 and more than 7 sections", {}, -1,
            fmt::format("{} sections", sections));
    } else {
        for (std::size_t i = 0; i < std::size(ProtectorSignatures); ++i) {
            const TSearchPattern& row = ProtectorSignatures[i];
            const THit hit = Search(row);
            if (hit.Result < 0) continue;
            std::string detail;
            if (StartsWith(row.Name, "VMProtect")) {
                // The pattern alone does not count for these rows. Going on to the next row leaves
                // a name set by an earlier one in place.
                if (!HasNumberedSections(0, 1)) continue;
                detail = "numbered sections (X0 followed by X1)";
            }
            SetFromRow(TField::Protector, std::string(row.Name), "ProtectorSignatures", i, hit,
                       detail);
        }
    }
    // Reads the name afresh at each call, so every test below sees what the one before it has set.
    const auto protectorEmpty = [&] { return Name(TField::Protector).empty(); };
    if (protectorEmpty() && SectionExists(".vmp0") && SectionExists(".vmp1"))
        Set(TField::Protector, "VMProtect", "sections .vmp0 and .vmp1");
    if (protectorEmpty()) {
        if (SectionExists(".ps4")) Set(TField::Protector, "StarForce", "section .ps4");
        else if (SectionExists(".sforce3")) Set(TField::Protector, "StarForce", "section .sforce3");
    }

    if (protectorEmpty()) {
        // A pair of section names settles the packer without the table. Otherwise all rows are
        // tried and, as with protectors, the last match wins.
        if (SectionExists("UPX0") && SectionExists("UPX1")) {
            Set(TField::Packer, "UPX", "sections UPX0 and UPX1");
        } else if (SectionExists(".MPRESS1") && SectionExists(".MPRESS2")) {
            Set(TField::Packer, "MPRESS", "sections .MPRESS1 and .MPRESS2");
        } else {
            for (std::size_t i = 0; i < std::size(PackerSignatures); ++i) {
                const THit hit = Search(PackerSignatures[i]);
                if (hit.Result >= 0)
                    SetFromRow(TField::Packer, std::string(PackerSignatures[i].Name),
                               "PackerSignatures", i, hit);
            }
        }
        if (Name(TField::Packer).empty() && SectionExists(".aspack") && SectionExists(".adata"))
            Set(TField::Packer, "ASPack 2.12-2.XX", "sections .aspack and .adata");
        // The last resort for a packer, and the first point in a run where the version strings may
        // be needed.
        if (Name(TField::Packer).empty()) {
            const TVersionStrings& vs = Versions();
            const std::string internal = UpperAscii(vs.InternalName);
            if (Contains(internal, "WINACE") || Contains(internal, "UNACE"))
                Set(TField::Packer, "WinACE " + vs.FileVersion, "version strings", {}, -1,
                    fmt::format("InternalName \"{}\", FileVersion \"{}\"", vs.InternalName,
                                vs.FileVersion));
        }
    }

    // A protector that puts its code in the last section and starts it with a short jump.
    if (protectorEmpty() && sections > 0 && R.EPSectionIndex() == sections - 1 &&
        R.OverlayStart() != -1) {
        const std::uint64_t first = R.Sections(sections - 1).Data.PointerToRawData;
        const std::uint8_t mark = R.Is64bit() ? 0x74 : 0xEB;
        // The order of the tests guards the read: first must lie inside the file before its byte
        // is looked at. Directory 1 is the import table; an index above 0 asks for imports in a
        // section other than the first. A packer name found above does not prevent this test, so a
        // file can carry both names.
        if (first < Mapped && V.data()[first] == mark && R.Directories(1).SectionIndex > 0)
            Set(TField::Protector, "Obsidium", "layout: entry point in the last section", {},
                static_cast<std::int64_t>(first),
                fmt::format("last section {} starts with 0x{:02X}; imports in section {}; overlay "
                            "at 0x{:X}",
                            R.Sections(sections - 1).Name, mark, R.Directories(1).SectionIndex,
                            R.OverlayStart()));
    }
    if (protectorEmpty() && SectionExists(".winlice"))
        Set(TField::Protector, "WinLicense", "section .winlice");
}

// ---- installer -----------------------------------------------------------------------------

void TIdentifier::InstallerSteps() {
    const std::int64_t overlay = R.OverlayStart();
    const auto installerEmpty = [&] { return Name(TField::Installer).empty(); };
    if (installerEmpty() && overlay > 0) {
        const TVersionStrings& vs = Versions();
        const std::pair<std::string_view, const std::string*> keys[] = {
            {"ProductName", &vs.ProductName},
            {"CompanyName", &vs.CompanyName},
            {"LegalCopyright", &vs.LegalCopyright}};
        // The order of the keys decides which string is given as evidence when more than one names
        // InstallShield; the installer's name is the same either way.
        for (const auto& [key, value] : keys) {
            if (!Contains(*value, "InstallShield")) continue;
            // Trimming removes the blank left over when FileVersion is empty: "InstallShield "
            // becomes "InstallShield".
            Set(TField::Installer, TrimBlanks("InstallShield " + vs.FileVersion),
                fmt::format("version string {}", key), {}, -1,
                fmt::format("{} \"{}\", FileVersion \"{}\"", key, *value, vs.FileVersion));
            break;
        }
    }
    if (installerEmpty()) {
        // The Wise check stands inside the loop, directly after the row that set the name, so a
        // later matching row can still name another installer after a withdrawal.
        for (std::size_t i = 0; i < std::size(InstallerSignatures); ++i) {
            const THit hit = Search(InstallerSignatures[i]);
            if (hit.Result < 0) continue;
            SetFromRow(TField::Installer, std::string(InstallerSignatures[i].Name),
                       "InstallerSignatures", i, hit);
            // Its start-up code alone is not enough: the installer's data follow in an overlay.
            if (SameTextAscii(Name(TField::Installer), "Wise Installer") && overlay <= 0)
                Withdraw(TField::Installer,
                         overlay == 0 ? "the overlay starts at offset 0" : "the file has no overlay",
                         hit.Region, hit.FileOffset,
                         fmt::format("InstallerSignatures row {}", i));
        }
    }
    // The first comparison keeps the unsigned subtraction from wrapping. More than 80 bytes are
    // needed because the four bytes read at overlay + 77 are numbers 77 to 80, so the overlay must
    // hold at least 81.
    if (installerEmpty() && overlay > 0 && Mapped > static_cast<std::uint64_t>(overlay) &&
        Mapped - static_cast<std::uint64_t>(overlay) > 80) {
        const std::uint64_t at = static_cast<std::uint64_t>(overlay) + 77;
        const std::uint32_t size = V.z32(at);
        // The stored value has 32 bits and is compared with the full 64-bit size, so a file of 4
        // GiB or more cannot match by truncation.
        if (size == Mapped)
            Set(TField::Installer, "Wise Installer", "overlay layout: file size at overlay + 77",
                "overlay", static_cast<std::int64_t>(at), fmt::format("value {}", size));
        else if (SectionExists(".WISE"))
            Set(TField::Installer, "Wise Installer", "section .WISE with an overlay");
    }
    if (installerEmpty() && SameTextAscii(Name(TField::OverlayDataType), "CAB archive") &&
        SectionExists(".wixburn"))
        Set(TField::Installer, "WiX Toolset installer", "section .wixburn and a CAB overlay");
}

// ---- names and evidence --------------------------------------------------------------------

std::string& TIdentifier::Name(TField Field) {
    // The result refers to the string in Out itself, so assigning to it changes the reader's
    // results at once; there is no later copy step.
    switch (Field) {
        case TField::OverlayDataType: return Out.OverlayDataType;
        case TField::Protector: return Out.Protector;
        case TField::Packer: return Out.Packer;
        case TField::Installer: return Out.Installer;
        case TField::Compiler: break;
    }
    return Out.Compiler;
}

void TIdentifier::Set(TField Field, std::string Value, std::string Rule, std::string_view Region,
                      std::int64_t Offset, std::string Detail) {
    const auto f = static_cast<std::size_t>(Field);
    std::int64_t& deciding = Deciding[f];
    // The record replaced stays in Records but is no longer Current, and Finish leaves it out. An
    // empty Value ends just below with no deciding record, which is what the class size stage
    // relies on when it knows no name for a size.
    if (deciding >= 0) Records[static_cast<std::size_t>(deciding)].Current = false;
    deciding = -1;
    Name(Field) = Value;
    if (Value.empty()) return;
    Records.push_back({{std::string(kFieldNames[f]), std::move(Value), std::move(Rule),
                        std::string(Region), Offset, std::move(Detail)},
                       true});
    // An index rather than a pointer, because Records may reallocate when it grows.
    deciding = static_cast<std::int64_t>(Records.size() - 1);
}

void TIdentifier::Withdraw(TField Field, std::string Rule, std::string_view Region,
                           std::int64_t Offset, std::string Detail) {
    const auto f = static_cast<std::size_t>(Field);
    std::string& name = Name(Field);
    if (name.empty()) return;
    std::int64_t& deciding = Deciding[f];
    if (deciding >= 0) Records[static_cast<std::size_t>(deciding)].Current = false;
    deciding = -1;
    // This record is Current but does not decide, as Deciding is already -1. A later Set therefore
    // cannot replace it, and the withdrawal stays in the evidence beside the final name. The name
    // is copied here before it is cleared.
    Records.push_back({{std::string(kFieldNames[f]), name, "withdrawn: " + std::move(Rule),
                        std::string(Region), Offset, std::move(Detail)},
                       true});
    name.clear();
}

void TIdentifier::Append(TField Field, std::string_view Suffix, std::string_view Why) {
    std::string& name = Name(Field);
    name += Suffix;
    const std::int64_t deciding = Deciding[static_cast<std::size_t>(Field)];
    // Without a deciding record the name still gets its suffix, but no evidence is written for it.
    if (deciding < 0) return;
    TIdentificationEvidence& e = Records[static_cast<std::size_t>(deciding)].Evidence;
    e.Value = name;
    if (!e.Detail.empty()) e.Detail += "; ";
    e.Detail += Why;
}

std::optional<TIdentificationEvidence> TIdentifier::DecidingRecord(TField Field) const {
    const std::int64_t deciding = Deciding[static_cast<std::size_t>(Field)];
    if (deciding < 0) return std::nullopt;
    // A copy, since the caller holds it across calls that add to Records and may move its
    // elements.
    return Records[static_cast<std::size_t>(deciding)].Evidence;
}

void TIdentifier::Restore(TField Field, const std::string& Value,
                          const std::optional<TIdentificationEvidence>& Record) {
    // The saved record is used again only if it speaks of the same name; else a plain "restored"
    // record is made. It is added anew at the end, so after a rejected MinGW row the list shows
    // the withdrawal first and then the earlier name with its first reason.
    if (Record && Record->Value == Value) {
        const auto f = static_cast<std::size_t>(Field);
        if (Deciding[f] >= 0) Records[static_cast<std::size_t>(Deciding[f])].Current = false;
        Name(Field) = Value;
        Records.push_back({*Record, true});
        Deciding[f] = static_cast<std::int64_t>(Records.size() - 1);
    } else {
        Set(Field, Value, "restored");
    }
}

void TIdentifier::SetFromRow(TField Field, std::string Value, std::string_view Table,
                             std::size_t Row, const THit& Hit, std::string Detail) {
    Set(Field, std::move(Value), fmt::format("{} row {}", Table, Row), Hit.Region, Hit.FileOffset,
        std::move(Detail));
}

void TIdentifier::Finish() {
    TIdentificationEvidenceList& out = Out.IdentEvidence;
    // The list is rebuilt from empty, so nothing of a former file remains. Its order is that in
    // which the records were made, not that of the fields.
    out.clear();
    for (TRecord& r : Records)
        if (r.Current) out.push_back(std::move(r.Evidence));
}

}  // namespace vestrel
