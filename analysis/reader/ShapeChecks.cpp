// Checks of the file's shape against its headers: what a loader or a signing tool would trip
// over, listed as warnings before the decoders run.
//   - raw data of a section, or a data directory, that runs past the end of the file;
//   - sections whose address ranges overlap, or that reach past SizeOfImage;
//   - an entry point that no section holds;
//   - SizeOfImage and SizeOfHeaders that disagree with the section table;
//   - a stored checksum that differs from the computed one (a stored 0 means "not set").
// Each kind lists at most kMaxPerKind items and then how many more there were, so a table of
// 65,535 sections cannot fill the list.
#include <algorithm>
#include <numeric>
#include <vector>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

constexpr std::size_t kMaxPerKind = 10;

std::string SectionName(const IMAGE_SECTION_HEADER& s) {
    std::size_t n = 0;
    while (n < 8 && s.Name[n] != 0) ++n;
    return AnsiToUtf8({reinterpret_cast<const char*>(s.Name), n});
}

// The extent a section takes in the image: its VirtualSize, or its raw size when that is 0.
std::uint64_t VirtualExtent(const IMAGE_SECTION_HEADER& s) {
    return s.VirtualSize ? s.VirtualSize : s.SizeOfRawData;
}

std::uint64_t AlignUp(std::uint64_t v, std::uint32_t a) { return a ? (v + a - 1) / a * a : v; }

// Adds at most kMaxPerKind warnings of one kind, then one that counts the rest.
class KindList {
public:
    KindList(TWarnings& out, const char* source, const char* more)
        : out_(out), source_(source), more_(more) {}
    ~KindList() {
        if (count_ > kMaxPerKind)
            out_.push_back({source_, -1, Fmt("%d more %s", count_ - kMaxPerKind, more_)});
    }
    void Add(std::int64_t offset, std::string text) {
        if (count_++ < kMaxPerKind) out_.push_back({source_, offset, std::move(text)});
    }

private:
    TWarnings& out_;
    const char* source_;
    const char* more_;
    std::size_t count_ = 0;
};

}  // namespace

std::optional<TChecksumCheck> CheckShape(const TReadContext& ctx, TReaderResults& r, bool wholeFile) {
    const std::uint64_t fileSize = static_cast<std::uint64_t>(r.Size);
    const std::uint64_t viewSize = ctx.View.size();
    const IMAGE_OPTIONAL_HEADER o = ctx.OptionalHeader32();  // the fields below share their offsets
    const std::size_t n = std::min<std::size_t>(ctx.SectionTable.size(), static_cast<std::size_t>(ctx.SectionCount()));
    const std::uint64_t tableAt = static_cast<std::uint64_t>(ctx.HeadersAddress) + ctx.HeadersSize;
    const std::uint64_t tableEnd = tableAt + 40ull * n;
    const auto warn = [&r](const char* source, std::int64_t offset, std::string text) {
        r.Warnings.push_back({source, offset, std::move(text)});
    };

    {
        KindList truncated(r.Warnings, "File", "ranges run past the end of the file");
        if (tableEnd > viewSize)
            truncated.Add(static_cast<std::int64_t>(tableAt),
                          "Section table runs past the end of the file (truncated file)");
        for (std::size_t i = 0; i < n; ++i) {
            const IMAGE_SECTION_HEADER& s = ctx.SectionTable[i];
            if (s.SizeOfRawData == 0) continue;
            if (std::uint64_t{s.PointerToRawData} + s.SizeOfRawData > fileSize)
                truncated.Add(s.PointerToRawData,
                              Fmt("Section %s raw data runs past the end of the file (truncated file)",
                                  SectionName(s)));
        }
        for (std::uint16_t d = 0; d < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++d) {
            const TDirectoryItem dir = DirectoryItem(ctx, d);
            if (dir.Data.Size == 0 || dir.Data.VirtualAddress == 0) continue;
            if (std::uint64_t{dir.RawDataOffset} + dir.Data.Size > fileSize)
                truncated.Add(dir.RawDataOffset,
                              Fmt("Directory %s runs past the end of the file (truncated file)",
                                  dir.Name));
        }
    }

    {
        // Overlaps: sorted by address, each section against the one that reaches furthest
        // among those before it.
        KindList overlaps(r.Warnings, "Sections", "sections overlap");
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ctx.SectionTable[a].VirtualAddress < ctx.SectionTable[b].VirtualAddress;
        });
        std::size_t reach = n;  // the section reaching furthest so far
        std::uint64_t reachEnd = 0;
        for (const std::size_t i : order) {
            const IMAGE_SECTION_HEADER& s = ctx.SectionTable[i];
            const std::uint64_t extent = VirtualExtent(s);
            if (extent == 0) continue;
            if (reach < n && s.VirtualAddress < reachEnd)
                overlaps.Add(static_cast<std::int64_t>(tableAt + 40 * i),
                             Fmt("Section %s overlaps section %s", SectionName(s),
                                 SectionName(ctx.SectionTable[reach])));
            if (s.VirtualAddress + extent > reachEnd) {
                reach = i;
                reachEnd = s.VirtualAddress + extent;
            }
        }
    }

    std::uint64_t imageEnd = 0;
    {
        KindList outside(r.Warnings, "Sections", "sections lie outside the image");
        for (std::size_t i = 0; i < n; ++i) {
            const IMAGE_SECTION_HEADER& s = ctx.SectionTable[i];
            const std::uint64_t end = std::uint64_t{s.VirtualAddress} + VirtualExtent(s);
            imageEnd = std::max(imageEnd, end);
            if (end > o.SizeOfImage)
                outside.Add(static_cast<std::int64_t>(tableAt + 40 * i),
                            Fmt("Section %s lies outside the image (SizeOfImage 0x%X)",
                                SectionName(s), o.SizeOfImage));
        }
    }

    const std::uint64_t ntAt = static_cast<std::uint64_t>(ctx.NtHeaders);
    if (o.AddressOfEntryPoint != 0 && n > 0) {
        bool held = false;
        for (std::size_t i = 0; i < n && !held; ++i) {
            const IMAGE_SECTION_HEADER& s = ctx.SectionTable[i];
            const std::uint64_t extent = std::max(s.VirtualSize, s.SizeOfRawData);
            held = s.VirtualAddress <= o.AddressOfEntryPoint &&
                   o.AddressOfEntryPoint < s.VirtualAddress + extent;
        }
        if (!held)
            warn("Entry point", static_cast<std::int64_t>(ntAt + 24 + 16),
                 Fmt("Entry point 0x%X lies outside every section", o.AddressOfEntryPoint));
    }

    if (n > 0 && AlignUp(imageEnd, o.SectionAlignment) != o.SizeOfImage)
        warn("Optional header", static_cast<std::int64_t>(ntAt + 24 + 56),
             Fmt("SizeOfImage 0x%X does not match the sections (0x%X)", o.SizeOfImage,
                 AlignUp(imageEnd, o.SectionAlignment)));
    std::uint64_t firstRaw = UINT64_MAX;
    for (std::size_t i = 0; i < n; ++i)
        if (ctx.SectionTable[i].SizeOfRawData != 0 && ctx.SectionTable[i].PointerToRawData != 0)
            firstRaw = std::min<std::uint64_t>(firstRaw, ctx.SectionTable[i].PointerToRawData);
    if (o.SizeOfHeaders < tableEnd || (firstRaw != UINT64_MAX && o.SizeOfHeaders > firstRaw))
        warn("Optional header", static_cast<std::int64_t>(ntAt + 24 + 60),
             Fmt("SizeOfHeaders 0x%X does not match the headers and sections", o.SizeOfHeaders));

    // The checksum reads every byte of the file, so the one pass over every byte checks it (see
    // TPEReader::AnalyzeImage); a reader asked for headers only skips it.
    if (wholeFile && o.CheckSum != 0 && fileSize == viewSize)
        return TChecksumCheck{ntAt + 24 + 64, o.CheckSum, r.Warnings.size()};
    return std::nullopt;
}

void ReportChecksum(TReaderResults& r, const TChecksumCheck& check, std::uint32_t computed) {
    if (computed == check.Stored) return;
    const auto at = r.Warnings.begin() +
                    static_cast<std::ptrdiff_t>(std::min(check.WarningAt, r.Warnings.size()));
    r.Warnings.insert(at, {"Checksum", static_cast<std::int64_t>(check.Field),
                           Fmt("Checksum 0x%8.8X differs from the computed 0x%8.8X", check.Stored,
                               computed)});
}

}  // namespace vestrel
