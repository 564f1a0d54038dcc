// The decoders of the load pipeline. Each reads the file through the read context and fills its
// part of the results; each may throw (EDecodeError and the like), and the pipeline's guard then
// records why it stopped while what it stored stays. One file each, as listed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Orvane_PE.h"
#include "reader/Results.h"

namespace vestrel {

// Entropy of the file bytes [offset, offset + size), cut to the view (TPEReader::FileRangeEntropy).
using TRangeEntropy = std::function<double(std::uint64_t, std::uint64_t)>;

// reader/Headers.cpp: the DOS, PE, NE and LE header rows, the type name, the entry point's
// section, the overlay start, the linker version, the operating system and the Rich entries.
void ReadHeaders(const TReadContext& ctx, TReaderResults& r);
// The Rich entry k, from the file (file) or from the copy kept once it was released.
TRichRecord RichEntry(const TRichEntries& rich, ByteView file, std::uint64_t k);
// reader/Strings.cpp: the embedded strings, as runs of the file.
void ReadStrings(const TReadContext& ctx, TReaderResults& r);
// identify/Identify.cpp: the architecture directory's text.
void ReadDescription(const TReadContext& ctx, TReaderResults& r);
// dotnet/Clr.cpp: the CLI header, the metadata root, its streams and tables.
void ReadCLR(const TReadContext& ctx, TReaderResults& r);
// directories/Exports.cpp: the export directory and its slots (their RVAs stay in the file).
void ReadExports(const TReadContext& ctx, TReaderResults& r);
// Slot's RVA, from the file (file) or from the copy kept once it was released.
std::uint32_t ExportAddress(const TExportSlots& exports, ByteView file, std::uint32_t slot);
// directories/Imports.cpp: the import and delay-import directories, one list of modules.
void ReadImports(const TReadContext& ctx, TReaderResults& r);
// directories/Resources.cpp: one entry per resource leaf, with the entropy of its data.
void ReadResources(const TReadContext& ctx, TReaderResults& r, const TRangeEntropy& entropy);
// delphi/Forms.cpp: the RCDATA resources that hold a component stream (reads the resources).
void ReadForms(const TReadContext& ctx, TReaderResults& r);
// directories/Debug.cpp
void ReadDebug(const TReadContext& ctx, TReaderResults& r);
// directories/Exceptions.cpp: where the function entries start and how many lie in the view.
void ReadExceptions(const TReadContext& ctx, TReaderResults& r);
// directories/LoadConfig.cpp, directories/Tls.cpp: the structures, read with the headers, and
// their name=value rows of either width, rendered from them.
TLoadConfigRecord ReadLoadConfigRecord(const TReadContext& ctx);
TTLSRecord ReadTLSRecord(const TReadContext& ctx);
void ReadLoadConfig(const TReadContext& ctx, TReaderResults& r);
void ReadTLS(const TReadContext& ctx, TReaderResults& r);
// directories/Certificates.cpp: Signed, and the entries unless onlyPresence.
void ReadCertificates(const TReadContext& ctx, TReaderResults& r, bool onlyPresence);
// delphi/PackageInfo.cpp: RCDATA items looked up in the resource list when the resources were
// scanned (scannedResources), else by a walk of the resource directory.
void ReadPackageDescription(const TReadContext& ctx, TReaderResults& r, bool scannedResources);
void ReadRequiredPackages(const TReadContext& ctx, TReaderResults& r, bool scannedResources);
void ReadContainedUnits(const TReadContext& ctx, TReaderResults& r, bool scannedResources);
// The edition marker into r.GDAL; kNoEdition when there is none or it cannot be read.
void ReadGDAL(const TReadContext& ctx, TReaderResults& r, bool scannedResources);
// delphi/Classes.cpp: class references of 32-bit packages.
void ReadClasses(const TReadContext& ctx, TReaderResults& r);

// reader/Sections.cpp: data directory Index with its file offset and the section that holds it.
TDirectoryItem DirectoryItem(const TReadContext& ctx, std::int32_t Index);
// reader/ShapeChecks.cpp: what the headers and the section table say about the file's shape,
// as warnings. With `wholeFile` (the file's bytes are to be read, not the headers only) and a
// stored checksum, it returns the check that the one pass over every byte is to make (see
// WholeFileScan.h); ReportChecksum then adds its warning where CheckShape would have, at
// `WarningAt` of the list, whatever was added after it meanwhile.
struct TChecksumCheck {
    std::uint64_t Field = 0;   // file offset of the CheckSum field
    std::uint32_t Stored = 0;  // the value it holds
    std::size_t WarningAt = 0;
};
std::optional<TChecksumCheck> CheckShape(const TReadContext& ctx, TReaderResults& r, bool wholeFile);
void ReportChecksum(TReaderResults& r, const TChecksumCheck& check, std::uint32_t computed);
// reader/HeaderChecks.cpp: why the file is not read as a PE image, or what of its headers is
// missing, as one warning under "Headers" (none for whole headers). Reads the view alone.
void CheckHeaders(const TReadContext& ctx, TReaderResults& r);

// Resource entries as items, and the lookups over them (directories/Resources.cpp).
TResourceItem ResourceItem(const TReaderResults& r, std::int32_t i);
std::int32_t ResourceIndexByName(const TReaderResults& r, std::string_view AName,
                                 std::string_view ATypename = {});

}  // namespace vestrel
