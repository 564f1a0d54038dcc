// The columns of each record type: the viewer's captions, widths and display formats, the JSON
// report's keys and the readable summary's layout.
#include <fmt/format.h>

#include <cmath>
#include <type_traits>

#include "core/Format.h"
#include "display/DebugTypes.h"
#include "display/RecordTable.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel {

using display_detail::TColumnDef;
using display_detail::TRecordTable;
using display_detail::TSummaryLayout;

namespace {

// Turns the reader's parsed records into tables that a viewer, a JSON report and a text summary
// can share. Each record type has a column array with a raw value and a display text per cell, an
// index list for JSON and, for most types, a printf-style layout for the summary; both refer to
// columns by position. The Make functions at the end bind these to a reader, through Table when
// rows are fetched on demand and through OwnTable when they are collected or composed first. A
// table keeps a reference to the reader and spans over these static arrays, so the reader must
// outlive it.
constexpr auto L = TColumnAlign::Left;
constexpr auto R = TColumnAlign::Right;
constexpr auto C = TColumnAlign::Center;

// These wrappers give the column lambdas the exact return type TRawValue. A lambda converts to the
// function pointers in TColumnDef only when its return type matches, so returning the bare
// integer, bool or string would not compile.
TRawValue U(std::uint64_t v) { return v; }
TRawValue I(std::int64_t v) { return v; }
TRawValue B(bool v) { return v; }
TRawValue S(const std::string& v) { return v; }
// Eight digits is a minimum, not a limit: 0x1000 gives "0x00001000", while a value above 32 bits
// prints all its digits rather than being cut.
std::string Hex8(std::uint64_t v) { return fmt::format("0x{:08X}", v); }
std::string Dec(std::uint64_t v) { return fmt::format("{}", v); }
// False leaves the cell blank, so in a grid of flags only the set ones stand out. YesNo is for
// cells where a false answer must be readable too.
std::string YesIf(bool v) { return v ? "YES" : ""; }
std::string YesNo(bool v) { return v ? "yes" : "no"; }

// `at` gives row i: a reference to a record the reader holds, or a record built by value.
template <class Row, std::size_t N, std::size_t J, class At>
std::unique_ptr<TDisplayTable> Table(const TPEReader& r, const TColumnDef<Row> (&cols)[N],
                                     const int (&json)[J], TSummaryLayout<Row> summary, int count,
                                     At at) {
    using Fn = std::conditional_t<std::is_reference_v<std::invoke_result_t<At, int>>,
                                  typename TRecordTable<Row>::RowRefAt,
                                  typename TRecordTable<Row>::RowAt>;
    // The return type of `at` picks the constructor. A lambda declared with decltype(auto) that
    // returns a reference becomes RowRefAt and no record is copied; one that returns a value
    // becomes RowAt and the table caches its last row. The explicit Fn is needed because a lambda
    // returning a reference converts to both function types, which would make the call ambiguous.
    // `cols` and `json` must have static storage, since the table keeps only spans over them.
    return std::make_unique<TRecordTable<Row>>(r, std::span<const TColumnDef<Row>>(cols),
                                               std::span<const int>(json), summary, count,
                                               Fn(std::move(at)));
}
// For rows that are filtered, composed or handed in by a caller. The row count is taken from the
// vector and the table owns the records, so nothing the rows were made from needs to stay alive
// for their sake; the reader still does, because the column functions receive it.
template <class Row, std::size_t N, std::size_t J>
std::unique_ptr<TDisplayTable> OwnTable(const TPEReader& r, const TColumnDef<Row> (&cols)[N],
                                        const int (&json)[J], TSummaryLayout<Row> summary,
                                        std::vector<Row> rows) {
    return std::make_unique<TRecordTable<Row>>(r, std::span<const TColumnDef<Row>>(cols),
                                               std::span<const int>(json), summary,
                                               std::move(rows));
}

// ---- sections ------------------------------------------------------------------------------

constexpr std::uint32_t kScnExecute = 0x20000000, kScnRead = 0x40000000, kScnWrite = 0x80000000,
                        kScnShared = 0x10000000, kScnNotCached = 0x04000000,
                        kScnNotPaged = 0x08000000, kScnDiscardable = 0x02000000;

// Tests a single mask bit. With Characteristics 0x60000020, kScnExecute leaves 0x20000000 and
// gives true, while kScnWrite leaves 0 and gives false.
bool Flag(const TSectionItem& s, std::uint32_t bit) { return (s.Data.Characteristics & bit) != 0; }

// Asks the reader for the entropy of the section's range in the file, by raw offset and raw size,
// not by virtual address. Both callers test SizeOfRawData first, so an empty range is not
// requested from here.
double SectionEntropy(const TPEReader& r, const TSectionItem& s) {
    return r.GetDataEntropy(s.Data.PointerToRawData, s.Data.SizeOfRawData);
}

// The position of a column is its identity: kSectionJson and kSectionSummary name columns by
// index, so inserting one in the middle shifts what both of them select. Cacheable and Pageable
// are negated because the PE format stores the opposite bits: a section with neither bit set shows
// YES in both. Columns 7 to 14 are all derived from Characteristics and have no JSON key.
const TColumnDef<TSectionItem> kSectionColumns[] = {
    {{"Name", "Name", L, 200}, [](auto&, auto& s) { return S(s.Name); },
     [](auto&, auto& s) { return s.Name; }},
    {{"Virtual Address", "VirtualAddress", L, 85},
     [](auto&, auto& s) { return U(s.Data.VirtualAddress); },
     [](auto&, auto& s) { return Hex8(s.Data.VirtualAddress); }},
    {{"Virtual Size", "VirtualSize", R, 75}, [](auto&, auto& s) { return U(s.Data.VirtualSize); },
     [](auto&, auto& s) { return Dec(s.Data.VirtualSize); }},
    {{"Raw Data Offset", "PointerToRawData", L, 95},
     [](auto&, auto& s) { return U(s.Data.PointerToRawData); },
     [](auto&, auto& s) { return Hex8(s.Data.PointerToRawData); }},
    {{"Raw Data Size", "SizeOfRawData", R, 85},
     [](auto&, auto& s) { return U(s.Data.SizeOfRawData); },
     [](auto&, auto& s) { return Dec(s.Data.SizeOfRawData); }},
    {{"Flags", "Characteristics", R, 75},
     [](auto&, auto& s) { return U(s.Data.Characteristics); },
     [](auto&, auto& s) { return Hex8(s.Data.Characteristics); }},
    // Entropy of the raw data; none for a section without raw data.
    {{"Entropy", "Entropy", R, 100},
     [](const TPEReader& r, const TSectionItem& s) {
         // The default TRawValue means "no value", which must stay distinct from 0.0: a section
         // filled with one repeated byte really has an entropy of zero.
         return s.Data.SizeOfRawData == 0 ? TRawValue() : TRawValue(SectionEntropy(r, s));
     },
     [](const TPEReader& r, const TSectionItem& s) {
         // "n/a" says there is no raw data to measure, whereas the "-" that EntropyText gives for
         // NaN says that the measurement was not made.
         return s.Data.SizeOfRawData == 0 ? std::string("n/a") : EntropyText(SectionEntropy(r, s));
     }},
    {{"Executable", {}, C, 65}, [](auto&, auto& s) { return B(Flag(s, kScnExecute)); },
     [](auto&, auto& s) { return YesIf(Flag(s, kScnExecute)); }},
    {{"Readable", {}, C, 60}, [](auto&, auto& s) { return B(Flag(s, kScnRead)); },
     [](auto&, auto& s) { return YesIf(Flag(s, kScnRead)); }},
    {{"Writable", {}, C, 0}, [](auto&, auto& s) { return B(Flag(s, kScnWrite)); },
     [](auto&, auto& s) { return YesIf(Flag(s, kScnWrite)); }},
    {{"Shareable", {}, C, 60}, [](auto&, auto& s) { return B(Flag(s, kScnShared)); },
     [](auto&, auto& s) { return YesIf(Flag(s, kScnShared)); }},
    {{"Cacheable", {}, C, 60}, [](auto&, auto& s) { return B(!Flag(s, kScnNotCached)); },
     [](auto&, auto& s) { return YesIf(!Flag(s, kScnNotCached)); }},
    {{"Pageable", {}, C, 60}, [](auto&, auto& s) { return B(!Flag(s, kScnNotPaged)); },
     [](auto&, auto& s) { return YesIf(!Flag(s, kScnNotPaged)); }},
    {{"Discardable", {}, C, 60}, [](auto&, auto& s) { return B(Flag(s, kScnDiscardable)); },
     [](auto&, auto& s) { return YesIf(Flag(s, kScnDiscardable)); }},
    {{"Flag names", {}, L, 0, false},
     [](auto&, auto& s) { return S(JoinFlagNames(SectionCharacteristicsNames(s.Data.Characteristics))); },
     [](auto&, auto& s) { return JoinFlagNames(SectionCharacteristicsNames(s.Data.Characteristics)); }},
};
// Stops before the flag columns, since Characteristics at index 5 already carries all the bits
// they are derived from.
constexpr int kSectionJson[] = {0, 1, 2, 3, 4, 5, 6};
// A section without raw data has no entropy: "-".
const TSummaryColumn kSectionSummary[] = {
    {0, "  %-8s", nullptr, "Name", "  %-8s"},
    {1, "  0x%8.8X", nullptr, "VirtAddr", "  %-10s"},
    {2, "  0x%8.8X", nullptr, "VirtSize", "  %-10s"},
    {3, "  0x%8.8X", nullptr, "RawOffset", "  %-10s"},
    {4, "  0x%8.8X", nullptr, "RawSize", "  %-10s"},
    {5, "  0x%8.8X", nullptr, "Flags", "  %-10s"},
    {6, "  %s", "  -", "Entropy", "  %s"},
    {14, " (%s)", ""},
};

// ---- data directories ----------------------------------------------------------------------

const TColumnDef<TDirectoryItem> kDirectoryColumns[] = {
    {{"Name", "Name", L, 200}, [](auto&, auto& d) { return S(d.Name); },
     [](auto&, auto& d) { return d.Name; }},
    {{"Virtual Address", "VirtualAddress", L, 85},
     [](auto&, auto& d) { return U(d.Data.VirtualAddress); },
     [](auto&, auto& d) { return Hex8(d.Data.VirtualAddress); }},
    {{"Size", "Size", R, 75}, [](auto&, auto& d) { return U(d.Data.Size); },
     [](auto&, auto& d) { return Dec(d.Data.Size); }},
    {{"Raw Data Offset", "RawDataOffset", L, 100}, [](auto&, auto& d) { return U(d.RawDataOffset); },
     [](auto&, auto& d) { return Hex8(d.RawDataOffset); }},
    {{"Section", "Section", L, 100}, [](auto&, auto& d) { return S(d.Section); },
     [](auto&, auto& d) { return d.Section; }},
    {{"Section index", "SectionIndex", R, 0, false}, [](auto&, auto& d) { return I(d.SectionIndex); },
     [](auto&, auto& d) { return fmt::format("{}", d.SectionIndex); }},
};
// Not in column order: the raw offset (3) comes last, after the section's name (4) and index (5).
// Reordering kDirectoryColumns means renumbering this list and the summary layout together.
constexpr int kDirectoryJson[] = {0, 1, 2, 4, 5, 3};
// The summary lists the slots with an address or a size.
const TSummaryColumn kDirectorySummary[] = {
    {0, "  %-22s"}, {1, "  0x%8.8X"}, {2, "  %10d"}, {4, "  %s"}};
// An empty span tells the summary to leave the row out. Both fields must be zero for that: a slot
// with address 0x2000 and size 0 is still printed, as is one with a size but no address.
std::span<const TSummaryColumn> DirectorySummaryRow(const TDirectoryItem& d) {
    if (d.Data.VirtualAddress == 0 && d.Data.Size == 0) return {};
    return kDirectorySummary;
}

// ---- exports -------------------------------------------------------------------------------

std::string ForwardedTo(const TExportItem& e) {
    // The Forwarder flag decides, not the name. A name on an export whose flag is clear is
    // ignored, and a flagged export without a name still gets a marker, so it cannot be mistaken
    // for an ordinary one.
    if (!e.Forwarder) return {};
    return e.ForwarderName.empty() ? std::string("(forwarder)") : e.ForwarderName;
}

// A forwarder appears twice. Column 3 is the name as stored, which goes to JSON together with the
// flag in column 4; column 6 is the derived text for the summary. The "(forwarder)" marker
// therefore never enters the JSON columns, where an empty name with a true flag says the same.
const TColumnDef<TExportItem> kExportColumns[] = {
    {{"Name", "Name", L, 600}, [](auto&, auto& e) { return S(e.Name); },
     [](auto&, auto& e) { return e.Name; }},
    {{"Ordinal", "Ordinal", R, 0}, [](auto&, auto& e) { return U(e.Ordinal); },
     [](auto&, auto& e) { return Dec(e.Ordinal); }},
    // Eight digits without "0x", unlike every other address column.
    {{"Address", "Address", L, 75}, [](auto&, auto& e) { return U(e.Address); },
     [](auto&, auto& e) { return fmt::format("{:08X}", e.Address); }},
    {{"Forwarder name", "ForwarderName", L, 0, false}, [](auto&, auto& e) { return S(e.ForwarderName); },
     [](auto&, auto& e) { return e.ForwarderName; }},
    {{"Forwarder", "Forwarder", C, 0, false}, [](auto&, auto& e) { return B(e.Forwarder); },
     [](auto&, auto& e) { return YesNo(e.Forwarder); }},
    {{"Valid", "Valid", C, 0, false}, [](auto&, auto& e) { return B(e.Valid); },
     [](auto&, auto& e) { return YesNo(e.Valid); }},
    // Where a forwarder leads ("(forwarder)" when it has no name), empty for any other export.
    {{"Forwarded to", {}, L, 0, false},
     [](auto&, auto& e) { return S(ForwardedTo(e)); }, [](auto&, auto& e) { return ForwardedTo(e); }},
};
constexpr int kExportJson[] = {0, 3, 1, 2, 4, 5};
// The summary lists the used slots.
const TSummaryColumn kExportSummary[] = {
    {1, "  %7d", nullptr, "Ordinal", "  %7s"},
    {2, "  0x%8.8X", nullptr, "Address", "  %-10s"},
    {0, "  %s", "  (no name)", "Name", "  %s"},
    {6, " -> %s", ""},
};
// Slots that are not valid remain rows of the table, so that row numbers match the reader's export
// indices. They are dropped only here, by the empty span, and the JSON columns tell them apart
// through Valid.
std::span<const TSummaryColumn> ExportSummaryRow(const TExportItem& e) {
    if (!e.Valid) return {};
    return kExportSummary;
}

// ---- imports -------------------------------------------------------------------------------

// The module list shows "name (function count)".
// A module's row: its name, its number of functions and whether it is delay-loaded, without
// the functions themselves.
struct TImportModuleRow {
    std::string Name;
    // Filled from the reader's ImportFunctionCount for the same module index; it feeds both the
    // display text of column 0 and the summary's "(%d functions)".
    std::size_t Functions = 0;
    // Available as column 2 only: neither kImportJson nor kImportSummary selects it.
    bool Delayed = false;
};

// Raw value and display text differ on purpose in column 0. A module "a.dll" with 12 functions
// displays as "a.dll (12)", but its raw value stays "a.dll", so a consumer of raw values never has
// to strip the count.
const TColumnDef<TImportModuleRow> kImportColumns[] = {
    {{"Module", "Name", L, 163}, [](auto&, auto& m) { return S(m.Name); },
     [](auto&, auto& m) { return fmt::format("{} ({})", m.Name, m.Functions); }},
    {{"Functions", {}, R, 0, false}, [](auto&, auto& m) { return U(m.Functions); },
     [](auto&, auto& m) { return Dec(m.Functions); }},
    {{"Delayed", {}, C, 0, false}, [](auto&, auto& m) { return B(m.Delayed); },
     [](auto&, auto& m) { return YesNo(m.Delayed); }},
};
constexpr int kImportJson[] = {0};
const TSummaryColumn kImportSummary[] = {{0, "  %s"}, {1, " (%d functions)"}};

// A function shows its name, or its decimal ordinal when it was stored without a name.
const TColumnDef<TImportFunction> kImportFunctionColumns[] = {
    {{"Name", "Name", L, 0}, [](auto&, auto& f) { return S(f.Name); },
     [](auto&, auto& f) { return f.Name.empty() ? Dec(f.Ordinal) : f.Name; }},
    {{"Ordinal", "Ordinal", R, 0, false}, [](auto&, auto& f) { return U(f.Ordinal); },
     [](auto&, auto& f) { return Dec(f.Ordinal); }},
    {{"Address", "Address", L, 0, false}, [](auto&, auto& f) { return U(f.Address); },
     [](auto&, auto& f) { return Hex8(f.Address); }},
    {{"Delayed", "Delayed", C, 0, false}, [](auto&, auto& f) { return B(f.Delayed); },
     [](auto&, auto& f) { return YesNo(f.Delayed); }},
};
// Ordinal goes along with Name because the raw name is empty for a function imported by ordinal;
// the fallback to the number exists only in the display text.
constexpr int kImportFunctionJson[] = {0, 1, 2, 3};
// The name as stored: empty for a function imported by ordinal.
const TSummaryColumn kImportFunctionSummary[] = {
    {1, "    %8d", nullptr, "Hint/Ord", "    %8s"},
    {2, "  0x%8.8X", nullptr, "Address", "  %-10s"},
    {0, "  %s", nullptr, "Name", "  %s"},
    {3, "  (delayed)", ""},
};

// ---- resources -----------------------------------------------------------------------------

const TColumnDef<TResourceItem> kResourceColumns[] = {
    {{"Type", "TypeName", L, 0}, [](auto&, auto& e) { return S(e.TypeName); },
     [](auto&, auto& e) { return e.TypeName; }},
    {{"Name", "Name", L, 0}, [](auto&, auto& e) { return S(e.Name); },
     [](auto&, auto& e) { return e.Name; }},
    {{"Language", "Lang", L, 0}, [](auto&, auto& e) { return S(e.Lang); },
     [](auto&, auto& e) { return e.Lang; }},
    {{"Code page", "CodePage", R, 0}, [](auto&, auto& e) { return U(e.CodePage); },
     [](auto&, auto& e) { return Dec(e.CodePage); }},
    {{"RVA", "RawDataOffset", L, 0}, [](auto&, auto& e) { return U(e.RawDataOffset); },
     [](auto&, auto& e) { return Hex8(e.RawDataOffset); }},
    {{"Offset", "Offset", L, 0}, [](auto&, auto& e) { return U(e.Offset); },
     [](auto&, auto& e) { return Hex8(e.Offset); }},
    {{"Size", "RawDataSize", R, 0}, [](auto&, auto& e) { return U(e.RawDataSize); },
     [](auto&, auto& e) { return Dec(e.RawDataSize); }},
    {{"Entropy", "Entropy", R, 0},
     [](auto&, auto& e) { return std::isnan(e.Entropy) ? TRawValue() : TRawValue(e.Entropy); },
     [](auto&, auto& e) { return EntropyText(e.Entropy); }},
    {{"Type id", "Typ", R, 0, false}, [](auto&, auto& e) { return U(e.Typ); },
     [](auto&, auto& e) { return Dec(e.Typ); }},
};
// The numeric type (8) leads, followed by its name, and Offset (5) comes before RawDataOffset (4).
// Column 4 is captioned RVA in the viewer but has the key RawDataOffset, so match columns by index
// or key, not by caption.
constexpr int kResourceJson[] = {8, 0, 1, 2, 3, 5, 4, 6, 7};

// ---- debug entries -------------------------------------------------------------------------

const TColumnDef<TDebugItem> kDebugColumns[] = {
    {{"Type", "TypeName", L, 100}, [](auto&, auto& d) { return S(d.TypeName); },
     [](auto&, auto& d) { return d.TypeName; }},
    {{"Size", "SizeOfData", R, 0}, [](auto&, auto& d) { return U(d.SizeOfData); },
     [](auto&, auto& d) { return Dec(d.SizeOfData); }},
    {{"Raw Data Address", "AddressOfRawData", L, 105},
     [](auto&, auto& d) { return U(d.AddressOfRawData); },
     [](auto&, auto& d) { return Hex8(d.AddressOfRawData); }},
    {{"Pointer to Raw Data", "PointerToRawData", L, 110},
     [](auto&, auto& d) { return U(d.PointerToRawData); },
     [](auto&, auto& d) { return Hex8(d.PointerToRawData); }},
    {{"Flags", "Characteristics", R, 100}, [](auto&, auto& d) { return U(d.Characteristics); },
     [](auto&, auto& d) { return Hex8(d.Characteristics); }},
    {{"Timestamp", "TimeStamp", L, 120}, [](auto&, auto& d) { return S(DateTimeToText(d.TimeStamp)); },
     [](auto&, auto& d) { return DateTimeToText(d.TimeStamp); }},
    {{"Version", {}, L, 0},
     [](auto&, auto& d) { return S(fmt::format("{}.{}", d.MajorVersion, d.MinorVersion)); },
     [](auto&, auto& d) { return fmt::format("{}.{}", d.MajorVersion, d.MinorVersion); }},
    {{"Type id", "Typ", R, 0, false}, [](auto&, auto& d) { return U(d.Typ); },
     [](auto&, auto& d) { return Dec(d.Typ); }},
    {{"Major version", "MajorVersion", R, 0, false}, [](auto&, auto& d) { return U(d.MajorVersion); },
     [](auto&, auto& d) { return Dec(d.MajorVersion); }},
    {{"Minor version", "MinorVersion", R, 0, false}, [](auto&, auto& d) { return U(d.MinorVersion); },
     [](auto&, auto& d) { return Dec(d.MinorVersion); }},
    // The payload in one line (the program database's name, ...); empty when none.
    {{"Details", {}, L, 0, false}, [](auto&, auto& d) { return S(DebugPayload(d).Summary.value_or("")); },
     [](auto&, auto& d) { return DebugPayload(d).Summary.value_or(""); }},
};
// The version goes out as two numbers (8 and 9) instead of the joined text of column 6, so 14 and
// 0 need not be parsed back out of "14.0". The one-line payload in column 10 is left out as well.
constexpr int kDebugJson[] = {7, 0, 4, 5, 8, 9, 1, 2, 3};
// There are no captions here, so each value after the type carries its own label. The payload
// starts with a line break and stands indented under its entry; with no payload, the empty
// alternative text avoids a blank second line.
const TSummaryColumn kDebugSummary[] = {
    {0, "  %-21s"},       {5, "  time %s"},       {6, "  version %s"},
    {1, "  size 0x%8.8X"}, {2, "  RVA 0x%8.8X"}, {3, "  offset 0x%8.8X"},
    {10, "\n    %s", ""},
};

// Raw is passed on without a wrapper because the field already holds a TRawValue of whatever kind
// suits it. Title needs an explicit std::string, as S takes only that.
const TColumnDef<TDebugPayloadField> kDebugDetailColumns[] = {
    {{"Property", {}, L, 200}, [](auto&, auto& f) { return S(std::string(f.Title)); },
     [](auto&, auto& f) { return std::string(f.Title); }},
    {{"Value", {}, L, 400}, [](auto&, auto& f) { return f.Raw; }, [](auto&, auto& f) { return f.Text; }},
};
// C++ has no zero-length arrays and OwnTable deduces the length from one, so the list must hold at
// least one index even though neither column has a JSON key.
constexpr int kDebugDetailJson[] = {0};  // the JSON report takes the payload from DebugPayload

// ---- exceptions ----------------------------------------------------------------------------

// Sixteen digits in a 64-bit file, eight otherwise.
std::string ExceptionAddress(const TPEReader& r, std::uint32_t v) {
    // `v` has 32 bits in both cases, so the wide form only adds leading zeros: 0x1000 becomes
    // "0x0000000000001000" in a 64-bit file and "0x00001000" otherwise. The raw value is the same
    // for both.
    return r.Is64bit() ? fmt::format("0x{:016X}", v) : Hex8(v);
}

const TColumnDef<TExceptionItem> kExceptionColumns[] = {
    {{"Begin address", "StartingAddress", L, 150}, [](auto&, auto& e) { return U(e.StartingAddress); },
     [](auto& r, auto& e) { return ExceptionAddress(r, e.StartingAddress); }},
    {{"End address", "EndingAddress", L, 150}, [](auto&, auto& e) { return U(e.EndingAddress); },
     [](auto& r, auto& e) { return ExceptionAddress(r, e.EndingAddress); }},
    {{"Prolog end adress", "UnwindInfoAddress", L, 150},
     [](auto&, auto& e) { return U(e.UnwindInfoAddress); },
     [](auto& r, auto& e) { return ExceptionAddress(r, e.UnwindInfoAddress); }},
};
constexpr int kExceptionJson[] = {0, 1, 2};
// The caption widths follow from ExceptionAddress: "0x" and eight digits make 10 characters, "0x"
// and sixteen make 18. A change to the digits there has to be repeated here. The last caption
// needs no padding because nothing follows it.
const TSummaryColumn kExceptionSummary[] = {
    {0, "  %s", nullptr, "Start", "  %-10s"},
    {1, "  %s", nullptr, "End", "  %-10s"},
    {2, "  %s", nullptr, "Unwind info", "  %s"},
};
// PE32+ addresses have sixteen digits: the captions widen with them.
const TSummaryColumn kExceptionSummary64[] = {
    {0, "  %s", nullptr, "Start", "  %-18s"},
    {1, "  %s", nullptr, "End", "  %-18s"},
    {2, "  %s", nullptr, "Unwind info", "  %s"},
};

// ---- certificates --------------------------------------------------------------------------

const TColumnDef<TCertItem> kCertificateColumns[] = {
    {{"Length", "Length", R, 0}, [](auto&, auto& c) { return U(c.Header.dwLength); },
     [](auto&, auto& c) { return Dec(c.Header.dwLength); }},
    {{"Revision", "Revision", L, 0}, [](auto&, auto& c) { return U(c.Header.wRevision); },
     [](auto&, auto& c) { return fmt::format("0x{:04X}", c.Header.wRevision); }},
    {{"Type", "CertificateType", L, 0}, [](auto&, auto& c) { return U(c.Header.wCertificateType); },
     [](auto&, auto& c) { return fmt::format("0x{:04X}", c.Header.wCertificateType); }},
    {{"Data size", "DataSize", R, 0}, [](auto&, auto& c) { return U(c.Data.size()); },
     [](auto&, auto& c) { return Dec(c.Data.size()); }},
};
constexpr int kCertificateJson[] = {0, 1, 2, 3};
// Length and data bytes are not expected to agree. In a WIN_CERTIFICATE, dwLength also counts the
// 8 header bytes, so a length of 520 leaves 512 for the certificate itself.
const TSummaryColumn kCertificateSummary[] = {
    {0, "  length %d"}, {1, "  revision 0x%4.4X"}, {2, "  type 0x%4.4X"}, {3, "  %d data bytes"}};

// ---- .NET metadata -------------------------------------------------------------------------

const TColumnDef<TMetadataStream> kMetadataStreamColumns[] = {
    {{"Stream name", "Name", L, 200}, [](auto&, auto& s) { return S(s.Name); },
     [](auto&, auto& s) { return s.Name; }},
    {{"Address", "Address", L, 100}, [](auto&, auto& s) { return U(s.Address); },
     [](auto&, auto& s) { return Hex8(s.Address); }},
    {{"Size", "Size", R, 0}, [](auto&, auto& s) { return U(s.Size); },
     [](auto&, auto& s) { return Dec(s.Size); }},
    {{"Data offset", "DataOffset", L, 0, false}, [](auto&, auto& s) { return U(s.DataOffset); },
     [](auto&, auto& s) { return Hex8(s.DataOffset); }},
};
// The data offset (3) is placed before the size (2), the same order as in the summary below.
constexpr int kMetadataStreamJson[] = {0, 1, 3, 2};
const TSummaryColumn kMetadataStreamSummary[] = {
    {0, "  %-10s", nullptr, "Name", "  %-10s"},
    {1, "  0x%8.8X", nullptr, "Address", "  %-10s"},
    {3, "  0x%8.8X", nullptr, "Offset", "  %-10s"},
    {2, "  %d", nullptr, "Size", "  %s"},
};

// A table's node shows its name; its members are the node's children (MetadataTables(i)).
const TColumnDef<TMetadataTable> kMetadataTableColumns[] = {
    {{"Name", "Name", L, 0}, [](auto&, auto& t) { return S(t.Name); },
     [](auto&, auto& t) { return t.Name; }},
    {{"Members", {}, R, 0, false}, [](auto&, auto& t) { return U(t.Members.size()); },
     [](auto&, auto& t) { return Dec(t.Members.size()); }},
};
constexpr int kMetadataTableJson[] = {0};
// An unnamed table prints "  (no name)" instead of an empty line, so the number of lines still
// equals the number of tables. The member count in column 1 is not part of the summary.
const TSummaryColumn kMetadataTableSummary[] = {{0, "  %s", "  (no name)"}};

// ---- classes -------------------------------------------------------------------------------

const TColumnDef<TClassItem> kClassColumns[] = {
    {{"Name", "Name", L, 0}, [](auto&, auto& c) { return S(c.Name); },
     [](auto&, auto& c) { return c.Name; }},
    {{"Address", "Address", L, 0, false}, [](auto&, auto& c) { return U(c.Address); },
     [](auto&, auto& c) { return Hex8(c.Address); }},
};
// The address comes first here and in the summary, although the viewer's first column is the name.
constexpr int kClassJson[] = {1, 0};
const TSummaryColumn kClassSummary[] = {{1, "  0x%8.8X"}, {0, "  %s"}};

// ---- Rich header ---------------------------------------------------------------------------

const TColumnDef<TRichRecord> kRichColumns[] = {
    {{"ID", "ID", R, 0}, [](auto&, auto& e) { return U(e.ID); }, [](auto&, auto& e) { return Dec(e.ID); }},
    {{"Build", "Version", R, 0}, [](auto&, auto& e) { return U(e.Version); },
     [](auto&, auto& e) { return Dec(e.Version); }},
    {{"Count", "Count", R, 0}, [](auto&, auto& e) { return U(e.Count); },
     [](auto&, auto& e) { return Dec(e.Count); }},
};
// The key of column 1 is Version, while the viewer and the summary call the same number the build.
constexpr int kRichJson[] = {0, 1, 2};
const TSummaryColumn kRichSummary[] = {{0, "  ID %5d"}, {1, "  build %5d"}, {2, "  count %d"}};

// ---- warnings ------------------------------------------------------------------------------

const TColumnDef<TWarning> kWarningColumns[] = {
    {{"Source", "Source", L, 150}, [](auto&, auto& w) { return S(w.Source); },
     [](auto&, auto& w) { return w.Source; }},
    {{"Offset", "Offset", L, 100},
     [](auto&, auto& w) { return w.Offset < 0 ? TRawValue() : I(w.Offset); },
     [](auto&, auto& w) { return w.Offset < 0 ? std::string() : Hex8(static_cast<std::uint64_t>(w.Offset)); }},
    {{"Text", "Text", L, 600}, [](auto&, auto& w) { return S(w.Text); },
     [](auto&, auto& w) { return w.Text; }},
};
constexpr int kWarningJson[] = {0, 1, 2};
// A negative offset means the warning has no place in the file: its raw value is then empty and
// the " at" part disappears. Offset 0x3C gives "  Source at 0x0000003C: Text", and -1 gives "
// Source: Text". Offset 0 is a real place and is printed.
const TSummaryColumn kWarningSummary[] = {{0, "  %s"}, {1, " at %s", ""}, {2, ": %s"}};

// ---- security ------------------------------------------------------------------------------

const TColumnDef<TSecurityItem> kSecurityColumns[] = {
    {{"Item", "Name", L, 150}, [](auto&, auto& i) { return S(i.Name); },
     [](auto&, auto& i) { return i.Name; }},
    {{"Value", "Value", C, 70},
     [](auto&, auto& i) {
         // Three states are mapped onto a bool that may be absent. Not applicable has to stay
         // empty, because false would read as a protection that the file lacks.
         return i.Value == TSecurityValue::svNotApplicable ? TRawValue()
                                                            : B(i.Value == TSecurityValue::svYes);
     },
     [](auto&, auto& i) { return std::string(SecurityValueText(i.Value)); }},
    {{"Why", "Why", L, 600}, [](auto&, auto& i) { return S(i.Why); },
     [](auto&, auto& i) { return i.Why; }},
};
constexpr int kSecurityJson[] = {0, 1, 2};
const TSummaryColumn kSecuritySummary[] = {{0, "  %-15s"}, {1, " %-4s"}, {2, " %s"}};

// A signature's rows: its heading ("Entry N" and the type), its properties, and the trust note.
struct TSignatureRow {
    // Affects only the summary, where SignatureSummaryRow picks the layout by it. The two columns
    // treat all kinds alike, so the viewer lists headings, properties and the note in the order in
    // which they were added.
    enum TKind { Heading, Property, Note };
    std::string Name, Value;
    TKind Kind = Property;
};

const TColumnDef<TSignatureRow> kSignatureColumns[] = {
    {{"Property", {}, L, 200}, [](auto&, auto& p) { return S(p.Name); },
     [](auto&, auto& p) { return p.Name; }},
    {{"Value", {}, L, 600}, [](auto&, auto& p) { return S(p.Value); },
     [](auto&, auto& p) { return p.Value; }},
};
constexpr int kSignatureJson[] = {0, 1};
// Heading and property differ in indentation and separator, which gives the flat row list its
// visible nesting: "  Entry 1: type" is followed by lines such as "    Serial = value".
const TSummaryColumn kSignatureHeadingSummary[] = {{0, "  %s"}, {1, ": %s"}};
const TSummaryColumn kSignatureSummary[] = {{0, "    %s"}, {1, " = %s"}};
std::span<const TSummaryColumn> SignatureSummaryRow(const TSignatureRow& p) {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. Until it gets a layout, such a row falls through to the empty span and is left out of
    // the summary.
    switch (p.Kind) {
        case TSignatureRow::Heading: return kSignatureHeadingSummary;
        case TSignatureRow::Property: return kSignatureSummary;
        case TSignatureRow::Note: break;
    }
    return {};  // the summary states the note once above every entry
}

// `nested` counts the nested signatures of the entry from 1; 0 for the entry's own.
void AddSignatureRows(const TAuthenticodeItem& s, int nested, std::vector<TSignatureRow>& rows) {
    // Holds `rows` by reference and is used only during this call. Everything it adds is a
    // Property; the heading below is pushed directly because its kind differs.
    const auto add = [&rows](std::string name, std::string value) {
        rows.push_back({std::move(name), std::move(value), TSignatureRow::Property});
    };
    // Added without any condition and before the properties, so even a signature that could not be
    // read has a row, and the properties below it have an owner. Entry 2 with `nested` 1 becomes
    // "Entry 2, nested signature 1".
    rows.push_back({nested ? Fmt("Entry %d, nested signature %d", s.Entry, nested) : Fmt("Entry %d", s.Entry),
                    s.Type, TSignatureRow::Heading});
    // An error does not end the list: whatever was read of the signature is still added below,
    // each group guarded by its own test.
    if (!s.Error.empty()) add("Error", s.Error);
    // The serial number stands for the whole signer. When it is empty none of the three rows
    // appear; when it is present, all three do, even if the subject or issuer text is empty.
    if (!s.Signer.Serial.empty()) {
        add("Signer", s.Signer.Subject);
        add("Issuer", s.Signer.Issuer);
        add("Serial", s.Signer.Serial);
    }
    // Without an algorithm there was no digest to compare, so the whole group is skipped.
    // Otherwise the default of DigestMatches could show up as a "no" for a comparison that never
    // took place.
    if (!s.DigestAlgorithm.empty()) {
        add("Digest algorithm", s.DigestAlgorithm);
        add("Signed digest", s.SignedDigest);
        add("Computed digest", s.ComputedDigest);
        add("Digest matches", YesNo(s.DigestMatches));
    }
    // Shown only when there was no error, since a "no" beside an error would look like a completed
    // check that failed. This answer is separate from the digest comparison above, and the two can
    // differ.
    if (s.Error.empty()) add("Signature verifies", YesNo(s.SignatureVerifies));
    if (!s.SigningTime.empty()) add("Signing time", s.SigningTime);
    if (!s.Timestamp.empty()) add("Timestamp", s.Timestamp + " (" + s.TimestampKind + ")");
    // Every certificate gets a row with the same name, in the order of the vector. Property names
    // are therefore not unique within a signature and cannot serve as lookup keys.
    for (const TAuthenticodeCertificate& c : s.Certificates)
        add("Certificate", Fmt("%s (issuer %s, serial %s, %s to %s)", c.Subject, c.Issuer, c.Serial,
                               c.NotBefore, c.NotAfter));
}

}  // namespace

std::unique_ptr<TDisplayTable> MakeSectionTable(const TPEReader& r) {
    std::vector<TSectionItem> rows;
    // The clamp matters because a negative count cast to size_t would become a huge number and
    // make reserve throw. The loop below simply does not run in that case.
    rows.reserve(static_cast<std::size_t>(std::max(r.SectionCount(), 0)));
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) rows.push_back(r.Sections(i));
    return OwnTable(r, kSectionColumns, kSectionJson, {kSectionSummary}, std::move(rows));
}

// AllSlots chooses between the full directory array and only the entries in use. Row and slot
// numbers agree only with AllSlots; in the filtered table a row number must not be passed to
// r.Directories.
std::unique_ptr<TDisplayTable> MakeDirectoryTable(const TPEReader& r, bool AllSlots) {
    std::vector<TDirectoryItem> rows;
    const bool hasDirectories = r.HasPEHeaders();
    // Without PE headers the table is empty in either mode. The filtered list additionally
    // requires at least one section.
    if (hasDirectories && (AllSlots || r.SectionCount() > 0))
        for (std::int32_t i = 0; i < r.DirectoryCount(); ++i) {
            TDirectoryItem d = r.Directories(i);
            // The size alone decides here, unlike in DirectorySummaryRow: a slot with address
            // 0x3000 and size 0 is dropped from the filtered table, but kept with AllSlots and
            // then printed by the summary.
            if (AllSlots || d.Data.Size != 0) rows.push_back(std::move(d));
        }
    return OwnTable(r, kDirectoryColumns, kDirectoryJson, {kDirectorySummary, DirectorySummaryRow},
                    std::move(rows));
}

// Row i is export i of the reader, unused slots included; leaving those out is left to
// ExportSummaryRow.
std::unique_ptr<TDisplayTable> MakeExportTable(const TPEReader& r) {
    return Table(r, kExportColumns, kExportJson, {kExportSummary, ExportSummaryRow}, r.ExportCount(),
                 [&r](int i) -> decltype(auto) { return r.Exports(i); });
}

std::unique_ptr<TDisplayTable> MakeImportTable(const TPEReader& r) {
    return Table(r, kImportColumns, kImportJson, {kImportSummary}, r.ImportCount(), [&r](int i) {
        // A local copy, so moving its name out on the next line does not empty anything the reader
        // holds. The resulting row is a value, which the table caches while its cells are read.
        TImportItem m = r.ImportModule(i);
        return TImportModuleRow{std::move(m.Name), static_cast<std::size_t>(r.ImportFunctionCount(i)),
                                m.Delayed};
    });
}

// `module` is an index into the reader's import list, which is also the row number in
// MakeImportTable. The lambda captures it by value because it runs long after this call has
// returned; the reader is captured by reference.
std::unique_ptr<TDisplayTable> MakeImportFunctionTable(const TPEReader& r, int module) {
    return Table(r, kImportFunctionColumns, kImportFunctionJson, {kImportFunctionSummary},
                 r.ImportFunctionCount(module),
                 [&r, module](int i) { return r.ImportFunctions(module, i); });
}

std::unique_ptr<TDisplayTable> MakeResourceTable(const TPEReader& r) {
    // The empty braces give a layout without columns, so this table offers nothing to the readable
    // summary; the viewer and JSON columns are unaffected.
    return Table(r, kResourceColumns, kResourceJson, {}, r.ResourceCount(),
                 [&r](int i) -> decltype(auto) { return r.Resources(i); });
}

std::unique_ptr<TDisplayTable> MakeDebugTable(const TPEReader& r) {
    return Table(r, kDebugColumns, kDebugJson, {kDebugSummary}, r.DebugCount(),
                 [&r](int i) -> decltype(auto) { return r.DebugEntries(i); });
}

// `entry` is a row number of MakeDebugTable and must be in range. The rows are collected up front,
// so the table does not go back to DebugPayload for each cell.
std::unique_ptr<TDisplayTable> MakeDebugDetailTable(const TPEReader& r, int entry) {
    std::vector<TDebugPayloadField> rows;
    // Fields not meant for the viewer are skipped, so a row number here is not an index into
    // Fields. Naming the member directly in the loop keeps a temporary payload alive until the
    // loop ends.
    for (auto& f : DebugPayload(r.DebugEntries(entry)).Fields)
        if (f.InViewer) rows.push_back(std::move(f));
    return OwnTable(r, kDebugDetailColumns, kDebugDetailJson, {}, std::move(rows));
}

std::unique_ptr<TDisplayTable> MakeExceptionTable(const TPEReader& r) {
    // Bitness is settled once, when the table is built, and changes only the caption widths. The
    // span points at one of two static arrays, so it stays valid after this function returns.
    const std::span<const TSummaryColumn> summary =
        r.Is64bit() ? std::span<const TSummaryColumn>(kExceptionSummary64)
                    : std::span<const TSummaryColumn>(kExceptionSummary);
    return Table(r, kExceptionColumns, kExceptionJson, {summary}, r.ExceptionCount(),
                 [&r](int i) -> decltype(auto) { return r.ExceptionEntries(i); });
}

std::unique_ptr<TDisplayTable> MakeCertificateTable(const TPEReader& r) {
    return Table(r, kCertificateColumns, kCertificateJson, {kCertificateSummary},
                 r.CertificateCount(),
                 [&r](int i) -> decltype(auto) { return r.Certificates(i); });
}

std::unique_ptr<TDisplayTable> MakeMetadataStreamTable(const TPEReader& r) {
    return Table(r, kMetadataStreamColumns, kMetadataStreamJson, {kMetadataStreamSummary},
                 r.MetadataStreamCount(),
                 [&r](int i) -> decltype(auto) { return r.MetadataStreams(i); });
}

std::unique_ptr<TDisplayTable> MakeMetadataTableTable(const TPEReader& r) {
    return Table(r, kMetadataTableColumns, kMetadataTableJson, {kMetadataTableSummary},
                 r.MetadataTableCount(),
                 [&r](int i) -> decltype(auto) { return r.MetadataTables(i); });
}

std::unique_ptr<TDisplayTable> MakeClassTable(const TPEReader& r) {
    return Table(r, kClassColumns, kClassJson, {kClassSummary}, r.ClassCount(),
                 [&r](int i) -> decltype(auto) { return r.Classes(i); });
}

// This lambda returns a value rather than decltype(auto), so Table takes the RowAt path and each
// record is built once for the cells of its row.
std::unique_ptr<TDisplayTable> MakeRichHeaderTable(const TPEReader& r) {
    return Table(r, kRichColumns, kRichJson, {kRichSummary}, r.RichHeaderCount(),
                 [&r](int i) { return r.RichHeader(i); });
}

std::unique_ptr<TDisplayTable> MakeWarningTable(const TPEReader& r) {
    // The count is fixed at this moment, while the rows are looked up later. A warning that the
    // reader gains after this call is not part of the table.
    return Table(r, kWarningColumns, kWarningJson, {kWarningSummary},
                 static_cast<int>(r.Warnings().size()),
                 [&r](int i) -> decltype(auto) { return r.Warnings()[static_cast<std::size_t>(i)]; });
}

std::unique_ptr<TDisplayTable> MakeSecurityTable(const TPEReader& r,
                                                 std::vector<TSecurityItem> items) {
    // The caller supplies finished items and the table takes them over unchanged; the reader is
    // passed only because every table and column function expects one.
    return OwnTable(r, kSecurityColumns, kSecurityJson, {kSecuritySummary}, std::move(items));
}

// The signatures are flattened into rows of text here, so the span is needed only during the call
// and not for the life of the table.
std::unique_ptr<TDisplayTable> MakeSignatureTable(const TPEReader& r,
                                                  std::span<const TAuthenticodeItem> sigs) {
    std::vector<TSignatureRow> rows;
    int nested = 0;
    for (std::size_t i = 0; i < sigs.size(); ++i) {
        // Numbers nested signatures within their entry, relying on them following it directly. Own
        // 1, nested 1, nested 1, own 2, nested 2 get 0, 1, 2, 0, 1. A nested signature that comes
        // first, or right after one of another entry, starts at 1.
        if (!sigs[i].Nested)
            nested = 0;
        else
            nested = i > 0 && sigs[i - 1].Entry == sigs[i].Entry ? nested + 1 : 1;
        AddSignatureRows(sigs[i], nested, rows);
    }
    // One note for the whole table, after the last signature, and none when there are no
    // signatures. The viewer shows it as an ordinary row, while SignatureSummaryRow leaves it out.
    if (!sigs.empty()) rows.push_back({"Note", kAuthenticodeTrustNote, TSignatureRow::Note});
    // kSignatureSummary is what SummaryColumns reports for the table as a whole; for each single
    // row, SignatureSummaryRow has the final say.
    return OwnTable(r, kSignatureColumns, kSignatureJson, {kSignatureSummary, SignatureSummaryRow},
                    std::move(rows));
}

}  // namespace vestrel
