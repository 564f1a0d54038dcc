// The reader: opens one file, holds its bytes, runs the load pipeline and keeps every result.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Orvane_VersionInfo.h"
#include "Orvane_Windows.h"
#include "core/ByteView.h"
#include "core/NameValueList.h"
#include "core/Text.h"
#include "core/TextStore.h"
#include "identify/Signatures.h"
#include "reader/DirectoryRecords.h"
#include "reader/ReadContext.h"

namespace vestrel {

class FileData;
struct TReaderResults;
struct TEntropyState;
class TBackgroundScan;
struct TChecksumCheck;
struct TImportFunctionRef;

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
    std::uint64_t ThunkOffset = 0;  // file offset of its entry in the name (lookup) table
};
using TImportFunctions = std::vector<TImportFunction>;

struct TImportItem {
    std::string Name;
    bool Delayed = false;
    TImportFunctions Functions;
    std::uint64_t DescriptorOffset = 0;  // file offset of the first descriptor naming it
    std::uint32_t DescriptorSize = 0;    // 20 (import) or 32 (delay import) bytes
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
    std::uint64_t FileOffset = 0;  // where the entry's header lies in the file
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

// A match of a row of a signature database the user gave (PEiD format), beside the built-in
// tables, which it never changes.
struct TExternalSignature {
    std::string Name;          // the row's [Name]
    std::string Database;      // the database file, as it was named
    std::int64_t Offset = -1;  // file offset of the match
    std::string Where;         // "EntryPoint", "SectionStart" or "File"
    std::int32_t Line = 0;     // line of the row's [Name] in the database
};
using TExternalSignatures = std::vector<TExternalSignature>;

// A YARA rule that matched the file, with its tags, meta data and the matches of its strings.
struct TYaraString {
    std::string Identifier;  // "$a"
    std::int64_t Offset = 0;  // file offset
    std::int64_t Length = 0;
};
struct TYaraMeta {
    std::string Name;
    std::variant<std::int64_t, bool, std::string> Value;
};
struct TYaraMatch {
    std::string Rule, Namespace;
    std::vector<std::string> Tags;
    std::vector<TYaraMeta> Meta;
    std::vector<TYaraString> Strings;
};
using TYaraMatches = std::vector<TYaraMatch>;

// Loaded once per run and shared read-only by every reader (identify/SignatureDatabase.h,
// rules/YaraRules.h).
class TSignatureDatabase;
class TYaraRules;
class TYaraScanner;

// ---- unit routines -------------------------------------------------------------------------

// Shannon entropy of `size` bytes in bits per byte (0 to 8; 0 for no bytes).
double ComputeEntropy(const std::uint8_t* data, std::uint64_t size);
// Printable runs of 5 to 1024 characters; at most 1,000,000 strings. Count in bytes / units.
void FindAnsiStrings(const std::uint8_t* data, std::int64_t count, TStringList& list);
void FindUnicodeStrings(const std::uint8_t* data, std::int64_t count, TStringList& list);
// Name of resource type Id ("CURSOR", ..., "AVI"), or its decimal text.
std::string ResourceTypeName(std::uint32_t Id);

// ---- what the reader keeps -----------------------------------------------------------------

// Hashes analysts key and cluster files with, one bit each in the order reports list them.
// The whole-file ones (MD5, SHA1, SHA256, SSDeep, TLSH) are fed by the reader's one pass over
// every byte; the others are taken from decoded structures (identify/Hashes.h).
enum THashSet : std::uint32_t {
    hsMD5 = 1u << 0,
    hsSHA1 = 1u << 1,
    hsSHA256 = 1u << 2,
    hsAuthentihash = 1u << 3,
    hsImpHash = 1u << 4,
    hsRichHash = 1u << 5,
    hsSSDeep = 1u << 6,
    hsTLSH = 1u << 7,
    hsWholeFile = hsMD5 | hsSHA1 | hsSHA256 | hsSSDeep | hsTLSH,
    hsAll = (1u << 8) - 1,
};
// The whole-file hashes: MD5, SHA1 and SHA256 in lower-case hex, SSDeep and TLSH as their
// libraries write them; "" when not computed, and TLSH also when the file is too small or too
// uniform for a digest.
struct TFileHashes {
    std::string MD5, SHA1, SHA256, SSDeep, TLSH;
};

// The options of the load pipeline, read by the next open.
struct TReaderOptions {
    bool ReadHeadersOnly = false;
    bool FindStrings = false;
    bool ScanClasses = true;
    bool ScanPackageInfo = true;
    bool ScanTLS = true;
    bool ScanLoadConfigList = true;
    bool ScanForms = true;
    bool ScanResources = true;
    bool ScanExports = true;
    bool ScanDebug = true;
    bool ScanExceptions = true;
    bool ScanImports = true;
    bool ScanCLR = true;
    bool ScanCertificates = true;
    bool ScanOnlyCertPresence = false;
    // The whole-file hashes (THashSet bits) the one pass over every byte also computes.
    std::uint32_t FileHashes = 0;
    // On a file of OverlapScanFrom bytes and more that pass runs on a second thread while the
    // load pipeline reads the file. Off where several readers already share the cores.
    bool OverlapScan = true;
    std::uint64_t OverlapScanFrom = std::uint64_t{64} << 20;
    // Rules beside the built-in identification, none when null.
    std::shared_ptr<const TSignatureDatabase> SignatureDatabase;
    std::shared_ptr<const TYaraRules> YaraRules;
};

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
    bool ReadHeadersOnly() const { return FOptions.ReadHeadersOnly; }
    void SetReadHeadersOnly(bool v) { FOptions.ReadHeadersOnly = v; }
    bool FindStrings() const { return FOptions.FindStrings; }
    void SetFindStrings(bool v) { FOptions.FindStrings = v; }
    bool ScanClasses() const { return FOptions.ScanClasses; }
    void SetScanClasses(bool v) { FOptions.ScanClasses = v; }
    bool ScanPackageInfo() const { return FOptions.ScanPackageInfo; }
    void SetScanPackageInfo(bool v) { FOptions.ScanPackageInfo = v; }
    bool ScanTLS() const { return FOptions.ScanTLS; }
    void SetScanTLS(bool v) { FOptions.ScanTLS = v; }
    bool ScanLoadConfigList() const { return FOptions.ScanLoadConfigList; }
    void SetScanLoadConfigList(bool v) { FOptions.ScanLoadConfigList = v; }
    bool ScanForms() const { return FOptions.ScanForms; }
    void SetScanForms(bool v) { FOptions.ScanForms = v; }
    bool ScanResources() const { return FOptions.ScanResources; }
    void SetScanResources(bool v) { FOptions.ScanResources = v; }
    bool ScanExports() const { return FOptions.ScanExports; }
    void SetScanExports(bool v) { FOptions.ScanExports = v; }
    bool ScanDebug() const { return FOptions.ScanDebug; }
    void SetScanDebug(bool v) { FOptions.ScanDebug = v; }
    bool ScanExceptions() const { return FOptions.ScanExceptions; }
    void SetScanExceptions(bool v) { FOptions.ScanExceptions = v; }
    bool ScanImports() const { return FOptions.ScanImports; }
    void SetScanImports(bool v) { FOptions.ScanImports = v; }
    bool ScanCLR() const { return FOptions.ScanCLR; }
    void SetScanCLR(bool v) { FOptions.ScanCLR = v; }
    bool ScanCertificates() const { return FOptions.ScanCertificates; }
    void SetScanCertificates(bool v) { FOptions.ScanCertificates = v; }
    bool ScanOnlyCertPresence() const { return FOptions.ScanOnlyCertPresence; }
    void SetScanOnlyCertPresence(bool v) { FOptions.ScanOnlyCertPresence = v; }
    std::uint32_t FileHashes() const { return FOptions.FileHashes; }
    void SetFileHashes(std::uint32_t v) { FOptions.FileHashes = v; }
    bool OverlapScan() const { return FOptions.OverlapScan; }
    void SetOverlapScan(bool v) { FOptions.OverlapScan = v; }
    void SetOverlapScanFrom(std::uint64_t v) { FOptions.OverlapScanFrom = v; }
    // User signature rows, matched at the entry point, at section starts or anywhere in a PE
    // image; their load warnings go to every file's warnings.
    const std::shared_ptr<const TSignatureDatabase>& SignatureDatabase() const { return FOptions.SignatureDatabase; }
    void SetSignatureDatabase(std::shared_ptr<const TSignatureDatabase> v) { FOptions.SignatureDatabase = std::move(v); }
    // Compiled YARA rules, run over the bytes of every file opened (not with ReadHeadersOnly).
    const std::shared_ptr<const TYaraRules>& YaraRules() const { return FOptions.YaraRules; }
    void SetYaraRules(std::shared_ptr<const TYaraRules> v) { FOptions.YaraRules = std::move(v); }

    // Scalar results.
    bool Valid() const;
    bool Is64bit() const { return FCtx.Is64; }
    std::uint16_t Signature() const { return FCtx.Signature; }
    // A PE image whose NT headers were found: its file and optional headers, sections and data
    // directories can be shown (bytes past the end of the file read as zero). NE, LE and DOS
    // files have none of these.
    bool HasPEHeaders() const { return FCtx.HasPEHeaders(); }
    // Stricter: the whole 32-bit "PE\0\0" signature and the head of the NT headers lie in the
    // file, so the decoders ran over it.
    bool IsPEImage() const { return FCtx.IsPEImage(); }
    const std::string& TypeName() const;
    std::int64_t Size() const;
    std::int64_t MappedSize() const;
    // Whole-file entropy, computed on first use (one sequential pass over the file).
    double Entropy() const;
    // The whole-file hashes of ASet (THashSet bits; other bits are ignored). Those the option
    // FileHashes asked for come from the pass that gives the entropy; any other is computed
    // here by a pass of its own. "" for each when nothing is open, for an empty file, after
    // ReleaseFile (for those not made before), or when the view does not hold the whole file.
    const TFileHashes& WholeFileHashes(std::uint32_t ASet) const;
    const std::string& EPSection() const;
    std::int32_t EPSectionIndex() const;
    std::uint32_t FileOffset() const;
    std::int64_t OverlayStart() const;
    const std::string& LinkerVersion() const;
    const std::string& OperatingSystem() const;
    const std::string& Compiler() const;
    const std::string& Packer() const;
    const std::string& Protector() const;
    const std::string& Installer() const;
    const std::string& OverlayDataType() const;
    const std::string& Description() const;
    // How identification decided each name it set or withdrew, in the order it decided.
    const TIdentificationEvidenceList& IdentificationEvidence() const;
    // Matches of the user's signature databases, in offset order (then database order).
    const TExternalSignatures& ExternalSignatures() const;
    // The YARA rules that matched, in the order of the rule set.
    const TYaraMatches& YaraMatches() const;
    bool Signed() const;
    std::uint32_t GDAL() const;
    bool IsPackageInfo() const;
    const std::string& PackageDescription() const;
    std::int32_t PackageFlags() const;
    const TVersionInformation* VersionInfo() const { return FVI.get(); }
    // The embedded strings, one at a time (kept compactly: runs of the file, or texts of the
    // arena once the file is released).
    std::int32_t StringCount() const;
    std::string Strings(std::int32_t i) const;
    std::int32_t UnicodeStringCount() const;
    std::string UnicodeStrings(std::int32_t i) const;
    // The whole lists, built on the first call and kept until the next open: up to 1,000,000
    // strings of up to 1024 characters each, a heap block per string longer than 15 bytes.
    // Prefer the indexed accessors above.
    const TStringList& Strings() const;
    const TStringList& UnicodeStrings() const;
    std::int64_t TotalFormSize() const;
    std::int64_t TotalResourceSize() const;
    bool ExportDirPresent() const;
    // File offset of the export directory header, −1 when none.
    std::int64_t ExportDirOffset() const;
    IMAGE_EXPORT_DIRECTORY ExportDir() const;
    std::int32_t DebugExtDLLChars() const;
    // File offset of the CLR header, −1 when none.
    std::int64_t CLRHeaderOffset() const;

    // Counts and indexed accessors (no index checks: 0 <= Index < Count).
    std::int32_t SectionCount() const;
    TSectionItem Sections(std::int32_t Index) const;
    std::int32_t DirectoryCount() const { return 16; }
    TDirectoryItem Directories(std::int32_t Index) const;
    std::int32_t ExportCount() const;
    TExportItem Exports(std::int32_t i) const;
    std::int32_t ImportCount() const;
    // A module with all its functions; ImportFunctions gives one function at a time.
    TImportItem Imports(std::int32_t i) const;
    std::int32_t ImportFunctionCount(std::int32_t Module) const;
    TImportFunction ImportFunctions(std::int32_t Module, std::int32_t Index) const;
    // A module's Name and Delayed without its functions.
    TImportItem ImportModule(std::int32_t Module) const;
    std::int32_t ResourceCount() const;
    TResourceItem Resources(std::int32_t i) const;
    // Debug entries, exception entries and certificates are built on each call from compact
    // records; a caller reading several fields of one entry takes one copy.
    std::int32_t DebugCount() const;
    TDebugItem DebugEntries(std::int32_t i) const;
    std::int32_t ExceptionCount() const;
    TExceptionItem ExceptionEntries(std::int32_t i) const;
    std::int32_t CertificateCount() const;
    TCertItem Certificates(std::int32_t i) const;
    std::int32_t MetadataStreamCount() const;
    const TMetadataStream& MetadataStreams(std::int32_t i) const;
    std::int32_t MetadataTableCount() const;
    const TMetadataTable& MetadataTables(std::int32_t i) const;
    std::int32_t ClassCount() const;
    TClassItem Classes(std::int32_t i) const;
    std::int32_t PackageCount() const;
    std::string Packages(std::int32_t i) const;
    std::int32_t UnitCount() const;
    std::string Units(std::int32_t i) const;
    std::int32_t FormCount() const;
    std::string Forms(std::int32_t i) const;
    // Fills ADest with the text of form Index (its old lines removed first when the form's
    // resource is found). Throws std::out_of_range for an Index not below FormCount and
    // EFormStreamError for a malformed component stream, with ADest then empty.
    void GetFormSource(std::uint32_t Index, TStringList& ADest) const;
    // The Rich entries are read from the file on access: entry 0 lies next to the "Rich" marker.
    std::int32_t RichHeaderCount() const;
    TRichRecord RichHeader(std::int32_t i) const;
    TRichTable RichHeader() const;  // the whole list
    // MD5 of the decoded Rich header (lower-case hex), "" when there is none or it does not
    // start at offset 0x80 (reader/Headers.cpp).
    const std::string& RichHash() const;
    // MD5 of the imported functions, as analysts' tools define it (identify/ImpHash.h); "" when
    // the import directory names no function or was not read.
    const std::string& ImpHash() const;
    // What the reader noticed while reading the file, in the order it noticed it.
    const TWarnings& Warnings() const;

    // Name=value lists. XName/XValue follow the lookup-by-name rule; the lists themselves give
    // each row's own value (RowValue) for display.
    std::int32_t DOSHeaderCount() const;
    std::string DOSHeaderName(std::int32_t i) const;
    std::string DOSHeaderValue(std::int32_t i) const;
    std::int32_t FileHeaderCount() const;
    std::string FileHeaderName(std::int32_t i) const;
    std::string FileHeaderValue(std::int32_t i) const;
    std::int32_t OptionaHeaderCount() const;
    std::string OptionalHeaderName(std::int32_t i) const;
    std::string OptionalHeaderValue(std::int32_t i) const;
    std::int32_t CLRHeaderCount() const;
    std::string CLRHeaderName(std::int32_t i) const;
    std::string CLRHeaderValue(std::int32_t i) const;
    std::int32_t MetadataHeaderCount() const;
    std::string MetadataHeaderName(std::int32_t i) const;
    std::string MetadataHeaderValue(std::int32_t i) const;
    std::int32_t LoadConfigCount() const;
    std::string LoadConfigName(std::int32_t i) const;
    std::string LoadConfigValue(std::int32_t i) const;
    std::int32_t TLSCount() const;
    std::string TLSName(std::int32_t i) const;
    std::string TLSValue(std::int32_t i) const;
    // The load configuration and TLS structures as the file holds them.
    const TLoadConfigRecord& LoadConfigRecord() const;
    const TTLSRecord& TLSRecord() const;
    const NameValueList& DOSHeader() const;
    const NameValueList& FileHeader() const;
    const NameValueList& OptionalHeader() const;
    const NameValueList& CLRHeader() const;
    const NameValueList& MetadataHeader() const;
    const NameValueList& LoadConfig() const;
    const NameValueList& TLS() const;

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
    std::int64_t ImageNTHeaders() const { return FCtx.NtHeaders; }
    std::int64_t OptionalHeaderOffset() const { return FCtx.NtHeaders < 0 ? -1 : FCtx.NtHeaders + 24; }
    std::int64_t HeadersAddress() const { return FCtx.HeadersAddress; }
    std::uint32_t HeadersSize() const { return FCtx.HeadersSize; }
    // The DOS, file and optional headers as copied at open.
    const TImageHeaders& ImageHeaders() const { return FCtx.Headers; }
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
    // Empties every result, for the next open.
    void ResetResults();
    // The compact lists of names, classes, imports and embedded strings (reader/TextLists.cpp).
    void DetachTextLists();
    void DetachStringRuns();
    // Moves the texts the compact lists refer to in the file into the text store's arena, and
    // copies what is read from the file on access (before the file's bytes go away while the
    // results stay).
    void DetachTexts();
    void Analyze();
    void AnalyzeImage();
    // The user's rules (signature databases, YARA) after the built-in pipeline.
    void RunUserRules();
    const TImportFunctionRef& ImportFunctionRef(std::int32_t Module, std::int32_t Index) const;
    std::string ListText(const std::deque<TTextRef>& list, std::int32_t i) const;
    std::string_view ResourceText(std::uint32_t i) const;

    // The load pipeline: a table of steps, each run under a guard that records why it stopped.
    // The decoders it runs are free functions over the read context (reader/Decoders.h).
    struct TLoadStep;
    static const TLoadStep kLoadSteps[];
    void RunStep(const TLoadStep& step);
    // The one pass over every byte: entropy, its prefix table unless made, and the whole-file
    // hashes of ASet not yet computed.
    void ScanFile(std::uint32_t ASet) const;
    // Starts the pass at open: on a second thread for a large file, else at once. With a
    // checksum to check, its outputs count as made at open (TakeScan before open returns);
    // else as made on first use, as with ScanFile.
    void StartScan(const TChecksumCheck* checksum);
    // Waits for the pass of FScan, if any, and stores what it made.
    void TakeScan() const;
    void AddWarning(std::string Source, std::int64_t Offset, std::string Text);

    std::unique_ptr<FileData> FMFB;
    std::string FFilename;
    std::unique_ptr<TVersionInformation> FVI;
    void DropFile();
    // Where the file's headers stand, its section table and the address translations; the
    // decoders read the file through it.
    TReadContext FCtx;
    // What the pipeline found; reset at each open.
    std::unique_ptr<TReaderResults> FResults;
    TReaderOptions FOptions;
    // This reader's YARA scanner, made on first use for the rules in FOptions.
    std::shared_ptr<TYaraScanner> FYaraScanner;
    // FileRangeEntropy's work so far, its block-wise prefix histograms and the ranges it has
    // answered; dropped with the file.
    std::unique_ptr<TEntropyState> FEntropy;
    // The pass running beside the load pipeline, until TakeScan; FScanChecksum: the checksum
    // it checks (its outputs then count as made at open). Both go before the file does.
    mutable std::unique_ptr<TBackgroundScan> FScan;
    mutable std::unique_ptr<TChecksumCheck> FScanChecksum;
};

}  // namespace vestrel
