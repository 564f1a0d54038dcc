// The columns of each record type: the viewer's captions, widths and display formats, the JSON
// report's keys and the readable summary's layout.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "core/Format.h"
#include "Orvane_VersionInfo.h"
#include "disasm/Disassembly.h"
#include "display/DebugTypes.h"
#include "display/HeaderFields.h"
#include "display/RecordTable.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel {

using display_detail::TColumnDef;
using display_detail::TRowRangeFn;
using display_detail::TRecordTable;
using display_detail::TSummaryLayout;

namespace {

constexpr auto L = TColumnAlign::Left;
constexpr auto R = TColumnAlign::Right;
constexpr auto C = TColumnAlign::Center;

TRawValue U(std::uint64_t v) { return v; }
TRawValue I(std::int64_t v) { return v; }
TRawValue B(bool v) { return v; }
TRawValue S(const std::string& v) { return v; }
std::string Hex8(std::uint64_t v) { return fmt::format("0x{:08X}", v); }
std::string Dec(std::uint64_t v) { return fmt::format("{}", v); }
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
    return std::make_unique<TRecordTable<Row>>(r, std::span<const TColumnDef<Row>>(cols),
                                               std::span<const int>(json), summary, count,
                                               Fn(std::move(at)));
}
template <class Row, std::size_t N, std::size_t J>
std::unique_ptr<TDisplayTable> OwnTable(const TPEReader& r, const TColumnDef<Row> (&cols)[N],
                                        const int (&json)[J], TSummaryLayout<Row> summary,
                                        std::vector<Row> rows) {
    return std::make_unique<TRecordTable<Row>>(r, std::span<const TColumnDef<Row>>(cols),
                                               std::span<const int>(json), summary,
                                               std::move(rows));
}

// `table` with its rows placed in the file by `range`.
template <class Row>
std::unique_ptr<TDisplayTable> Placed(std::unique_ptr<TDisplayTable> table, TRowRangeFn<Row> range) {
    static_cast<TRecordTable<Row>&>(*table).SetRowRange(range);
    return table;
}

// [offset, offset + length) when it starts inside the file, cut at the file's end; nothing for
// an empty stretch.
std::optional<TFileRange> InFile(const TPEReader& r, std::uint64_t offset, std::uint64_t length) {
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(r.Size(), 0));
    if (length == 0 || offset >= size) return std::nullopt;
    return TFileRange{offset, std::min(length, size - offset)};
}

// The file offset of an RVA whose byte lies in some section's raw data (the first section that
// holds it, as RvaToOffset finds it).
std::optional<std::uint64_t> MappedOffset(const TPEReader& r, std::uint32_t rva) {
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const IMAGE_SECTION_HEADER s = r.Sections(i).Data;
        const std::uint32_t span = std::max(s.VirtualSize, s.SizeOfRawData);
        if (rva < s.VirtualAddress || rva - s.VirtualAddress >= span) continue;
        if (rva - s.VirtualAddress >= s.SizeOfRawData) return std::nullopt;
        return r.RvaToOffset(rva);
    }
    return std::nullopt;
}

// ---- sections ------------------------------------------------------------------------------

constexpr std::uint32_t kScnExecute = 0x20000000, kScnRead = 0x40000000, kScnWrite = 0x80000000,
                        kScnShared = 0x10000000, kScnNotCached = 0x04000000,
                        kScnNotPaged = 0x08000000, kScnDiscardable = 0x02000000;

bool Flag(const TSectionItem& s, std::uint32_t bit) { return (s.Data.Characteristics & bit) != 0; }

double SectionEntropy(const TPEReader& r, const TSectionItem& s) {
    return r.GetDataEntropy(s.Data.PointerToRawData, s.Data.SizeOfRawData);
}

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
     [](auto&, auto& s) { return Hex8(s.Data.Characteristics); },
     [](auto&, auto& s) { return JoinFlagNames(SectionCharacteristicsNames(s.Data.Characteristics)); }},
    // Entropy of the raw data; none for a section without raw data.
    {{"Entropy", "Entropy", R, 100},
     [](const TPEReader& r, const TSectionItem& s) {
         return s.Data.SizeOfRawData == 0 ? TRawValue() : TRawValue(SectionEntropy(r, s));
     },
     [](const TPEReader& r, const TSectionItem& s) {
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
constexpr int kDirectoryJson[] = {0, 1, 2, 4, 5, 3};
// The summary lists the slots with an address or a size.
const TSummaryColumn kDirectorySummary[] = {
    {0, "  %-22s"}, {1, "  0x%8.8X"}, {2, "  %10d"}, {4, "  %s"}};
std::span<const TSummaryColumn> DirectorySummaryRow(const TDirectoryItem& d) {
    if (d.Data.VirtualAddress == 0 && d.Data.Size == 0) return {};
    return kDirectorySummary;
}

// ---- exports -------------------------------------------------------------------------------

std::string ForwardedTo(const TExportItem& e) {
    if (!e.Forwarder) return {};
    return e.ForwarderName.empty() ? std::string("(forwarder)") : e.ForwarderName;
}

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
    std::size_t Functions = 0;
    bool Delayed = false;
    std::uint64_t Descriptor = 0;
    std::uint32_t DescriptorSize = 0;
};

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
constexpr int kDebugJson[] = {7, 0, 4, 5, 8, 9, 1, 2, 3};
const TSummaryColumn kDebugSummary[] = {
    {0, "  %-21s"},       {5, "  time %s"},       {6, "  version %s"},
    {1, "  size 0x%8.8X"}, {2, "  RVA 0x%8.8X"}, {3, "  offset 0x%8.8X"},
    {10, "\n    %s", ""},
};

const TColumnDef<TDebugPayloadField> kDebugDetailColumns[] = {
    {{"Property", {}, L, 200}, [](auto&, auto& f) { return S(std::string(f.Title)); },
     [](auto&, auto& f) { return std::string(f.Title); }},
    {{"Value", {}, L, 400}, [](auto&, auto& f) { return f.Raw; }, [](auto&, auto& f) { return f.Text; }},
};
constexpr int kDebugDetailJson[] = {0};  // the JSON report takes the payload from DebugPayload

// ---- exceptions ----------------------------------------------------------------------------

// Sixteen digits in a 64-bit file, eight otherwise.
std::string ExceptionAddress(const TPEReader& r, std::uint32_t v) {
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
const TSummaryColumn kMetadataTableSummary[] = {{0, "  %s", "  (no name)"}};

// ---- classes -------------------------------------------------------------------------------

const TColumnDef<TClassItem> kClassColumns[] = {
    {{"Name", "Name", L, 0}, [](auto&, auto& c) { return S(c.Name); },
     [](auto&, auto& c) { return c.Name; }},
    {{"Address", "Address", L, 0, false}, [](auto&, auto& c) { return U(c.Address); },
     [](auto&, auto& c) { return Hex8(c.Address); }},
};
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
constexpr int kRichJson[] = {0, 1, 2};
const TSummaryColumn kRichSummary[] = {{0, "  ID %5d"}, {1, "  build %5d"}, {2, "  count %d"}};

// ---- identification evidence ---------------------------------------------------------------

// The offset is -1 when nothing was read at a place of its own (the JSON report keeps the -1).
const TColumnDef<TIdentificationEvidence> kEvidenceColumns[] = {
    {{"Field", "Field", L, 120}, [](auto&, auto& e) { return S(e.Field); },
     [](auto&, auto& e) { return e.Field; }},
    {{"Value", "Value", L, 180}, [](auto&, auto& e) { return S(e.Value); },
     [](auto&, auto& e) { return e.Value; }},
    {{"Rule", "Rule", L, 220}, [](auto&, auto& e) { return S(e.Rule); },
     [](auto&, auto& e) { return e.Rule; }},
    {{"Region", "Region", L, 180}, [](auto&, auto& e) { return S(e.Region); },
     [](auto&, auto& e) { return e.Region; }},
    {{"Offset", "Offset", L, 90}, [](auto&, auto& e) { return I(e.Offset); },
     [](auto&, auto& e) {
         return e.Offset < 0 ? std::string() : fmt::format("0x{:X}", e.Offset);
     }},
    {{"Detail", "Detail", L, 400}, [](auto&, auto& e) { return S(e.Detail); },
     [](auto&, auto& e) { return e.Detail; }},
};
constexpr int kEvidenceJson[] = {0, 1, 2, 3, 4, 5};

// ---- instructions --------------------------------------------------------------------------

std::string AddressText(const TPEReader& r, std::uint64_t va) {
    return r.Is64bit() ? fmt::format("0x{:016X}", va) : Hex8(va);
}
const TColumnDef<TInstruction> kInstructionColumns[] = {
    {{"Address", "Address", L, 150}, [](auto&, auto& i) { return U(i.Address); },
     [](auto& r, auto& i) { return AddressText(r, i.Address); }},
    {{"Bytes", "Bytes", L, 220}, [](auto&, auto& i) { return S(i.Bytes); },
     [](auto&, auto& i) { return i.Bytes; }},
    {{"Instruction", "Text", L, 350}, [](auto&, auto& i) { return S(i.Text); },
     [](auto&, auto& i) { return i.Text; }},
    {{"Offset", "Offset", L, 0, false}, [](auto&, auto& i) { return U(i.Offset); },
     [](auto&, auto& i) { return Hex8(i.Offset); }},
};
constexpr int kInstructionJson[] = {3, 0, 1, 2};

// ---- version resource ----------------------------------------------------------------------

struct TVersionRow {
    std::string_view Name;
    std::string Value;
};
const TColumnDef<TVersionRow> kVersionColumns[] = {
    {{"Property", {}, L, 200}, [](auto&, auto& v) { return S(std::string(v.Name)); },
     [](auto&, auto& v) { return std::string(v.Name); }},
    {{"Value", {}, L, 300}, [](auto&, auto& v) { return S(v.Value); }, [](auto&, auto& v) { return v.Value; }},
};
constexpr int kVersionJson[] = {0, 1};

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
const TSummaryColumn kWarningSummary[] = {{0, "  %s"}, {1, " at %s", ""}, {2, ": %s"}};

// ---- security ------------------------------------------------------------------------------

const TColumnDef<TSecurityItem> kSecurityColumns[] = {
    {{"Item", "Name", L, 150}, [](auto&, auto& i) { return S(i.Name); },
     [](auto&, auto& i) { return i.Name; }},
    {{"Value", "Value", C, 70},
     [](auto&, auto& i) {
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
    enum TKind { Heading, Property, Note };
    std::string Name, Value;
    TKind Kind = Property;
    int Entry = -1;  // the certificate table entry the row belongs to
};

const TColumnDef<TSignatureRow> kSignatureColumns[] = {
    {{"Property", {}, L, 200}, [](auto&, auto& p) { return S(p.Name); },
     [](auto&, auto& p) { return p.Name; }},
    {{"Value", {}, L, 600}, [](auto&, auto& p) { return S(p.Value); },
     [](auto&, auto& p) { return p.Value; }},
};
constexpr int kSignatureJson[] = {0, 1};
const TSummaryColumn kSignatureHeadingSummary[] = {{0, "  %s"}, {1, ": %s"}};
const TSummaryColumn kSignatureSummary[] = {{0, "    %s"}, {1, " = %s"}};
std::span<const TSummaryColumn> SignatureSummaryRow(const TSignatureRow& p) {
    switch (p.Kind) {
        case TSignatureRow::Heading: return kSignatureHeadingSummary;
        case TSignatureRow::Property: return kSignatureSummary;
        case TSignatureRow::Note: break;
    }
    return {};  // the summary states the note once above every entry
}

// `nested` counts the nested signatures of the entry from 1; 0 for the entry's own.
void AddSignatureRows(const TAuthenticodeItem& s, int nested, std::vector<TSignatureRow>& rows) {
    const auto add = [&rows](std::string name, std::string value) {
        rows.push_back({std::move(name), std::move(value), TSignatureRow::Property});
    };
    rows.push_back({nested ? Fmt("Entry %d, nested signature %d", s.Entry, nested) : Fmt("Entry %d", s.Entry),
                    s.Type, TSignatureRow::Heading});
    if (!s.Error.empty()) add("Error", s.Error);
    if (!s.Signer.Serial.empty()) {
        add("Signer", s.Signer.Subject);
        add("Issuer", s.Signer.Issuer);
        add("Serial", s.Signer.Serial);
    }
    if (!s.DigestAlgorithm.empty()) {
        add("Digest algorithm", s.DigestAlgorithm);
        add("Signed digest", s.SignedDigest);
        add("Computed digest", s.ComputedDigest);
        add("Digest matches", YesNo(s.DigestMatches));
    }
    if (s.Error.empty()) add("Signature verifies", YesNo(s.SignatureVerifies));
    if (!s.SigningTime.empty()) add("Signing time", s.SigningTime);
    if (!s.Timestamp.empty()) add("Timestamp", s.Timestamp + " (" + s.TimestampKind + ")");
    for (const TAuthenticodeCertificate& c : s.Certificates)
        add("Certificate", Fmt("%s (issuer %s, serial %s, %s to %s)", c.Subject, c.Issuer, c.Serial,
                               c.NotBefore, c.NotAfter));
}

}  // namespace

std::unique_ptr<TDisplayTable> MakeSectionTable(const TPEReader& r) {
    std::vector<TSectionItem> rows;
    rows.reserve(static_cast<std::size_t>(std::max(r.SectionCount(), 0)));
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) rows.push_back(r.Sections(i));
    return Placed<TSectionItem>(
        OwnTable(r, kSectionColumns, kSectionJson, {kSectionSummary}, std::move(rows)),
        [](const TPEReader& pe, const TSectionItem& s) {
            return InFile(pe, s.Data.PointerToRawData, s.Data.SizeOfRawData);
        });
}

std::unique_ptr<TDisplayTable> MakeDirectoryTable(const TPEReader& r, bool AllSlots) {
    std::vector<TDirectoryItem> rows;
    const bool hasDirectories = r.HasPEHeaders();
    if (hasDirectories && (AllSlots || r.SectionCount() > 0))
        for (std::int32_t i = 0; i < r.DirectoryCount(); ++i) {
            TDirectoryItem d = r.Directories(i);
            if (AllSlots || d.Data.Size != 0) rows.push_back(std::move(d));
        }
    // The certificate table's address is a file offset already; RvaToOffset leaves an address
    // outside every section as it is.
    return Placed<TDirectoryItem>(
        OwnTable(r, kDirectoryColumns, kDirectoryJson, {kDirectorySummary, DirectorySummaryRow},
                 std::move(rows)),
        [](const TPEReader& pe, const TDirectoryItem& d) -> std::optional<TFileRange> {
            if (d.Data.VirtualAddress == 0) return std::nullopt;
            return InFile(pe, d.RawDataOffset, d.Data.Size);
        });
}

std::unique_ptr<TDisplayTable> MakeExportTable(const TPEReader& r) {
    // A function's first byte; a forwarder's address names text, not code.
    return Placed<TExportItem>(
        Table(r, kExportColumns, kExportJson, {kExportSummary, ExportSummaryRow}, r.ExportCount(),
              [&r](int i) -> decltype(auto) { return r.Exports(i); }),
        [](const TPEReader& pe, const TExportItem& e) -> std::optional<TFileRange> {
            if (!e.Valid || e.Forwarder) return std::nullopt;
            const std::optional<std::uint64_t> at = MappedOffset(pe, e.Address);
            return at ? InFile(pe, *at, 1) : std::nullopt;
        });
}

std::unique_ptr<TDisplayTable> MakeImportTable(const TPEReader& r) {
    // A module lies where its (first) descriptor does.
    return Placed<TImportModuleRow>(
        Table(r, kImportColumns, kImportJson, {kImportSummary}, r.ImportCount(),
              [&r](int i) {
                  TImportItem m = r.ImportModule(i);
                  return TImportModuleRow{std::move(m.Name),
                                          static_cast<std::size_t>(r.ImportFunctionCount(i)),
                                          m.Delayed, m.DescriptorOffset, m.DescriptorSize};
              }),
        [](const TPEReader& pe, const TImportModuleRow& m) {
            return InFile(pe, m.Descriptor, m.DescriptorSize);
        });
}

std::unique_ptr<TDisplayTable> MakeImportFunctionTable(const TPEReader& r, int module) {
    // A function lies at its thunk in the lookup table.
    return Placed<TImportFunction>(
        Table(r, kImportFunctionColumns, kImportFunctionJson, {kImportFunctionSummary},
              r.ImportFunctionCount(module), [&r, module](int i) { return r.ImportFunctions(module, i); }),
        [](const TPEReader& pe, const TImportFunction& f) {
            return InFile(pe, f.ThunkOffset, pe.Is64bit() ? 8u : 4u);
        });
}

std::unique_ptr<TDisplayTable> MakeResourceTable(const TPEReader& r) {
    return Placed<TResourceItem>(
        Table(r, kResourceColumns, kResourceJson, {}, r.ResourceCount(),
              [&r](int i) -> decltype(auto) { return r.Resources(i); }),
        [](const TPEReader& pe, const TResourceItem& e) { return ResourceRange(pe, e); });
}

std::unique_ptr<TDisplayTable> MakeDebugTable(const TPEReader& r) {
    // An entry with PointerToRawData 0 has its data only in memory, or none.
    return Placed<TDebugItem>(
        Table(r, kDebugColumns, kDebugJson, {kDebugSummary}, r.DebugCount(),
              [&r](int i) -> decltype(auto) { return r.DebugEntries(i); }),
        [](const TPEReader& pe, const TDebugItem& d) -> std::optional<TFileRange> {
            if (d.PointerToRawData == 0) return std::nullopt;
            return InFile(pe, d.PointerToRawData, d.SizeOfData);
        });
}

std::unique_ptr<TDisplayTable> MakeDebugDetailTable(const TPEReader& r, int entry) {
    std::vector<TDebugPayloadField> rows;
    for (auto& f : DebugPayload(r.DebugEntries(entry)).Fields)
        if (f.InViewer) rows.push_back(std::move(f));
    return OwnTable(r, kDebugDetailColumns, kDebugDetailJson, {}, std::move(rows));
}

std::unique_ptr<TDisplayTable> MakeExceptionTable(const TPEReader& r) {
    const std::span<const TSummaryColumn> summary =
        r.Is64bit() ? std::span<const TSummaryColumn>(kExceptionSummary64)
                    : std::span<const TSummaryColumn>(kExceptionSummary);
    return Table(r, kExceptionColumns, kExceptionJson, {summary}, r.ExceptionCount(),
                 [&r](int i) -> decltype(auto) { return r.ExceptionEntries(i); });
}

std::unique_ptr<TDisplayTable> MakeCertificateTable(const TPEReader& r) {
    return Placed<TCertItem>(
        Table(r, kCertificateColumns, kCertificateJson, {kCertificateSummary}, r.CertificateCount(),
              [&r](int i) -> decltype(auto) { return r.Certificates(i); }),
        [](const TPEReader& pe, const TCertItem& c) {
            return InFile(pe, c.FileOffset, c.Header.dwLength);
        });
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

std::unique_ptr<TDisplayTable> MakeRichHeaderTable(const TPEReader& r) {
    return Table(r, kRichColumns, kRichJson, {kRichSummary}, r.RichHeaderCount(),
                 [&r](int i) { return r.RichHeader(i); });
}

std::unique_ptr<TDisplayTable> MakeInstructionTable(const TPEReader& r,
                                                    std::vector<TInstruction> code) {
    return OwnTable(r, kInstructionColumns, kInstructionJson, {}, std::move(code));
}

std::unique_ptr<TDisplayTable> MakeVersionFixedTable(const TPEReader& r) {
    std::vector<TVersionRow> rows;
    if (const TVersionInformation* vi = r.VersionInfo(); vi && vi->Valid()) {
        const TTranslation t = vi->Translation(), rl = vi->ResourceLanguage();
        rows = {{"FileVersionNumber", VersionNumberText(vi->FileVersionNumber())},
                {"ProductVersionNumber", VersionNumberText(vi->ProductVersionNumber())},
                {"FileFlags", FileFlagsText(vi->FileFlags())},
                {"FileOS", fmt::format("0x{:08X}", vi->FileOS())},
                {"FileType", fmt::format("0x{:08X}", vi->FileType())},
                {"Translation", fmt::format("{:04X} {:04X}", t.Lang, t.CodePage)},
                {"ResourceLanguage", fmt::format("{:04X} {:04X}", rl.Lang, rl.CodePage)}};
        for (const TStringFileInfo& table : vi->StringTables())
            rows.push_back({"StringTable", fmt::format("{:04X} {:04X}", table.Translation.Lang,
                                                       table.Translation.CodePage)});
    }
    return OwnTable(r, kVersionColumns, kVersionJson, {}, std::move(rows));
}

std::unique_ptr<TDisplayTable> MakeIdentificationEvidenceTable(const TPEReader& r) {
    return Table(r, kEvidenceColumns, kEvidenceJson, {}, static_cast<int>(r.IdentificationEvidence().size()),
                 [&r](int i) {
                     // A copy, checked: a view may still ask for a row after the next open.
                     const TIdentificationEvidenceList& list = r.IdentificationEvidence();
                     const auto at = static_cast<std::size_t>(i);
                     return at < list.size() ? list[at] : TIdentificationEvidence{};
                 });
}

std::unique_ptr<TDisplayTable> MakeWarningTable(const TPEReader& r) {
    // A warning about a place in the file points at its first byte.
    return Placed<TWarning>(
        Table(r, kWarningColumns, kWarningJson, {kWarningSummary}, static_cast<int>(r.Warnings().size()),
              [&r](int i) -> decltype(auto) { return r.Warnings()[static_cast<std::size_t>(i)]; }),
        [](const TPEReader& pe, const TWarning& w) -> std::optional<TFileRange> {
            if (w.Offset < 0) return std::nullopt;
            return InFile(pe, static_cast<std::uint64_t>(w.Offset), 1);
        });
}

std::unique_ptr<TDisplayTable> MakeSecurityTable(const TPEReader& r,
                                                 std::vector<TSecurityItem> items) {
    return OwnTable(r, kSecurityColumns, kSecurityJson, {kSecuritySummary}, std::move(items));
}

std::optional<TFileRange> LoadConfigRange(const TPEReader& r) {
    if (!r.HasPEHeaders() || r.LoadConfigCount() == 0) return std::nullopt;
    const TDirectoryItem d = r.Directories(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    if (d.Data.VirtualAddress == 0) return std::nullopt;
    return InFile(r, d.RawDataOffset, d.Data.Size);
}

std::optional<TFileRange> ResourceRange(const TPEReader& r, const TResourceItem& item) {
    return InFile(r, item.RawDataAddress, item.RawDataSize);
}

std::string HeaderFlagNames(const TPEReader& r, std::string_view header, std::string_view row) {
    const auto field = [](const THeaderFields& fields, std::string_view name) -> std::optional<std::uint32_t> {
        for (const THeaderField& f : fields)
            if (f.Name == name && f.Values.size() == 1) return static_cast<std::uint32_t>(f.Values[0]);
        return std::nullopt;
    };
    if (header == "File" && row == "Characteristics") {
        if (const auto v = field(FileHeaderFields(r), "Characteristics"))
            return JoinFlagNames(FileCharacteristicsNames(*v));
    } else if (header == "Optional" && row == "DLL characteristics") {
        if (const auto v = field(OptionalHeaderFields(r), "DllCharacteristics"))
            return JoinFlagNames(DllCharacteristicsNames(*v));
    } else if (header == "CLR" && row == "Flags" && r.CLRHeaderCount() > 0) {
        // The reader's row holds the value as "0x%8.8X".
        const std::string value = r.CLRHeader().ValueOf("Flags");
        if (value.size() > 2 && value.compare(0, 2, "0x") == 0)
            return JoinFlagNames(ClrFlagsNames(static_cast<std::uint32_t>(std::strtoul(value.c_str() + 2, nullptr, 16))));
    }
    return {};
}

std::unique_ptr<TDisplayTable> MakeSignatureTable(const TPEReader& r,
                                                  std::span<const TAuthenticodeItem> sigs) {
    std::vector<TSignatureRow> rows;
    int nested = 0;
    for (std::size_t i = 0; i < sigs.size(); ++i) {
        if (!sigs[i].Nested)
            nested = 0;
        else
            nested = i > 0 && sigs[i - 1].Entry == sigs[i].Entry ? nested + 1 : 1;
        const std::size_t first = rows.size();
        AddSignatureRows(sigs[i], nested, rows);
        for (std::size_t k = first; k < rows.size(); ++k) rows[k].Entry = sigs[i].Entry;
    }
    if (!sigs.empty()) rows.push_back({"Note", kAuthenticodeTrustNote, TSignatureRow::Note});
    // An entry's rows lie where its certificate table entry does.
    return Placed<TSignatureRow>(
        OwnTable(r, kSignatureColumns, kSignatureJson, {kSignatureSummary, SignatureSummaryRow},
                 std::move(rows)),
        [](const TPEReader& pe, const TSignatureRow& p) -> std::optional<TFileRange> {
            if (p.Entry < 0 || p.Entry >= pe.CertificateCount()) return std::nullopt;
            const TCertItem c = pe.Certificates(p.Entry);
            return InFile(pe, c.FileOffset, c.Header.dwLength);
        });
}

}  // namespace vestrel
