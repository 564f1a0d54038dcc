// What the load pipeline keeps: the compact records of the long lists and the results of one
// file, reset at each open. The decoders fill them; the reader's accessors read them. This is
// the reader's own storage, not part of its public face (Orvane_PE.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Orvane_PE.h"
#include "core/TextStore.h"
#include "reader/DirectoryRecords.h"

namespace vestrel {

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
struct TClassRef {
    std::uint32_t Address = 0;
    TTextRef Name;
};
// One fixed-size entry per resource leaf; its type name, name and language are positions in
// TReaderResults::ResourceTexts (consecutive leaves share them).
struct TResourceEntry {
    std::uint32_t Typ = 0;
    std::uint32_t TypeName = 0, Name = 0, Lang = 0;
    std::uint32_t CodePage = 0;
    std::uint32_t Offset = 0;  // also the data's RawDataAddress: both translate its RVA
    std::uint32_t RawDataOffset = 0;
    std::uint32_t RawDataSize = 0;
    double Entropy = 0;
};

// The export list, one slot per export address table entry: Count slot RVAs at file offset
// Functions (Address holds them once the file is released), and the names and forwarder
// strings read for the slots that have them, sorted by slot.
struct TExportNames {
    std::uint32_t Slot = 0;
    TTextRef Name, Forwarder;
};
struct TExportSlots {
    std::uint64_t Functions = 0, Count = 0;
    std::vector<std::uint32_t> Address;
    std::vector<TExportNames> Named;
    std::uint32_t Base = 0;
    std::uint64_t DirStart = 0, DirEnd = 0;  // slot RVAs strictly inside are forwarders
};
// Imports: the modules in order, and every function in the order the walk found it. A module's
// functions are ImportFunctions[First .. First + Count) when ImportOrder is empty, else
// ImportFunctions[ImportOrder[First + k]] (a module named by several descriptors).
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
// The Rich entries: Count of them below the "Rich" marker at file offset At, each two words
// XORed with Key. Detached holds them once the file is released.
struct TRichEntries {
    std::uint64_t At = 0, Count = 0;
    std::uint32_t Key = 0;
    TRichTable Detached;
};

// Everything the load pipeline found in one file: one value, reset at each open. The decoders
// fill it; the reader's accessors read it.
struct TReaderResults {
    // Texts of the compact lists: references into the file, or converted texts in one arena.
    TTextStore Text;
    bool Valid = false;
    std::int64_t Size = 0;
    std::int64_t MappedSize = 0;
    std::string TypeName;
    std::string LinkerVersion;
    std::string OperatingSystem;
    std::string EPSection;
    std::int32_t EPSectionIndex = -1;
    std::uint32_t FileOffset = 0;
    std::int64_t OverlayStart = -1;
    std::string Compiler, Packer, Protector, Installer;
    std::string Description, OverlayDataType;
    TIdentificationEvidenceList IdentEvidence;
    TExternalSignatures ExternalSignatures;
    TYaraMatches YaraMatches;
    bool Signed = false;
    std::uint32_t GDAL = 0;
    bool IsPackageInfo = false;
    std::string PackageDescription;
    std::int32_t PackageFlags = 0;
    std::int64_t FormSize = 0, ResourceSize = 0;
    std::int32_t DebugExtDLLChars = 0;
    std::int64_t CLRHeader = -1;  // file offset of the CLR header, -1 when none
    // Whole-file entropy, computed on first use.
    mutable double Entropy = 0;
    mutable bool EntropyDone = false;
    // Whole-file hashes, made by the same pass; HashesDone: the THashSet bits it has made.
    mutable TFileHashes Hashes;
    mutable std::uint32_t HashesDone = 0;

    NameValueList DOSRows, FileRows, OptionalRows, CLRRows, MetadataRows, LoadConfigRows, TLSRows;
    // Read with the headers, whatever the scan options: the security summary needs them.
    TLoadConfigRecord LoadConfigRecord;
    TTLSRecord TLSRecord;
    TRichEntries Rich;
    std::string RichHash;  // MD5 of the decoded Rich data (reader/Headers.cpp), "" when none

    TExportSlots Exports;
    std::int64_t ExportDir = -1;  // file offset of the export directory header, -1 when none
    bool ExportDirPresent = false;
    std::deque<TImportModuleRef> ImportModules;
    std::deque<TImportFunctionRef> ImportFunctions;
    std::vector<std::uint32_t> ImportOrder;
    std::string ImpHash;  // identify/ImpHash.h; "" without imported functions

    std::vector<TDebugRecord> Debug;
    // Exception entries are read from the file on access: ExceptionCount entries from file
    // offset ExceptionPos. ExceptionCopy holds them only once the file is released.
    std::uint64_t ExceptionPos = 0, ExceptionCount = 0;
    TExceptionData ExceptionCopy;
    std::vector<TCertRecord> Certificates;
    std::deque<TClassRef> Classes;
    TMetadataStreams MetadataStreams;
    TMetadataTables MetadataTables;
    // Required packages, contained units, form names.
    std::deque<TTextRef> Packages, Units, Forms;
    std::deque<TResourceEntry> Resources;
    std::vector<TTextRef> ResourceTexts;
    // Embedded strings, each a run packed in 64 bits (reader/Strings.cpp); the full lists are
    // built from them on demand.
    std::deque<std::uint64_t> StringRuns, UnicodeRuns;
    // The texts of runs moved out of the file by ReleaseFile, reserved at their exact size.
    std::string StringArena;
    mutable TStringList StringsCache, UnicodeStringsCache;
    mutable bool StringsBuilt = false, UnicodeStringsBuilt = false;

    TWarnings Warnings;

    std::string_view ResourceText(std::uint32_t i) const { return Text.Raw(ResourceTexts[i], {}); }
};

// FileRangeEntropy's work so far, its block-wise prefix histograms (built when needed) and
// the ranges it has answered.
struct TEntropyState {
    std::uint64_t Hashed = 0;
    std::vector<std::uint64_t> Prefix;
    struct TRangeHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& r) const {
            return std::hash<std::uint64_t>{}(r.first * 0x9E3779B97F4A7C15ull ^ r.second);
        }
    };
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, double, TRangeHash> Memo;
};

}  // namespace vestrel
