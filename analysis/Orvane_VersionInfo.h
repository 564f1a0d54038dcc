// The version resource of a file: its fixed information, translations and string tables, read
// straight from the image's version resource (type 16, name 1), and written back by rebuilding
// the block and the image's resource section.
//
// The reader owns one object per open file and hands it its view; an object made without a view
// reads the file itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/ByteView.h"

namespace vestrel {

struct TVersionNumber {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Release = 0;
    std::int32_t Build = 0;
    bool operator==(const TVersionNumber&) const = default;
};

// As one 32-bit value, Lang is the low half.
struct TTranslation {
    std::uint16_t Lang = 0;
    std::uint16_t CodePage = 0;
    bool operator==(const TTranslation&) const = default;
};

struct TVersionStringValue {
    std::string Name;
    std::string Value;
    bool operator==(const TVersionStringValue&) const = default;
};

struct TStringFileInfo {
    TTranslation Translation;
    std::vector<TVersionStringValue> Values;
    bool operator==(const TStringFileInfo&) const = default;
};
using TStringVersionInfo = std::vector<TStringFileInfo>;

// One version resource of the file (type 16), in resource-tree order.
struct TResItem {
    std::string Name;           // the name entry's text: name string or decimal id
    std::uint32_t Lang = 0;     // the language entry's text as a number (0 when not a number)
    std::uint32_t CodePage = 0;
    std::uint32_t RawDataSize = 0;
};
using TResList = std::vector<TResItem>;

enum class TFileFlags : std::uint8_t {
    ffDebug,
    ffInfoInferred,
    ffPatched,
    ffPreRelease,
    ffPrivateBuild,
    ffSpecialBuild
};

// A set of TFileFlags: bit i stands for the enumerator of value i.
class TVersionFileFlags {
public:
    TVersionFileFlags() = default;
    TVersionFileFlags(std::initializer_list<TFileFlags> flags) {
        for (TFileFlags f : flags) Include(f);
    }
    bool Contains(TFileFlags f) const { return bits_ & Bit(f); }
    void Include(TFileFlags f) { bits_ = static_cast<std::uint8_t>(bits_ | Bit(f)); }
    void Exclude(TFileFlags f) { bits_ = static_cast<std::uint8_t>(bits_ & ~Bit(f)); }
    bool Empty() const { return bits_ == 0; }
    std::uint8_t Bits() const { return bits_; }
    bool operator==(const TVersionFileFlags&) const = default;

private:
    static std::uint8_t Bit(TFileFlags f) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(f)); }
    std::uint8_t bits_ = 0;
};

// The enumerator's name ("ffDebug", ...).
const char* FileFlagName(TFileFlags f);
// "a.b.c.d".
std::string VersionNumberText(const TVersionNumber& v);
// "ffDebug ffPatched", "" when none.
std::string FileFlagsText(TVersionFileFlags flags);
// dwFileFlags bits <-> flags: 0x01 ffDebug, 0x02 ffPreRelease, 0x04 ffPatched,
// 0x08 ffPrivateBuild, 0x10 ffInfoInferred, 0x20 ffSpecialBuild.
TVersionFileFlags FileFlagsFromBits(std::uint32_t dwFileFlags);
std::uint32_t FileFlagsToBits(TVersionFileFlags flags);

#pragma pack(push, 1)
struct VS_FIXEDFILEINFO {
    std::uint32_t dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS,
        dwProductVersionMS, dwProductVersionLS, dwFileFlagsMask, dwFileFlags, dwFileOS,
        dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr std::uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;

// Test hook: the points inside a save where a failure can be forced.
enum class TSaveFailPoint {
    None,
    AfterTempCreated,   // the temporary file exists and is empty
    MidWrite,           // half of the new image is in the temporary file
    BeforeRename        // the temporary file is complete and was read back
};

class FileData;
struct TResourceEdit;

class TVersionInformation {
public:
    // An object that reads the file itself.
    TVersionInformation();
    // An object that reads the caller's view of the same file; the view must stay while it reads.
    explicit TVersionInformation(ByteView view);
    ~TVersionInformation();
    TVersionInformation(const TVersionInformation&) = delete;
    TVersionInformation& operator=(const TVersionInformation&) = delete;

    // Setting a name that equals the current one without regard to case does nothing; any other
    // name is stored and the file read.
    void SetFileName(const std::string& name);
    const std::string& FileName() const { return FFilename; }
    void RefreshData();
    // Reads a version block handed in directly (no file; the resource list stays empty).
    void ReadBlock(ByteView block);

    bool Valid() const { return FValid; }
    bool Modified() const { return FModified; }
    std::uint32_t FileOS() const { return FOS; }
    std::uint32_t FileType() const { return FType; }
    int ItemCount() const;
    TVersionStringValue Items(int Index) const;

    TVersionNumber FileVersionNumber() const { return FFVN; }
    TVersionNumber ProductVersionNumber() const { return FPVN; }
    TVersionFileFlags FileFlags() const { return FFF; }
    TTranslation Translation() const;
    TTranslation ResourceLanguage() const;

    std::string CompanyName() const { return NamedString(0); }
    std::string FileDescription() const { return NamedString(1); }
    std::string FileVersion() const { return NamedString(2); }
    std::string InternalName() const { return NamedString(3); }
    std::string LegalCopyright() const { return NamedString(4); }
    std::string LegalTrademarks() const { return NamedString(5); }
    std::string OriginalFilename() const { return NamedString(6); }
    std::string ProductName() const { return NamedString(7); }
    std::string ProductVersion() const { return NamedString(8); }
    std::string Comments() const { return NamedString(9); }

    // Beyond the single-table view: every string table, the version resources listed, the size
    // of the block read and its fixed information (zeros when none).
    const TStringVersionInfo& StringTables() const { return FVI; }
    const TResList& ResourceList() const { return FRL; }
    // Why listing the version resources ended early, empty when it did not, and the file offset
    // concerned (-1 when none); the resources listed before the fault stay in ResourceList().
    const std::string& ResourceListError() const { return FListError; }
    std::int64_t ResourceListErrorOffset() const { return FListErrorOffset; }
    std::uint32_t BlockSize() const { return FSize; }
    VS_FIXEDFILEINFO FixedInfo() const;

    // Writing side: each setter does nothing when its precondition fails.
    void SetFileVersionNumber(const TVersionNumber& V);
    void SetProductVersionNumber(const TVersionNumber& V);
    void SetFileFlags(TVersionFileFlags F);
    void SetTranslation(TTranslation T);
    void SetResourceLanguage(TTranslation T);
    void SetCompanyName(const std::string& S) { SetNamedString(0, S); }
    void SetFileDescription(const std::string& S) { SetNamedString(1, S); }
    void SetFileVersion(const std::string& S) { SetNamedString(2, S); }
    void SetInternalName(const std::string& S) { SetNamedString(3, S); }
    void SetLegalCopyright(const std::string& S) { SetNamedString(4, S); }
    void SetLegalTrademarks(const std::string& S) { SetNamedString(5, S); }
    void SetOriginalFilename(const std::string& S) { SetNamedString(6, S); }
    void SetProductName(const std::string& S) { SetNamedString(7, S); }
    void SetProductVersion(const std::string& S) { SetNamedString(8, S); }
    void SetComments(const std::string& S) { SetNamedString(9, S); }
    void SetStringFileInfoValue(int AIndex, const std::string& AName, const std::string& ANewValue);
    void AddItem(const std::string& AName, const std::string& AValue);

    // The block SaveData would write (empty when no block was read).
    std::string BuildBlock() const;
    // Rebuilds the block and stores it as the file's version resource (type 16, name 1, the
    // language of the first version resource listed). False, with LastError() telling why, when
    // nothing was written; the original file is then untouched.
    bool SaveData();
    const std::string& LastError() const { return FLastError; }
    // The edit that stores `block` as the version resource SaveData writes (type 16, name 1,
    // the language and code page of the first version resource listed), for a caller that
    // saves it with other resource edits in one rewrite.
    TResourceEdit BlockEdit(const std::string& block) const;
    // A file with an Authenticode signature is refused unless this is set; then the signature
    // is removed with the change.
    void SetDropSignature(bool drop) { FDropSignature = drop; }
    bool DropSignature() const { return FDropSignature; }
    // Test hook: make the next saves fail at this point.
    void SetSaveFailPoint(TSaveFailPoint p) { FFailPoint = p; }

private:
    void ClearData();
    void ReadVersionData();
    void ReadResourceList(ByteView image);
    void ParseBlock();
    int FindTranslation(TTranslation T) const;
    std::string GetStringValue(TTranslation T, const std::string& AName) const;
    std::string NamedString(int index) const;
    void SetNamedString(int index, const std::string& S);

    std::vector<std::uint8_t> FHeader;  // the whole version block as read; empty when none
    ByteView FMFB;                      // the caller's view; empty when this object reads the file
    std::uint32_t FSize = 0;
    std::string FFilename;
    bool FModified = false;
    TVersionNumber FFVN, FPVN;
    TVersionFileFlags FFF;
    std::uint32_t FOS = 0;
    std::uint32_t FType = 0;
    bool FValid = false;
    TStringVersionInfo FVI;
    TResList FRL;
    std::string FListError;
    std::int64_t FListErrorOffset = -1;
    bool FRMF = false;
    std::string FLastError;
    bool FDropSignature = false;
    TSaveFailPoint FFailPoint = TSaveFailPoint::None;
};

}  // namespace vestrel
