// The reader: opens one file, holds its bytes, runs the load pipeline and keeps every result.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Orvane_VersionInfo.h"
#include "Orvane_Windows.h"
#include "core/ByteView.h"
#include "core/NameValueList.h"
#include "core/Text.h"
#include "core/TextStore.h"
#include "identify/Signatures.h"

namespace vestrel {

class FileData;

// Raised when a file cannot be opened; the message is the system's text for the error.
class EPEReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- records -------------------------------------------------------------------------------

struct TSectionItem {
    std::string Name;
    IMAGE_SECTION_HEADER Data{};
};

struct TDirectoryItem {
    std::string Name;
    std::string Section;
    std::int32_t SectionIndex = 0;
    std::uint32_t RawDataOffset = 0;
    IMAGE_DATA_DIRECTORY Data{};
};

struct TRichRecord {
    std::uint16_t ID = 0;
    std::uint16_t Version = 0;
    std::uint32_t Count = 0;
};
using TRichTable = std::vector<TRichRecord>;

struct TExportItem {
    std::string Name;
    std::string ForwarderName;
    std::uint16_t Ordinal = 0;
    std::uint32_t Address = 0;
    bool Forwarder = false;
    bool Valid = false;
};
using TExportData = std::vector<TExportItem>;

struct TImportFunction {
    std::string Name;
    std::uint16_t Ordinal = 0;
    std::uint32_t Address = 0;
    bool Delayed = false;
};
using TImportFunctions = std::vector<TImportFunction>;

struct TImportItem {
    std::string Name;
    bool Delayed = false;
    TImportFunctions Functions;
};
using TImportData = std::vector<TImportItem>;

struct TResourceItem {
    std::uint32_t Typ = 0;
    std::string TypeName;
    std::string Name;
    std::string Lang;
    std::uint32_t CodePage = 0;
    std::uint32_t Offset = 0;
    std::uint64_t RawDataAddress = 0;  // file offset of the data (RvaToPointer), may lie outside
    std::uint32_t RawDataOffset = 0;   // the data RVA as stored
    std::uint32_t RawDataSize = 0;
    double Entropy = 0;  // 0 for data that does not end inside the file; NaN: not computed
};
using TResourceData = std::vector<TResourceItem>;

struct TCodeViewHeader {
    std::uint32_t Signature = 0;
    std::uint8_t GUID[16]{};
    std::uint32_t Age = 0;
    std::string PDBFilename;
};
struct TVCHeader {
    std::uint32_t PreVCCPP11 = 0, CCPP = 0, GS = 0, SDL = 0, GuardN = 0;
};
struct TPOGOHeader {
    std::string Signature;
};
struct TDebugMiscHeader {
    std::string Data;
};

struct TDebugItem {
    std::uint32_t Characteristics = 0;
    TDateTime TimeStamp = 0;
    std::uint16_t MajorVersion = 0;
    std::uint16_t MinorVersion = 0;
    std::string TypeName;
    std::uint32_t SizeOfData = 0;
    std::uint32_t AddressOfRawData = 0;
    std::uint32_t PointerToRawData = 0;
    std::uint32_t Typ = 0;
    // Payload: only the member matching Typ is filled.
    IMAGE_COFF_SYMBOLS_HEADER COFF{};
    TCodeViewHeader CodeView;
    TVCHeader VC;
    TPOGOHeader POGO;
    TDebugMiscHeader Misc;
    std::uint32_t ExtDllChars = 0;
};
using TDebugData = std::vector<TDebugItem>;

struct TExceptionItem {
    std::uint32_t StartingAddress = 0;
    std::uint32_t EndingAddress = 0;
    std::uint32_t UnwindInfoAddress = 0;
};
using TExceptionData = std::vector<TExceptionItem>;

struct TCertItem {
    std::vector<std::uint8_t> Data;
    WIN_CERTIFICATE Header{};
};
using TCertData = std::vector<TCertItem>;

struct TMetadataStream {
    std::string Name;
    std::uint32_t Address = 0;
    std::uint32_t DataOffset = 0;
    std::uint32_t Size = 0;
};
using TMetadataStreams = std::vector<TMetadataStream>;

struct TMetadataTable {
    std::string Name;
    std::vector<std::string> Members;
};
using TMetadataTables = std::vector<TMetadataTable>;

struct TClassItem {
    std::uint32_t Address = 0;
    std::string Name;
};

// Something the reader noticed about the file: a decoder that stopped early and why, or a fault
// in the file's shape (truncated data, overlapping sections, a wrong checksum, a bound reached).
struct TWarning {
    std::string Source;        // the decoder or check that raised it ("Imports", "Sections", ...)
    std::int64_t Offset = -1;  // file offset it concerns, -1 when none
    std::string Text;
};
using TWarnings = std::vector<TWarning>;

using TStringList = std::vector<std::string>;

// Why identification named (or withdrew) one of its names: the table row or the heuristic that
// decided it, the region searched and where the match stood, or what was read instead.
struct TIdentificationEvidence {
    std::string Field;   // "OverlayDataType", "Protector", "Packer", "Installer" or "Compiler"
    std::string Value;   // the name set, or the name withdrawn
    std::string Rule;    // "PackerSignatures row 11", "sections UPX0 and UPX1", ...; a
                         // withdrawal begins with "withdrawn: "
    std::string Region;  // the region searched, empty when none was
    std::int64_t Offset = -1;  // file offset of the match or of what was read, -1 when none
    std::string Detail;  // section names, resource names, Rich entries, version strings, texts
};
using TIdentificationEvidenceList = std::vector<TIdentificationEvidence>;

// ---- unit routines -------------------------------------------------------------------------

// Shannon entropy of `size` bytes in bits per byte (0 to 8; 0 for no bytes).
double ComputeEntropy(const std::uint8_t* data, std::uint64_t size);
// Printable runs of 5 to 1024 characters; at most 1,000,000 strings. Count in bytes / units.
void FindAnsiStrings(const std::uint8_t* data, std::int64_t count, TStringList& list);
void FindUnicodeStrings(const std::uint8_t* data, std::int64_t count, TStringList& list);
// Name of resource type Id ("CURSOR", ..., "AVI"), or its decimal text.
std::string ResourceTypeName(std::uint32_t Id);

// ---- the reader ----------------------------------------------------------------------------

class TPEReader {
public:
    TPEReader();
    ~TPEReader();
    TPEReader(const TPEReader&) = delete;
    TPEReader& operator=(const TPEReader&) = delete;

    // Opening and closing.
    const std::string& FileName() const { return FFilename; }
    void SetFileName(const std::string& name);  // throws EPEReaderError when it cannot be opened
    // Analyses bytes that are not in a file (tests, fuzzing); the reader keeps its own copy.
    void OpenBuffer(std::string_view bytes, const std::string& name = {});
    void Close();
    void ReleaseFile();

    // Options, read by the next open.
    bool ReadHeadersOnly() const { return FRHO; }
    void SetReadHeadersOnly(bool v) { FRHO = v; }
    bool FindStrings() const { return FRS; }
    void SetFindStrings(bool v) { FRS = v; }
    bool ScanClasses() const { return FSC; }
    void SetScanClasses(bool v) { FSC = v; }
    bool ScanPackageInfo() const { return FSPI; }
    void SetScanPackageInfo(bool v) { FSPI = v; }
    bool ScanTLS() const { return FSTLS; }
    void SetScanTLS(bool v) { FSTLS = v; }
    bool ScanLoadConfigList() const { return FSLC; }
    void SetScanLoadConfigList(bool v) { FSLC = v; }
    bool ScanForms() const { return FSF; }
    void SetScanForms(bool v) { FSF = v; }
    bool ScanResources() const { return FSR; }
    void SetScanResources(bool v) { FSR = v; }
    bool ScanExports() const { return FSE; }
    void SetScanExports(bool v) { FSE = v; }
    bool ScanDebug() const { return FSD; }
    void SetScanDebug(bool v) { FSD = v; }
    bool ScanExceptions() const { return FSX; }
    void SetScanExceptions(bool v) { FSX = v; }
    bool ScanImports() const { return FSI; }
    void SetScanImports(bool v) { FSI = v; }
    bool ScanCLR() const { return FSCLR; }
    void SetScanCLR(bool v) { FSCLR = v; }
    bool ScanCertificates() const { return FSCERT; }
    void SetScanCertificates(bool v) { FSCERT = v; }
    bool ScanOnlyCertPresence() const { return FSOCP; }
    void SetScanOnlyCertPresence(bool v) { FSOCP = v; }

    // Scalar results.
    bool Valid() const { return FValid; }
    bool Is64bit() const { return FIs64; }
    std::uint16_t Signature() const { return FSig; }
    const std::string& TypeName() const { return FTypeName; }
    std::int64_t Size() const { return FSize; }
    std::int64_t MappedSize() const { return FMSize; }
    // Whole-file entropy, computed on first use (one sequential pass over the file).
    double Entropy() const;
    const std::string& EPSection() const { return FEPSection; }
    std::int32_t EPSectionIndex() const { return FEPSectionIndex; }
    std::uint32_t FileOffset() const { return FFileOffset; }
    std::int64_t OverlayStart() const { return FOverlayStart; }
    const std::string& LinkerVersion() const { return FLinkerVersion; }
    const std::string& OperatingSystem() const { return FOS; }
    const std::string& Compiler() const { return FCompiler; }
    const std::string& Packer() const { return FPacker; }
    const std::string& Protector() const { return FProtector; }
    const std::string& Installer() const { return FInstaller; }
    const std::string& OverlayDataType() const { return FOverlayDataType; }
    const std::string& Description() const { return FDescription; }
    // How identification decided each name it set or withdrew, in the order it decided.
    const TIdentificationEvidenceList& IdentificationEvidence() const { return FIdentEvidence; }
    bool Signed() const { return FSigned; }
    std::uint32_t GDAL() const { return FGDAL; }
    bool IsPackageInfo() const { return FIPI; }
    const std::string& PackageDescription() const { return FDesc; }
    std::int32_t PackageFlags() const { return FFlags; }
    const TVersionInformation* VersionInfo() const { return FVI.get(); }
    // The embedded strings, one at a time (kept compactly: runs of the file, or texts of the
    // arena once the file is released).
    std::int32_t StringCount() const { return static_cast<std::int32_t>(FStrRuns.size()); }
    std::string Strings(std::int32_t i) const;
    std::int32_t UnicodeStringCount() const { return static_cast<std::int32_t>(FUniRuns.size()); }
    std::string UnicodeStrings(std::int32_t i) const;
    // The whole lists, built on the first call and kept until the next open: up to 1,000,000
    // strings of up to 1024 characters each, a heap block per string longer than 15 bytes.
    // Prefer the indexed accessors above.
    const TStringList& Strings() const;
    const TStringList& UnicodeStrings() const;
    std::int64_t TotalFormSize() const { return FFormSize; }
    std::int64_t TotalResourceSize() const { return FResSize; }
    bool ExportDirPresent() const { return FExportDirPresent; }
    // File offset of the export directory header, −1 when none.
    std::int64_t ExportDirOffset() const { return FExportDir; }
    IMAGE_EXPORT_DIRECTORY ExportDir() const;
    std::int32_t DebugExtDLLChars() const { return FDebugExtDLLChars; }
    // File offset of the CLR header, −1 when none.
    std::int64_t CLRHeaderOffset() const { return FCLRHeader; }

    // Counts and indexed accessors (no index checks: 0 <= Index < Count).
    std::int32_t SectionCount() const;
    TSectionItem Sections(std::int32_t Index) const;
    std::int32_t DirectoryCount() const { return 16; }
    TDirectoryItem Directories(std::int32_t Index) const;
    std::int32_t ExportCount() const { return static_cast<std::int32_t>(FExp.Count); }
    TExportItem Exports(std::int32_t i) const;
    std::int32_t ImportCount() const { return static_cast<std::int32_t>(FIT.size()); }
    // A module with all its functions; ImportFunctions gives one function at a time.
    TImportItem Imports(std::int32_t i) const;
    std::int32_t ImportFunctionCount(std::int32_t Module) const {
        return static_cast<std::int32_t>(FIT[static_cast<std::size_t>(Module)].Count);
    }
    TImportFunction ImportFunctions(std::int32_t Module, std::int32_t Index) const;
    // A module's Name and Delayed without its functions.
    TImportItem ImportModule(std::int32_t Module) const;
    std::int32_t ResourceCount() const { return static_cast<std::int32_t>(FRes.size()); }
    TResourceItem Resources(std::int32_t i) const;
    // Debug entries, exception entries and certificates are built on each call from compact
    // records; a caller reading several fields of one entry takes one copy.
    std::int32_t DebugCount() const { return static_cast<std::int32_t>(FDT.size()); }
    TDebugItem DebugEntries(std::int32_t i) const;
    std::int32_t ExceptionCount() const { return static_cast<std::int32_t>(FXCount); }
    TExceptionItem ExceptionEntries(std::int32_t i) const;
    std::int32_t CertificateCount() const { return static_cast<std::int32_t>(FCD.size()); }
    TCertItem Certificates(std::int32_t i) const;
    std::int32_t MetadataStreamCount() const { return static_cast<std::int32_t>(FMDS.size()); }
    const TMetadataStream& MetadataStreams(std::int32_t i) const {
        return FMDS[static_cast<std::size_t>(i)];
    }
    std::int32_t MetadataTableCount() const { return static_cast<std::int32_t>(FMDT.size()); }
    const TMetadataTable& MetadataTables(std::int32_t i) const {
        return FMDT[static_cast<std::size_t>(i)];
    }
    std::int32_t ClassCount() const { return static_cast<std::int32_t>(FCL.size()); }
    TClassItem Classes(std::int32_t i) const {
        const TClassRef& c = FCL[static_cast<std::size_t>(i)];
        return {c.Address, FText.Str(c.Name, View())};
    }
    std::int32_t PackageCount() const { return static_cast<std::int32_t>(FRP.size()); }
    std::string Packages(std::int32_t i) const { return ListText(FRP, i); }
    std::int32_t UnitCount() const { return static_cast<std::int32_t>(FCU.size()); }
    std::string Units(std::int32_t i) const { return ListText(FCU, i); }
    std::int32_t FormCount() const { return static_cast<std::int32_t>(FDFM.size()); }
    std::string Forms(std::int32_t i) const { return ListText(FDFM, i); }
    // Fills ADest with the text of form Index (its old lines removed first when the form's
    // resource is found). Throws std::out_of_range for an Index not below FormCount and
    // EFormStreamError for a malformed component stream, with ADest then empty.
    void GetFormSource(std::uint32_t Index, TStringList& ADest) const;
    // The Rich entries are read from the file on access: entry 0 lies next to the "Rich" marker.
    std::int32_t RichHeaderCount() const { return static_cast<std::int32_t>(FRich.Count); }
    TRichRecord RichHeader(std::int32_t i) const;
    TRichTable RichHeader() const;  // the whole list
    // What the reader noticed while reading the file, in the order it noticed it.
    const TWarnings& Warnings() const { return FWarnings; }

    // Name=value lists. XName/XValue follow the lookup-by-name rule; the lists themselves give
    // each row's own value (RowValue) for display.
    std::int32_t DOSHeaderCount() const { return FDOS.Count(); }
    std::string DOSHeaderName(std::int32_t i) const { return FDOS.Name(i); }
    std::string DOSHeaderValue(std::int32_t i) const { return FDOS.Value(i); }
    std::int32_t FileHeaderCount() const { return FHDR.Count(); }
    std::string FileHeaderName(std::int32_t i) const { return FHDR.Name(i); }
    std::string FileHeaderValue(std::int32_t i) const { return FHDR.Value(i); }
    std::int32_t OptionaHeaderCount() const { return FOPT.Count(); }
    std::string OptionalHeaderName(std::int32_t i) const { return FOPT.Name(i); }
    std::string OptionalHeaderValue(std::int32_t i) const { return FOPT.Value(i); }
    std::int32_t CLRHeaderCount() const { return FCLR.Count(); }
    std::string CLRHeaderName(std::int32_t i) const { return FCLR.Name(i); }
    std::string CLRHeaderValue(std::int32_t i) const { return FCLR.Value(i); }
    std::int32_t MetadataHeaderCount() const { return FCLRMD.Count(); }
    std::string MetadataHeaderName(std::int32_t i) const { return FCLRMD.Name(i); }
    std::string MetadataHeaderValue(std::int32_t i) const { return FCLRMD.Value(i); }
    std::int32_t LoadConfigCount() const { return FLC.Count(); }
    std::string LoadConfigName(std::int32_t i) const { return FLC.Name(i); }
    std::string LoadConfigValue(std::int32_t i) const { return FLC.Value(i); }
    std::int32_t TLSCount() const { return FTLS.Count(); }
    std::string TLSName(std::int32_t i) const { return FTLS.Name(i); }
    std::string TLSValue(std::int32_t i) const { return FTLS.Value(i); }
    const NameValueList& DOSHeader() const { return FDOS; }
    const NameValueList& FileHeader() const { return FHDR; }
    const NameValueList& OptionalHeader() const { return FOPT; }
    const NameValueList& CLRHeader() const { return FCLR; }
    const NameValueList& MetadataHeader() const { return FCLRMD; }
    const NameValueList& LoadConfig() const { return FLC; }
    const NameValueList& TLS() const { return FTLS; }

    // Section lookups.
    std::int32_t GetSectionIndexByName(std::string_view AName) const;
    TSectionItem GetSectionByName(std::string_view AName) const;
    // Resource lookups by Name, case-insensitive; a named type is given with its quotes.
    TResourceItem GetResourceByName(std::string_view AName, std::string_view ATypename) const;
    std::int32_t GetResourceIndexByName(std::string_view AName) const;
    // The first resource of that name and type name (any type when ATypename is empty), -1
    // when none; ASCII letter case is ignored.
    std::int32_t GetResourceIndexByName(std::string_view AName, std::string_view ATypename) const;
    bool ResourceExists(std::string_view AName) const;
    // AHeader receives the file offset of the matching section header.
    bool SectionExists(std::string_view ASectionName, std::int64_t& AHeader) const;
    void FindSecDirFromAddress(std::int64_t AAddress, std::string& ASection,
                               std::string& ADirectory) const;

    // Address translation. "Pointers" are file offsets; they may lie outside the view.
    IMAGE_DATA_DIRECTORY GetDataDirectory(std::uint16_t Index) const;
    std::uint64_t GetDirectoryData(std::uint16_t Index) const;
    std::uint64_t RvaToPointer(std::uint32_t RVA, bool Translate) const;
    std::uint32_t RvaToOffset(std::uint32_t RVA) const;
    std::uint32_t VaToOffset(std::uint32_t VA) const;
    bool IsMappedAddress(std::uint64_t Address) const { return Address <= View().size(); }

    double GetDataEntropy(std::uint32_t ARVA, std::uint32_t ASize) const;
    // Entropy of the file bytes [AOffset, AOffset + ASize), cut to the view; 0 when the range
    // starts at or past its end. All calls for one file together do at most a small multiple of
    // the file size in work; a range past that budget gets NaN (not computed).
    double FileRangeEntropy(std::uint64_t AOffset, std::uint64_t ASize) const;

    // The first match of a signature row in the current file: -1 when the row does not apply
    // to the file (linker version), names no region that lies in the view, or is not found
    // there; else the distance from the overlay start (sstOverlay) or the file offset.
    std::int64_t FindPattern(const TSearchPattern& Pattern) const;

    // The header locations (file offsets), −1 when absent.
    std::int64_t ImageNTHeaders() const { return FNtHeaders; }
    std::int64_t OptionalHeaderOffset() const { return FNtHeaders < 0 ? -1 : FNtHeaders + 24; }
    std::int64_t HeadersAddress() const { return FHeadersAddress; }
    std::uint32_t HeadersSize() const { return FHeadersSize; }
    IMAGE_FILE_HEADER NtFileHeader() const;
    IMAGE_OPTIONAL_HEADER OptionalHeader32() const;
    TImageOptionalHeader64 OptionalHeader64() const;

    // The bytes of the open file (empty when nothing is open).
    ByteView View() const;
    // True when the open file changed on disk since it was opened (size, modification time, or
    // pages that vanished under the view and now read as zeros). Results then describe the file
    // as it was; callers about to show more of its bytes should re-open it.
    bool FileChanged() const;

private:
    void ResetResults();
    void ClearLists();
    // The compact lists of names, classes, imports and embedded strings (reader/TextLists.cpp).
    void ClearTextLists();
    void DetachTextLists();
    void DetachStringRuns();
    // Moves the texts the compact lists refer to in the file into FText's arena (before the
    // file's bytes go away while the results stay).
    void DetachTexts();
    void Analyze();
    bool IsDOSImage() const;
    bool IsPEImage() const;
    void ReadHeaders();
    void ReadDOSRows();
    void ReadPERows();
    void ReadNERows(std::uint64_t at);
    void ReadLERows(std::uint64_t at);
    void ReadRichHeader(std::uint32_t limit);
    void ReadStrings();
    std::uint16_t NumberOfSections() const;
    void CacheSectionHeaders();
    // The section whose raw data holds file offset AAddress (last wins), −1 when none.
    std::int32_t SectionAtFileOffset(std::int64_t AAddress) const;

    // Decoders of the pipeline; each may throw, the pipeline guards it.
    void ReadDescription();
    void ReadCLR();
    void ReadExports();
    void ReadImports32();
    void ReadImports64();
    // Imports: Thunk is std::uint32_t for PE32, std::uint64_t for PE32+. ImportLookup holds the
    // case-folded module names of FIT and the thunks walked while the tables are read.
    struct ImportLookup;
    template <typename Thunk>
    void ReadImportTables();
    template <typename Thunk>
    void WalkImportTables(ImportLookup& Lookup);
    template <typename Thunk>
    std::int32_t AddImportModule(ImportLookup& Lookup, TTextRef ModuleName,
                                 std::uint64_t NameTable, std::int64_t AddressTable, bool Delayed,
                                 std::uint32_t Base);
    // Orders the functions by module once the walk has ended (Imports.cpp).
    void FinishImports(ImportLookup& Lookup);
    void ReadResources();
    void ReadForms();
    void ReadDebug();
    void ReadExceptions32();
    void ReadExceptions64();
    void ReadFunctionEntries(std::uint64_t p, std::uint32_t size);
    void ReadLoadConfig32();
    void ReadLoadConfig64();
    void ReadTLS32();
    void ReadTLS64();
    void ReadCertificates();
    void ReadPackageDescription();
    void ReadRequiredPackages();
    void ReadContainedUnits();
    std::uint32_t ReadGDAL();
    void ReadClasses();
    void IdentifyFile();
    // True when some section X0 is directly followed by X1 ... (X not "UPX"); see Identify.cpp.
    bool HasNumberedSections(std::uint8_t First, std::uint8_t Last) const;
    friend class TIdentifier;

    // The load pipeline: a table of steps, each run under a guard that records why it stopped.
    struct TLoadStep;
    static const TLoadStep kLoadSteps[];
    void RunStep(const TLoadStep& step);
    void AddWarning(std::string Source, std::int64_t Offset, std::string Text);
    // What the headers and the section table say about the file's shape (reader/ShapeChecks.cpp).
    void CheckShape();

    // A debug directory entry as read, with its payload's fixed fields (laid out by Entry.Type,
    // see directories/Debug.cpp) and its payload's text.
    struct TDebugRecord {
        IMAGE_DEBUG_DIRECTORY Entry{};
        TTextRef Text;
        std::uint32_t Words[8]{};
    };
    // A certificate entry's header and its bytes in the file (cut at the end of the view).
    struct TCertRecord {
        WIN_CERTIFICATE Header{};
        TTextRef Data;
    };

    std::unique_ptr<FileData> FMFB;
    // Texts of the compact lists: references into the file, or converted texts in one arena.
    TTextStore FText;
    // The export list, one slot per export address table entry: each slot's stored RVA, and
    // the names and forwarder strings read for the slots that have them, sorted by slot.
    struct TExportNames {
        std::uint32_t Slot = 0;
        TTextRef Name, Forwarder;
    };
    struct TExportSlots {
        // Count slot RVAs at file offset Functions; Address holds them once the file is
        // released.
        std::uint64_t Functions = 0, Count = 0;
        std::vector<std::uint32_t> Address;
        std::vector<TExportNames> Named;
        std::uint32_t Base = 0;
        std::uint64_t DirStart = 0, DirEnd = 0;  // slot RVAs strictly inside are forwarders
    } FExp;
    std::uint32_t ExportAddress(std::uint32_t slot) const;
    // Imports: the modules in order, and every function in the order the walk found it. A
    // module's functions are FImpFns[First .. First + Count) when FImpOrder is empty, else
    // FImpFns[FImpOrder[First + k]] (a module named by several descriptors).
    struct TImportModuleRef {
        TTextRef Name;
        std::uint32_t First = 0;
        std::uint32_t Count = 0;
        bool Delayed = false;
    };
    struct TImportFunctionRef {
        TTextRef Name;  // not present: the function is named by its ordinal
        std::uint32_t Address = 0;
        std::uint16_t Ordinal = 0;
        bool Delayed = false;
    };
    std::deque<TImportModuleRef> FIT;
    std::deque<TImportFunctionRef> FImpFns;
    std::vector<std::uint32_t> FImpOrder;
    const TImportFunctionRef& ImportFunctionRef(std::int32_t Module, std::int32_t Index) const;
    std::vector<TDebugRecord> FDT;
    // Exception entries are read from the file on access: FXCount entries from file offset
    // FXPos. FXD holds them only once the file is released.
    std::uint64_t FXPos = 0, FXCount = 0;
    TExceptionData FXD;
    std::vector<TCertRecord> FCD;
    struct TClassRef {
        std::uint32_t Address = 0;
        TTextRef Name;
    };
    std::deque<TClassRef> FCL;
    TMetadataStreams FMDS;
    TMetadataTables FMDT;
    // Required packages, contained units, form names.
    std::deque<TTextRef> FRP, FCU, FDFM;
    std::string ListText(const std::deque<TTextRef>& list, std::int32_t i) const {
        return FText.Str(list[static_cast<std::size_t>(i)], View());
    }
    NameValueList FDOS, FHDR, FOPT, FCLR, FCLRMD, FLC, FTLS;
    std::vector<std::uint32_t> FFS;
    // The resource list: one fixed-size entry per leaf; its type name, name and language are
    // positions in FResText (consecutive leaves share them).
    struct TResourceEntry {
        std::uint32_t Typ = 0;
        std::uint32_t TypeName = 0, Name = 0, Lang = 0;
        std::uint32_t CodePage = 0;
        std::uint32_t Offset = 0;  // also the data's RawDataAddress: both translate its RVA
        std::uint32_t RawDataOffset = 0;
        std::uint32_t RawDataSize = 0;
        double Entropy = 0;
    };
    std::deque<TResourceEntry> FRes;
    std::vector<TTextRef> FResText;
    std::string_view ResourceText(std::uint32_t i) const { return FText.Raw(FResText[i], {}); }
    TWarnings FWarnings;
    std::string FFilename;
    std::string FDesc;
    std::int32_t FFlags = 0;
    std::int64_t FSize = 0;
    std::int64_t FMSize = 0;
    std::int64_t FHeadersAddress = -1;
    std::uint32_t FHeadersSize = 0;
    bool FIs64 = false;
    std::uint16_t FSig = 0;
    bool FIPI = false;
    // Embedded strings, each a run packed in 64 bits (reader/Strings.cpp); the full lists are
    // built from them on demand.
    std::deque<std::uint64_t> FStrRuns, FUniRuns;
    mutable TStringList FStrings, FUniStrings;
    mutable bool FStringsBuilt = false, FUniStringsBuilt = false;
    // The texts of runs moved out of the file by ReleaseFile, reserved at their exact size.
    std::string FStrArena;
    bool FValid = false;
    std::unique_ptr<TVersionInformation> FVI;
    bool FRHO = false;
    mutable double FEntropy = 0;
    mutable bool FEntropyDone = false;
    void DropFile();
    std::uint32_t FGDAL = 0;
    std::string FEPSection;
    std::int32_t FEPSectionIndex = -1;
    std::uint32_t FFileOffset = 0;
    std::string FCompiler;
    // The Rich entries: Count of them below the "Rich" marker at file offset At, each two
    // words XORed with Key. Detached holds them once the file is released.
    struct TRichEntries {
        std::uint64_t At = 0, Count = 0;
        std::uint32_t Key = 0;
        TRichTable Detached;
    } FRich;
    std::string FPacker, FProtector;
    std::int64_t FOverlayStart = -1;
    std::string FInstaller;
    bool FRS = false;
    std::string FTypeName;
    std::int64_t FCLRHeader = -1;
    bool FSigned = false;
    std::string FLinkerVersion;
    std::int64_t FFormSize = 0, FResSize = 0;
    std::string FDescription, FOverlayDataType;
    TIdentificationEvidenceList FIdentEvidence;
    std::int64_t FExportDir = -1;
    bool FExportDirPresent = false;
    std::int32_t FDebugExtDLLChars = 0;
    bool FSC = true, FSPI = true, FSTLS = true, FSLC = true, FSF = true, FSR = true, FSE = true,
         FSD = true, FSX = true, FSI = true, FSCLR = true, FSCERT = true;
    bool FSOCP = false;
    std::string FOS;
    std::int64_t FNtHeaders = -1;  // ImageNTHeaders (also OS2Header and VxdHeader)
    // The section table as read when the file was analysed (NumberOfSections entries, bytes
    // past the view as zero); the translations walk it on every call, except RvaToOffset.
    std::vector<IMAGE_SECTION_HEADER> FSecHdr;
    // FileRangeEntropy's work so far and its block-wise prefix histograms, built when needed.
    mutable std::uint64_t FEntropyHashed = 0;
    mutable std::vector<std::uint64_t> FEntropyPrefix;
    mutable std::map<std::pair<std::uint64_t, std::uint64_t>, double> FEntropyMemo;
    // RvaToOffset's answer by RVA range, built with FSecHdr: each entry is the first RVA of a
    // range and the position in FSecHdr of the section that translates it (-1: none). Sorted by
    // RVA; a range runs up to the next entry's start, the last to the end of the address space.
    std::vector<std::pair<std::uint32_t, std::int32_t>> FRvaIndex;
};

}  // namespace vestrel
