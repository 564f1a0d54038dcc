// TVersionInformation: reading the version resource and changing it in memory.
#include "Orvane_VersionInfo.h"

#include <cstring>

#include "core/Format.h"
#include "core/Text.h"
#include "reader/FileData.h"
#include "versioninfo/VersionBlockReader.h"
#include "versioninfo/VersionResources.h"

namespace vestrel {

namespace {

// NamedString and SetNamedString pick a key by its position here, so the order is part of their
// contract: index 0 is CompanyName, index 9 is Comments. An index outside 0 to 9 is not checked.
constexpr const char* kNamedKeys[] = {"CompanyName",    "FileDescription",  "FileVersion",
                                      "InternalName",   "LegalCopyright",   "LegalTrademarks",
                                      "OriginalFilename", "ProductName",    "ProductVersion",
                                      "Comments"};

// dwFileFlags bit of each TFileFlags enumerator, in enumerator order.
constexpr std::uint32_t kFlagBits[] = {0x01, 0x10, 0x04, 0x02, 0x08, 0x20};

// Puts hi in the upper and lo in the lower 16 bits, so 6 and 1 give 0x00060001. Masking lo keeps a
// negative or large value from spilling into the half of hi; bits of hi above the 16th are shifted
// out.
std::uint32_t PackHigh(std::int32_t hi, std::int32_t lo) {
    return (static_cast<std::uint32_t>(hi) << 16) | (static_cast<std::uint32_t>(lo) & 0xFFFFu);
}

}  // namespace

const char* FileFlagName(TFileFlags f) {
    static constexpr const char* names[] = {"ffDebug",      "ffInfoInferred", "ffPatched",
                                            "ffPreRelease", "ffPrivateBuild", "ffSpecialBuild"};
    return names[static_cast<unsigned>(f)];
}

std::string VersionNumberText(const TVersionNumber& v) {
    return Fmt("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build);
}

std::string FileFlagsText(TVersionFileFlags flags) {
    std::string text;
    for (unsigned i = 0; i < 6; ++i) {
        const auto f = static_cast<TFileFlags>(i);
        if (!flags.Contains(f)) continue;
        if (!text.empty()) text += ' ';
        text += FileFlagName(f);
    }
    return text;
}

// Enumerator i is tested with kFlagBits[i], not with bit i: 0x03 gives ffDebug (0x01) and
// ffPreRelease (0x02, position 3). Bits outside the six in the table are dropped.
TVersionFileFlags FileFlagsFromBits(std::uint32_t dwFileFlags) {
    TVersionFileFlags f;
    for (unsigned i = 0; i < 6; ++i)
        if (dwFileFlags & kFlagBits[i]) f.Include(static_cast<TFileFlags>(i));
    return f;
}

std::uint32_t FileFlagsToBits(TVersionFileFlags flags) {
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 6; ++i)
        if (flags.Contains(static_cast<TFileFlags>(i))) bits |= kFlagBits[i];
    return bits;
}

TVersionInformation::TVersionInformation() : FRMF(true) {}
// The view is kept, not just read once: ReadVersionData goes back to it unless FRMF is set or it
// is empty, so its bytes have to stay valid until then.
TVersionInformation::TVersionInformation(ByteView view) : FMFB(view) {}
TVersionInformation::~TVersionInformation() = default;

void TVersionInformation::SetFileName(const std::string& name) {
    if (!FFilename.empty() && SameTextAscii(name, FFilename)) return;
    FFilename = name;
    ReadVersionData();
}

void TVersionInformation::RefreshData() { ReadVersionData(); }

// Resets what was derived from a block or an image, unsaved edits included. FFilename, FMFB and
// FRMF stay, because ReadVersionData clears first and then needs them to find its source.
void TVersionInformation::ClearData() {
    FHeader.clear();
    FSize = 0;
    FValid = false;
    FModified = false;
    FFF = {};
    FOS = FType = 0;
    FFVN = FPVN = {};
    FVI.clear();
    FRL.clear();
    FListError.clear();
    FListErrorOffset = -1;
}

void TVersionInformation::ReadVersionData() {
    ClearData();
    // Declared outside the if because image points into the opened file: own must live until the
    // bytes are copied into FHeader below.
    std::unique_ptr<FileData> own;
    ByteView image = FMFB;
    if (FRMF || image.empty()) {
        // This object reads the file itself; a file that cannot be opened has no version
        // resource.
        try {
            std::int64_t size = 0;
            own = FileData::Open(FFilename, size);
            image = own->View();
        } catch (const std::exception&) {
            return;
        }
    }
    const TVersionResources found = ListVersionResources(image);
    FListError = found.Error;
    FListErrorOffset = found.ErrorOffset;
    const std::vector<TVersionResource>& list = found.Items;
    for (const TVersionResource& r : list) FRL.push_back(r.Item);
    const int chosen = ChooseVersionResource(list);
    if (chosen < 0) return;
    const TVersionResource& r = list[static_cast<std::size_t>(chosen)];
    // The block is limited to the bytes the file holds.
    const std::uint64_t have = std::min<std::uint64_t>(r.Item.RawDataSize, image.remaining(r.DataOffset));
    if (have == 0) return;
    FSize = static_cast<std::uint32_t>(have);
    FHeader.assign(image.data() + r.DataOffset, image.data() + r.DataOffset + have);
    ParseBlock();
}

// Leaves FRL empty, since ClearData empties it and no image is walked here. The block can be
// edited and built with BuildBlock, but SaveData refuses it for want of a resource to store it
// under.
void TVersionInformation::ReadBlock(ByteView block) {
    ClearData();
    if (block.empty()) return;
    FSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.size(), 0xFFFFFFFFu));
    FHeader.assign(block.data(), block.data() + FSize);
    ParseBlock();
}

void TVersionInformation::ParseBlock() {
    const TVersionBlockData d = ReadVersionBlock({FHeader.data(), FHeader.size()});
    if (!d.Valid) return;
    FFVN = VersionFromPair(d.Fixed.dwFileVersionMS, d.Fixed.dwFileVersionLS);
    FPVN = VersionFromPair(d.Fixed.dwProductVersionMS, d.Fixed.dwProductVersionLS);
    FOS = d.Fixed.dwFileOS;
    FType = d.Fixed.dwFileType;
    // A flag counts only when dwFileFlagsMask marks it as valid: flags 0x03 with mask 0x01 give
    // ffDebug alone.
    FFF = FileFlagsFromBits(d.Fixed.dwFileFlags & d.Fixed.dwFileFlagsMask & 0xFF);
    FVI = d.Tables;
    FValid = true;
}

// Decoded anew from FHeader at each call, so it shows what the number and flag setters have
// patched into the bytes. String edits live in FVI instead; BuildBlock and SaveData join the two.
VS_FIXEDFILEINFO TVersionInformation::FixedInfo() const {
    return ByteView(FHeader.data(), FHeader.size()).readZ<VS_FIXEDFILEINFO>(kFixedInfoOffset);
}

int TVersionInformation::ItemCount() const {
    return FVI.empty() ? 0 : static_cast<int>(FVI[0].Values.size());
}

TVersionStringValue TVersionInformation::Items(int Index) const {
    if (FVI.empty()) return {};
    return FVI[0].Values[static_cast<std::size_t>(Index)];
}

TTranslation TVersionInformation::Translation() const {
    return FVI.empty() ? TTranslation{} : FVI[0].Translation;
}

TTranslation TVersionInformation::ResourceLanguage() const {
    if (FRL.empty()) return {};
    return {static_cast<std::uint16_t>(FRL[0].Lang & 0xFFFF), static_cast<std::uint16_t>(FRL[0].CodePage & 0xFFFF)};
}

int TVersionInformation::FindTranslation(TTranslation T) const {
    for (std::size_t i = 0; i < FVI.size(); ++i)
        if (FVI[i].Translation == T) return static_cast<int>(i);
    return -1;
}

// An unknown translation, a missing name and an empty value all give an empty string. When two
// tables share a translation, only the first is searched.
std::string TVersionInformation::GetStringValue(TTranslation T, const std::string& AName) const {
    const int i = FindTranslation(T);
    if (i < 0) return {};
    for (const TVersionStringValue& v : FVI[static_cast<std::size_t>(i)].Values)
        if (SameTextAscii(v.Name, AName)) return v.Value;
    return {};
}

std::string TVersionInformation::NamedString(int index) const {
    if (FVI.empty()) return {};
    return GetStringValue(FVI[0].Translation, kNamedKeys[index]);
}

// ---------------------------------------------------------------- setters

void TVersionInformation::SetFileVersionNumber(const TVersionNumber& V) {
    if (FHeader.empty()) return;
    FFVN = V;
    const std::uint32_t ms = PackHigh(V.Major, V.Minor), ls = PackHigh(V.Release, V.Build);
    FHeader.resize(std::max<std::size_t>(FHeader.size(), kVersionChildrenOffset));
    std::memcpy(FHeader.data() + kFixedInfoOffset + offsetof(VS_FIXEDFILEINFO, dwFileVersionMS), &ms, 4);
    std::memcpy(FHeader.data() + kFixedInfoOffset + offsetof(VS_FIXEDFILEINFO, dwFileVersionLS), &ls, 4);
    FModified = true;
}

void TVersionInformation::SetProductVersionNumber(const TVersionNumber& V) {
    if (FHeader.empty()) return;
    FPVN = V;
    const std::uint32_t ms = PackHigh(V.Major, V.Minor), ls = PackHigh(V.Release, V.Build);
    FHeader.resize(std::max<std::size_t>(FHeader.size(), kVersionChildrenOffset));
    std::memcpy(FHeader.data() + kFixedInfoOffset + offsetof(VS_FIXEDFILEINFO, dwProductVersionMS), &ms, 4);
    std::memcpy(FHeader.data() + kFixedInfoOffset + offsetof(VS_FIXEDFILEINFO, dwProductVersionLS), &ls, 4);
    FModified = true;
}

void TVersionInformation::SetFileFlags(TVersionFileFlags F) {
    if (FHeader.empty()) return;
    FFF = F;
    VS_FIXEDFILEINFO fixed = FixedInfo();
    const std::uint32_t c = FileFlagsToBits(F);
    if (c != (fixed.dwFileFlags & fixed.dwFileFlagsMask)) {
        // Bits the mask does not cover are carried over unchanged. With stored flags 0x41, mask
        // 0x3F and F holding only ffPatched, c is 0x04 and the result is 0x04 | 0x40 = 0x44.
        fixed.dwFileFlags = c | (fixed.dwFileFlags & ~fixed.dwFileFlagsMask);
        FHeader.resize(std::max<std::size_t>(FHeader.size(), kVersionChildrenOffset));
        std::memcpy(FHeader.data() + kFixedInfoOffset + offsetof(VS_FIXEDFILEINFO, dwFileFlags),
                    &fixed.dwFileFlags, 4);
    }
    FModified = true;
}

void TVersionInformation::SetTranslation(TTranslation T) {
    if (FVI.empty()) return;
    FVI[0].Translation = T;
    FModified = true;
}

void TVersionInformation::SetResourceLanguage(TTranslation T) {
    if (FRL.empty()) return;
    // SaveData takes the language and code page to store the block under from this first entry, so
    // the change decides where the block goes.
    FRL[0].Lang = T.Lang;
    FRL[0].CodePage = T.CodePage;
    FModified = true;
}

void TVersionInformation::SetNamedString(int index, const std::string& S) {
    if (FVI.empty()) return;
    SetStringFileInfoValue(0, kNamedKeys[index], S);
    FModified = true;
}

void TVersionInformation::SetStringFileInfoValue(int AIndex, const std::string& AName,
                                                 const std::string& ANewValue) {
    if (FVI.empty()) return;
    auto& values = FVI[static_cast<std::size_t>(AIndex)].Values;
    for (TVersionStringValue& v : values) {
        if (SameTextAscii(v.Name, AName)) {
            v.Value = ANewValue;
            FModified = true;
            return;
        }
    }
    // An empty value never creates an entry, but given for a name already present it is stored
    // above and the entry stays.
    if (ANewValue.empty()) return;
    values.push_back({AName, ANewValue});
    FModified = true;
}

// Appends without looking for the name. If it is already there, both entries stay in the table and
// GetStringValue keeps returning the earlier one.
void TVersionInformation::AddItem(const std::string& AName, const std::string& AValue) {
    if (FVI.empty()) return;
    FVI[0].Values.push_back({AName, AValue});
}

}  // namespace vestrel
