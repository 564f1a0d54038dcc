// Where things lie in the file: its regions (headers, section data, overlay, directories, the
// certificate table), the three names of one place (file offset, RVA, VA) and an entropy curve
// over the whole file. Nothing here reads the file through anything but the reader's view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

class TPEReader;

enum class TRegionKind { rkHeaders, rkSection, rkOverlay, rkDirectory, rkCertificates };

// One stretch of file bytes [Offset, Offset + Size), cut to the file.
struct TFileRegion {
    std::string Name;     // "Headers", the section's name, "Overlay", the directory's name,
                          // "Certificate table"
    TRegionKind Kind = TRegionKind::rkHeaders;
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::int32_t Index = -1;  // the section or directory slot, -1 for the others
    std::uint64_t End() const { return Offset + Size; }
};

// "headers", "section", "overlay", "directory", "certificates".
std::string_view RegionKindName(TRegionKind kind);

// The regions of a PE image in this order: the headers, each section's raw data (table order,
// sections without file bytes left out), the overlay, each data directory whose data lies in
// the file (slot order), the certificate table. Section data and the overlay tile the file
// (they may overlap in a crafted file); directories and the certificate table lie inside them.
// Empty for a file without PE headers.
std::vector<TFileRegion> FileRegions(const TPEReader& r);

// The innermost (shortest) region that holds `offset`, the first listed among equals; -1 when
// none does.
int RegionAt(const std::vector<TFileRegion>& regions, std::uint64_t offset);

// One place of the image under its three names. The text forms: a number is a file offset,
// "rva:" and "va:" prefixes take an RVA or a virtual address (blanks allowed around the number
// and after the colon, prefixes in any letter case). Numbers are hexadecimal, with or without
// "0x".
struct TAddressPlace {
    enum class TForm { afOffset, afRva, afVa };
    TForm Form = TForm::afOffset;
    bool Parsed = false;                 // the text is one of the forms above
    std::optional<std::uint64_t> Offset; // the file offset, when the place has file bytes
    std::optional<std::uint32_t> Rva;    // when the place is part of the loaded image
    std::optional<std::uint64_t> Va;     // ImageBase + Rva
    std::int32_t Section = -1;           // the section whose data holds the place
    std::string SectionName;
    // Why Section (or Offset) is missing: "in the headers", "between sections", "in the
    // overlay", "past the end of the file", "past the end of the image", "below the image
    // base", "not in the section's file data", or what is wrong with the text. Empty when the
    // place is in a section's file data.
    std::string Reason;
    // The offset is inside the file: the hex view can go there.
    bool InFile = false;
};

TAddressPlace ResolveAddress(const TPEReader& r, std::string_view text);
// The same for numbers already parsed.
TAddressPlace PlaceOfOffset(const TPEReader& r, std::uint64_t offset);
TAddressPlace PlaceOfRva(const TPEReader& r, std::uint64_t rva);
TAddressPlace PlaceOfVa(const TPEReader& r, std::uint64_t va);

// The entropy (bits per byte) of `windows` equal windows over the file at `path` (the last one
// shorter; fewer windows for a file shorter than `windows` bytes). The file is mapped on its
// own, so the result does not depend on the reader that opened it staying open, and read once,
// its pages released behind the pass. `progress` is called now and then with the share done
// (0..1); it returns false to stop, and then the result is empty. Throws EPEReaderError when the
// file cannot be opened.
std::vector<double> FileEntropyCurve(const std::string& path, std::size_t windows,
                                     const std::function<bool(double)>& progress);

}  // namespace vestrel
