// The reader's accessors over its results.
#include "Orvane_PE.h"
#include "reader/Results.h"

namespace vestrel {

// Hands out what the reader has stored in FResults, without parsing anything itself. Single values
// and counts are returned by value, while long texts, records and whole lists mostly come back as
// references into FResults and so live no longer than it does. Class, package, unit and form names
// are held as text references and turned into strings on request, using the file's view. Item
// accessors do not test their index, so a caller asks for the matching count first and stays below
// it.
bool TPEReader::Valid() const { return FResults->Valid; }

const std::string& TPEReader::TypeName() const { return FResults->TypeName; }

std::int64_t TPEReader::Size() const { return FResults->Size; }

std::int64_t TPEReader::MappedSize() const { return FResults->MappedSize; }

const std::string& TPEReader::EPSection() const { return FResults->EPSection; }

// Negative when no section holds the entry point, which is how TSignatureDatabase::Match reads it.
// Test this before using FileOffset.
std::int32_t TPEReader::EPSectionIndex() const { return FResults->EPSectionIndex; }

// A plain number with no value set aside for "none"; Match uses it as the entry point's place in
// the file only when EPSectionIndex is 0 or more.
std::uint32_t TPEReader::FileOffset() const { return FResults->FileOffset; }

std::int64_t TPEReader::OverlayStart() const { return FResults->OverlayStart; }

const std::string& TPEReader::LinkerVersion() const { return FResults->LinkerVersion; }

const std::string& TPEReader::OperatingSystem() const { return FResults->OperatingSystem; }

const std::string& TPEReader::Compiler() const { return FResults->Compiler; }

const std::string& TPEReader::Packer() const { return FResults->Packer; }

const std::string& TPEReader::Protector() const { return FResults->Protector; }

const std::string& TPEReader::Installer() const { return FResults->Installer; }

const std::string& TPEReader::OverlayDataType() const { return FResults->OverlayDataType; }

const std::string& TPEReader::Description() const { return FResults->Description; }

// A reference to the stored list, not a copy: a caller that needs the evidence beyond the life of
// the results must copy it.
const TIdentificationEvidenceList& TPEReader::IdentificationEvidence() const {
    return FResults->IdentEvidence;
}

// The same list type that TSignatureDatabase::Match returns; this call runs no search, it only
// gives the stored matches.
const TExternalSignatures& TPEReader::ExternalSignatures() const { return FResults->ExternalSignatures; }

const TYaraMatches& TPEReader::YaraMatches() const { return FResults->YaraMatches; }

bool TPEReader::Signed() const { return FResults->Signed; }

std::uint32_t TPEReader::GDAL() const { return FResults->GDAL; }

bool TPEReader::IsPackageInfo() const { return FResults->IsPackageInfo; }

const std::string& TPEReader::PackageDescription() const { return FResults->PackageDescription; }

std::int32_t TPEReader::PackageFlags() const { return FResults->PackageFlags; }

// Counts the stored runs, so no string is built to answer it. The size is narrowed to 32 bits, as
// in the other counts here.
std::int32_t TPEReader::StringCount() const {
    return static_cast<std::int32_t>(FResults->StringRuns.size());
}

std::int32_t TPEReader::UnicodeStringCount() const {
    return static_cast<std::int32_t>(FResults->UnicodeRuns.size());
}

std::int64_t TPEReader::TotalFormSize() const { return FResults->FormSize; }

std::int64_t TPEReader::TotalResourceSize() const { return FResults->ResourceSize; }

bool TPEReader::ExportDirPresent() const { return FResults->ExportDirPresent; }
const std::string& TPEReader::RichHash() const { return FResults->RichHash; }
const std::string& TPEReader::ImpHash() const { return FResults->ImpHash; }

std::int64_t TPEReader::ExportDirOffset() const { return FResults->ExportDir; }

std::int32_t TPEReader::DebugExtDLLChars() const { return FResults->DebugExtDLLChars; }

std::int64_t TPEReader::CLRHeaderOffset() const { return FResults->CLRHeader; }

// Exports carries its own Count, unlike the lists whose size is taken, so this is only as right as
// the code that fills that field.
std::int32_t TPEReader::ExportCount() const {
    return static_cast<std::int32_t>(FResults->Exports.Count);
}

// Counts modules, not functions; the functions are counted per module by ImportFunctionCount.
std::int32_t TPEReader::ImportCount() const {
    return static_cast<std::int32_t>(FResults->ImportModules.size());
}

// Module must lie in 0 to ImportCount() - 1. It is not tested here, and the cast turns -1 into the
// largest std::size_t value.
std::int32_t TPEReader::ImportFunctionCount(std::int32_t Module) const {
    return static_cast<std::int32_t>(
        FResults->ImportModules[static_cast<std::size_t>(Module)].Count);
}

std::int32_t TPEReader::ResourceCount() const {
    return static_cast<std::int32_t>(FResults->Resources.size());
}

std::int32_t TPEReader::DebugCount() const {
    return static_cast<std::int32_t>(FResults->Debug.size());
}

// Comes from a stored number rather than from the size of a list.
std::int32_t TPEReader::ExceptionCount() const {
    return static_cast<std::int32_t>(FResults->ExceptionCount);
}

std::int32_t TPEReader::CertificateCount() const {
    return static_cast<std::int32_t>(FResults->Certificates.size());
}

std::int32_t TPEReader::MetadataStreamCount() const {
    return static_cast<std::int32_t>(FResults->MetadataStreams.size());
}

// The index must be below MetadataStreamCount(). The reference points at the stored stream, so
// changes to that list can invalidate it.
const TMetadataStream& TPEReader::MetadataStreams(std::int32_t i) const {
    return FResults->MetadataStreams[static_cast<std::size_t>(i)];
}

std::int32_t TPEReader::MetadataTableCount() const {
    return static_cast<std::int32_t>(FResults->MetadataTables.size());
}

const TMetadataTable& TPEReader::MetadataTables(std::int32_t i) const {
    return FResults->MetadataTables[static_cast<std::size_t>(i)];
}

std::int32_t TPEReader::ClassCount() const {
    return static_cast<std::int32_t>(FResults->Classes.size());
}

// Built anew on each call: the address is copied and the name is made from its text reference. The
// item is therefore returned by value, and a loop that needs it twice does better to keep it.
TClassItem TPEReader::Classes(std::int32_t i) const {
    const TClassRef& c = FResults->Classes[static_cast<std::size_t>(i)];
    return {c.Address, FResults->Text.Str(c.Name, View())};
}

std::int32_t TPEReader::PackageCount() const {
    return static_cast<std::int32_t>(FResults->Packages.size());
}

// Packages, units and forms share ListText and differ only in the list they pass, so a change
// there affects all three.
std::string TPEReader::Packages(std::int32_t i) const { return ListText(FResults->Packages, i); }

std::int32_t TPEReader::UnitCount() const {
    return static_cast<std::int32_t>(FResults->Units.size());
}

std::string TPEReader::Units(std::int32_t i) const { return ListText(FResults->Units, i); }

std::int32_t TPEReader::FormCount() const {
    return static_cast<std::int32_t>(FResults->Forms.size());
}

std::string TPEReader::Forms(std::int32_t i) const { return ListText(FResults->Forms, i); }

// Reads the Count field kept with the Rich data, not a container size.
std::int32_t TPEReader::RichHeaderCount() const {
    return static_cast<std::int32_t>(FResults->Rich.Count);
}

const TWarnings& TPEReader::Warnings() const { return FResults->Warnings; }

// The count, name and value accessors of a header all read one row list, so the same i gives a
// name and its value. Valid indices run from 0 to the count less one. The header groups below
// follow this pattern.
std::int32_t TPEReader::DOSHeaderCount() const { return FResults->DOSRows.Count(); }

std::string TPEReader::DOSHeaderName(std::int32_t i) const { return FResults->DOSRows.Name(i); }

std::string TPEReader::DOSHeaderValue(std::int32_t i) const { return FResults->DOSRows.Value(i); }

std::int32_t TPEReader::FileHeaderCount() const { return FResults->FileRows.Count(); }

std::string TPEReader::FileHeaderName(std::int32_t i) const { return FResults->FileRows.Name(i); }

std::string TPEReader::FileHeaderValue(std::int32_t i) const { return FResults->FileRows.Value(i); }

// Counts the rows that OptionalHeaderName and OptionalHeaderValue index; callers must use the name
// as spelled here.
std::int32_t TPEReader::OptionaHeaderCount() const { return FResults->OptionalRows.Count(); }

std::string TPEReader::OptionalHeaderName(std::int32_t i) const {
    return FResults->OptionalRows.Name(i);
}

std::string TPEReader::OptionalHeaderValue(std::int32_t i) const {
    return FResults->OptionalRows.Value(i);
}

std::int32_t TPEReader::CLRHeaderCount() const { return FResults->CLRRows.Count(); }

std::string TPEReader::CLRHeaderName(std::int32_t i) const { return FResults->CLRRows.Name(i); }

std::string TPEReader::CLRHeaderValue(std::int32_t i) const { return FResults->CLRRows.Value(i); }

std::int32_t TPEReader::MetadataHeaderCount() const { return FResults->MetadataRows.Count(); }

std::string TPEReader::MetadataHeaderName(std::int32_t i) const {
    return FResults->MetadataRows.Name(i);
}

std::string TPEReader::MetadataHeaderValue(std::int32_t i) const {
    return FResults->MetadataRows.Value(i);
}

std::int32_t TPEReader::LoadConfigCount() const { return FResults->LoadConfigRows.Count(); }

std::string TPEReader::LoadConfigName(std::int32_t i) const {
    return FResults->LoadConfigRows.Name(i);
}

std::string TPEReader::LoadConfigValue(std::int32_t i) const {
    return FResults->LoadConfigRows.Value(i);
}

std::int32_t TPEReader::TLSCount() const { return FResults->TLSRows.Count(); }

std::string TPEReader::TLSName(std::int32_t i) const { return FResults->TLSRows.Name(i); }

std::string TPEReader::TLSValue(std::int32_t i) const { return FResults->TLSRows.Value(i); }

// The record is a separate field from LoadConfigRows, which serve the name and value accessors, so
// a change to one does not reach the other.
const TLoadConfigRecord& TPEReader::LoadConfigRecord() const { return FResults->LoadConfigRecord; }

const TTLSRecord& TPEReader::TLSRecord() const { return FResults->TLSRecord; }

// Gives the whole list behind DOSHeaderCount, DOSHeaderName and DOSHeaderValue, for callers that
// walk all rows. This and the list accessors below return references to the stored rows.
const NameValueList& TPEReader::DOSHeader() const { return FResults->DOSRows; }

const NameValueList& TPEReader::FileHeader() const { return FResults->FileRows; }

const NameValueList& TPEReader::OptionalHeader() const { return FResults->OptionalRows; }

const NameValueList& TPEReader::CLRHeader() const { return FResults->CLRRows; }

const NameValueList& TPEReader::MetadataHeader() const { return FResults->MetadataRows; }

const NameValueList& TPEReader::LoadConfig() const { return FResults->LoadConfigRows; }

const NameValueList& TPEReader::TLS() const { return FResults->TLSRows; }

// A TTextRef is not a text by itself: it is resolved through FResults->Text together with the
// file's view, so both must still belong to the same file. The index is cast without a test, so i
// must lie within the list.
std::string TPEReader::ListText(const std::deque<TTextRef>& list, std::int32_t i) const {
    return FResults->Text.Str(list[static_cast<std::size_t>(i)], View());
}

// Returns a view that owns no characters; a caller that keeps the text must copy it while its
// storage still exists.
std::string_view TPEReader::ResourceText(std::uint32_t i) const {
    return FResults->ResourceText(i);
}

}  // namespace vestrel
