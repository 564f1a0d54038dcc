// The file's regions and the three names of a place.
//
// The rules follow the loader and the reader's own translations (ReadContext.cpp):
//   - an RVA belongs to the first section in table order whose [VirtualAddress, VirtualAddress
//     + max(VirtualSize, SizeOfRawData)) holds it, the same rule as RvaToOffset; it has file
//     bytes only inside the section's SizeOfRawData;
//   - an RVA below SizeOfHeaders that no section holds is in the headers, which are loaded
//     at the image base as they are in the file (RVA = file offset);
//   - a file offset belongs to the first section whose [PointerToRawData, + SizeOfRawData)
//     holds it; past the last section's data it is in the overlay.
// Sums are done in 64 bits and an RVA past 32 bits is past the image.
#include "reader/FileMap.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Orvane_PE.h"
#include "reader/FileData.h"

namespace vestrel {

namespace {

// The optional-header fields that address translation needs, held in one type for PE32 and PE32+:
// a 32-bit ImageBase is zero-extended, so the callers need no branch on the layout.
struct TImageFacts {
    std::uint64_t ImageBase = 0;
    std::uint32_t SizeOfImage = 0;
    std::uint32_t SizeOfHeaders = 0;
};

TImageFacts ImageFacts(const TPEReader& r) {
    if (r.Is64bit()) {
        const auto& o = r.OptionalHeader64();
        return {o.ImageBase, o.SizeOfImage, o.SizeOfHeaders};
    }
    const auto& o = r.OptionalHeader32();
    return {o.ImageBase, o.SizeOfImage, o.SizeOfHeaders};
}

void SetSection(const TPEReader& r, TAddressPlace& p, std::int32_t i) {
    p.Section = i;
    p.SectionName = r.Sections(i).Name;
}

// Whether the offset lies in the file; a place with file bytes past the end says so.
void CheckInFile(const TPEReader& r, TAddressPlace& p) {
    // Must run once Offset is final. Without an Offset the Reason already given stays; with one
    // past the end it is replaced. In a file of 0x300 bytes whose SizeOfHeaders is 0x400, RVA
    // 0x350 arrives with "in the headers" and leaves with "past the end of the file".
    p.InFile = p.Offset && *p.Offset < r.View().size();
    if (p.Offset && !p.InFile) p.Reason = "past the end of the file";
}

}  // namespace

TAddressPlace PlaceOfOffset(const TPEReader& r, std::uint64_t offset) {
    TAddressPlace p;
    p.Parsed = true;
    p.Form = TAddressPlace::TForm::afOffset;
    p.Offset = offset;
    CheckInFile(r, p);
    // No section is named for an offset outside the file, even when a section header claims those
    // bytes.
    if (!p.InFile) return p;
    if (!r.HasPEHeaders()) {
        p.Reason = "no PE headers";
        return p;
    }
    const TImageFacts img = ImageFacts(r);
    const auto setRva = [&](std::uint64_t rva) {
        // Rva and Va stay empty when the sum needs more than 32 bits. VirtualAddress 0xFFFFF000
        // plus 0x2000 is 0x100001000, which the cast alone would turn into RVA 0x1000.
        if (rva > 0xFFFFFFFFu) return;
        p.Rva = static_cast<std::uint32_t>(rva);
        p.Va = img.ImageBase + rva;
    };
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const IMAGE_SECTION_HEADER s = r.Sections(i).Data;
        // The lower bound is tested first, so the subtraction cannot wrap. With PointerToRawData
        // 0x400, SizeOfRawData 0x200 and VirtualAddress 0x1000, offset 0x450 becomes RVA 0x1050,
        // while 0x600 is already outside.
        if (s.PointerToRawData <= offset && offset - s.PointerToRawData < s.SizeOfRawData) {
            SetSection(r, p, i);
            setRva(std::uint64_t{s.VirtualAddress} + (offset - s.PointerToRawData));
            return p;
        }
    }
    // Tested after the sections, so a section whose raw data starts inside the headers wins. Of
    // the three cases here only this one gets an RVA.
    if (offset < img.SizeOfHeaders) {
        setRva(offset);
        p.Reason = "in the headers";
    } else if (r.OverlayStart() >= 0 && offset >= static_cast<std::uint64_t>(r.OverlayStart())) {
        p.Reason = "in the overlay";
    } else {
        p.Reason = "between sections";
    }
    return p;
}

TAddressPlace PlaceOfRva(const TPEReader& r, std::uint64_t rva) {
    TAddressPlace p;
    p.Parsed = true;
    p.Form = TAddressPlace::TForm::afRva;
    if (!r.HasPEHeaders()) {
        p.Reason = "no PE headers";
        return p;
    }
    const TImageFacts img = ImageFacts(r);
    // Must precede the cast below, which would wrap 0x100001000 to RVA 0x1000 and name a wrong
    // place.
    if (rva > 0xFFFFFFFFu) {
        p.Reason = "past the end of the image";
        return p;
    }
    p.Rva = static_cast<std::uint32_t>(rva);
    p.Va = img.ImageBase + rva;
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const IMAGE_SECTION_HEADER s = r.Sections(i).Data;
        // The larger size decides membership, the raw size alone decides whether there are file
        // bytes. With VirtualAddress 0x1000, VirtualSize 0x1800 and SizeOfRawData 0x200, RVA
        // 0x1100 gets an offset, while RVA 0x1300 gets the section but no offset.
        const std::uint64_t span = std::max(s.VirtualSize, s.SizeOfRawData);
        if (s.VirtualAddress <= rva && rva - s.VirtualAddress < span) {
            SetSection(r, p, i);
            const std::uint64_t into = rva - s.VirtualAddress;
            if (into < s.SizeOfRawData)
                p.Offset = std::uint64_t{s.PointerToRawData} + into;
            else
                p.Reason = "not in the section's file data";
            CheckInFile(r, p);
            return p;
        }
    }
    if (rva < img.SizeOfHeaders) {
        p.Offset = rva;
        p.Reason = "in the headers";
        CheckInFile(r, p);
    } else if (rva >= img.SizeOfImage) {
        p.Reason = "past the end of the image";
    } else {
        p.Reason = "between sections";
    }
    return p;
}

TAddressPlace PlaceOfVa(const TPEReader& r, std::uint64_t va) {
    if (r.HasPEHeaders()) {
        const std::uint64_t base = ImageFacts(r).ImageBase;
        if (va >= base) {
            // The test above keeps the difference from wrapping. With an image base of
            // 0x140000000, VA 0x140001050 is looked up as RVA 0x1050.
            TAddressPlace p = PlaceOfRva(r, va - base);
            p.Form = TAddressPlace::TForm::afVa;
            // PlaceOfRva leaves Va empty when the difference does not fit in 32 bits; the address
            // asked for is kept all the same.
            if (!p.Va) p.Va = va;
            return p;
        }
    }
    TAddressPlace p;
    p.Parsed = true;
    p.Form = TAddressPlace::TForm::afVa;
    p.Va = va;
    p.Reason = r.HasPEHeaders() ? "below the image base" : "no PE headers";
    return p;
}

TAddressPlace ResolveAddress(const TPEReader& r, std::string_view text) {
    const auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    // Only the text is lowered, so the prefix passed in must be in lower case.
    const auto startsWith = [](std::string_view s, std::string_view prefix) {
        if (s.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
        return true;
    };
    TAddressPlace::TForm form = TAddressPlace::TForm::afOffset;
    std::string_view s = trim(text);
    if (startsWith(s, "rva:")) {
        form = TAddressPlace::TForm::afRva;
        s = trim(s.substr(4));
    } else if (startsWith(s, "va:")) {
        form = TAddressPlace::TForm::afVa;
        s = trim(s.substr(3));
    }
    // from_chars takes no "0x" in base 16: it would read the 0 and stop at the x.
    if (startsWith(s, "0x")) s.remove_prefix(2);
    // Parsed stays false here, which sets a text that cannot be read apart from a number that
    // names no place. Form still tells which prefix was seen.
    TAddressPlace bad;
    bad.Form = form;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (s.empty()) {
        bad.Reason = "no number";
        return bad;
    }
    if (ec == std::errc::result_out_of_range) {
        bad.Reason = "the number is too large";
        return bad;
    }
    // The whole text must be consumed: "12G4" parses as 0x12 and stops at the G, so it is refused
    // instead of being taken as 0x12.
    if (ec != std::errc() || end != s.data() + s.size()) {
        bad.Reason = "not a hexadecimal number";
        return bad;
    }
    switch (form) {
        case TAddressPlace::TForm::afRva: return PlaceOfRva(r, value);
        case TAddressPlace::TForm::afVa: return PlaceOfVa(r, value);
        case TAddressPlace::TForm::afOffset: break;
    }
    return PlaceOfOffset(r, value);
}

std::string_view RegionKindName(TRegionKind kind) {
    switch (kind) {
        case TRegionKind::rkHeaders: return "headers";
        case TRegionKind::rkSection: return "section";
        case TRegionKind::rkOverlay: return "overlay";
        case TRegionKind::rkDirectory: return "directory";
        case TRegionKind::rkCertificates: return "certificates";
    }
    return {};
}

std::vector<TFileRegion> FileRegions(const TPEReader& r) {
    std::vector<TFileRegion> out;
    if (!r.HasPEHeaders()) return out;
    const std::uint64_t size = r.View().size();
    // Drops empty regions and those that start past the end, and cuts the rest. In a file of
    // 0x1000 bytes, a region at 0xE00 of length 0x400 keeps 0x200 bytes. Since off is below size,
    // size - off cannot wrap.
    const auto add = [&](std::string name, TRegionKind kind, std::uint64_t off, std::uint64_t len,
                         std::int32_t index) {
        if (off >= size || len == 0) return;
        out.push_back({std::move(name), kind, off, std::min(len, size - off), index});
    };
    // The headers run to SizeOfHeaders; a file that gives none (or too few) still has its
    // section table there.
    const std::uint64_t tableEnd =
        r.HeadersAddress() < 0 ? 0
                               : static_cast<std::uint64_t>(r.HeadersAddress()) + r.HeadersSize() +
                                     40u * static_cast<std::uint64_t>(std::max(r.SectionCount(), 0));
    add("Headers", TRegionKind::rkHeaders, 0, std::max<std::uint64_t>(ImageFacts(r).SizeOfHeaders, tableEnd),
        -1);
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const TSectionItem s = r.Sections(i);
        add(s.Name, TRegionKind::rkSection, s.Data.PointerToRawData, s.Data.SizeOfRawData, i);
    }
    if (r.OverlayStart() >= 0) {
        const auto start = static_cast<std::uint64_t>(r.OverlayStart());
        // The start is capped at the file size before the subtraction, so one past the end gives
        // length 0, which add drops, and not a wrapped length.
        add("Overlay", TRegionKind::rkOverlay, start, size - std::min(start, size), -1);
    }
    for (std::int32_t d = 0; d < r.DirectoryCount(); ++d) {
        if (d == IMAGE_DIRECTORY_ENTRY_SECURITY) continue;
        const IMAGE_DATA_DIRECTORY dir = r.GetDataDirectory(static_cast<std::uint16_t>(d));
        if (dir.VirtualAddress == 0 || dir.Size == 0) continue;
        // Only the directory's start is translated; its length is then cut at the end of the file,
        // not at the end of its section.
        const TAddressPlace p = PlaceOfRva(r, dir.VirtualAddress);
        if (p.InFile) add(DirectoryName(d), TRegionKind::rkDirectory, *p.Offset, dir.Size, d);
    }
    // Its entry holds a file offset, not an RVA: the table is never loaded.
    const IMAGE_DATA_DIRECTORY cert = r.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_SECURITY);
    if (cert.VirtualAddress != 0 && cert.Size != 0)
        add("Certificate table", TRegionKind::rkCertificates, cert.VirtualAddress, cert.Size,
            IMAGE_DIRECTORY_ENTRY_SECURITY);
    return out;
}

int RegionAt(const std::vector<TFileRegion>& regions, std::uint64_t offset) {
    int best = -1;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const TFileRegion& g = regions[i];
        // Subtracting after the lower-bound test avoids the sum Offset + Size, which could
        // overflow for regions not built by FileRegions.
        if (offset < g.Offset || offset - g.Offset >= g.Size) continue;
        // The strict comparison keeps the first among equals. If a section covers 0x400 to 0x600
        // and a directory of 0x28 bytes starts at 0x4F0, offset 0x500 gives the directory.
        if (best < 0 || g.Size < regions[static_cast<std::size_t>(best)].Size)
            best = static_cast<int>(i);
    }
    return best;
}

std::vector<double> FileEntropyCurve(const std::string& path, std::size_t windows,
                                     const std::function<bool(double)>& progress) {
    std::int64_t fileSize = 0;
    const std::unique_ptr<FileData> file = FileData::Open(path, fileSize);
    const ByteView v = file->View();
    std::vector<double> curve;
    if (v.empty() || windows == 0) return curve;
    const std::uint64_t n = std::min<std::uint64_t>(windows, v.size());
    // Rounded up so that there are at most n windows: 10 bytes in 4 windows give a width of 3 and
    // lengths 3, 3, 3, 1. There can be fewer: 9 bytes in 6 windows give a width of 2 and 5
    // windows. As n is at most the file size, width is at least 1 and the loop advances.
    const std::uint64_t width = (v.size() + n - 1) / n;
    curve.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t off = 0; off < v.size(); off += width) {
        const std::uint64_t len = std::min(width, v.size() - off);
        const std::string_view bytes = v.bytes(off, len);
        curve.push_back(ComputeEntropy(reinterpret_cast<const std::uint8_t*>(bytes.data()), len));
        // Comes after the entropy is computed, since reading released pages would fetch them from
        // the file again.
        file->Release(off, len);
        // Asked after each window, the last one included; a false answer discards the windows
        // already computed.
        if (progress && !progress(static_cast<double>(off + len) / static_cast<double>(v.size())))
            return {};
    }
    return curve;
}

}  // namespace vestrel
