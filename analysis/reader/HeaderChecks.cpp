// Why a file is not read as what it seems to be: the first fault of its headers, in the order
// the reader meets them, as one warning. The reader's own decisions stand (see Analyze):
//   - no "MZ" at offset 0: not an executable (Valid false);
//   - e_lfanew negative or not below the file's size: an MS-DOS program only;
//   - no "PE\0\0", "NE" or "LE" at e_lfanew: an MS-DOS program only;
//   - NT headers shorter than the signature, file header and optional header Magic: not a PE
//     image, so no decoder runs;
//   - an optional header cut short, smaller than its fixed fields or with an unknown Magic:
//     read as far as it goes, the missing bytes as zero;
//   - an NE or LE header cut short: its rows past the end read as zero.
#include "Orvane_PE.h"
#include "core/Format.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kNtFixedSize = 24;  // signature and file header
constexpr std::uint64_t kNeHeaderSize = 64;
constexpr std::uint64_t kLeHeaderSize = 196;
constexpr std::uint32_t kOptionalFixed32 = 96, kOptionalFixed64 = 112;  // before the directories

struct THeaderFault {
    std::int64_t Offset = -1;
    std::string Text;  // empty: no fault
};

THeaderFault FirstFault(const ByteView v) {
    const std::uint64_t size = v.size();
    if (v.z16(0) != IMAGE_DOS_SIGNATURE)
        return size < 2 ? THeaderFault{0, Fmt("file is too short for the DOS signature \"MZ\" (%d of 2 bytes)", size)}
                        : THeaderFault{0, Fmt("no DOS signature: the file starts with 0x%4.4X, not \"MZ\" (0x5A4D)",
                                              v.z16(0))};
    if (size < kDosHeaderSize)
        return {0, Fmt("file is shorter than the DOS header (%d of 64 bytes): read as an MS-DOS "
                       "program", size)};
    const auto lfanew = static_cast<std::int32_t>(v.z32(0x3C));
    if (lfanew < 0)
        return {0x3C, Fmt("e_lfanew %d is negative: read as an MS-DOS program", lfanew)};
    const auto nt = static_cast<std::uint64_t>(lfanew);
    if (nt >= size)
        return {0x3C, Fmt("e_lfanew 0x%X lies past the end of the file (%d bytes): read as an "
                          "MS-DOS program", nt, size)};
    const std::uint64_t have = size - nt;
    const auto at = static_cast<std::int64_t>(nt);
    switch (v.z16(nt)) {
        case IMAGE_OS2_SIGNATURE:
            if (have < kNeHeaderSize)
                return {at, Fmt("NE header cut short by the end of the file: %d of %d bytes", have,
                                kNeHeaderSize)};
            return {};
        case IMAGE_VXD_SIGNATURE:
            if (have < kLeHeaderSize)
                return {at, Fmt("LE header cut short by the end of the file: %d of %d bytes", have,
                                kLeHeaderSize)};
            return {};
        case static_cast<std::uint16_t>(IMAGE_NT_SIGNATURE): break;
        default:
            return {at, Fmt("no PE, NE or LE signature at e_lfanew 0x%X (found 0x%4.4X): read as "
                            "an MS-DOS program", nt, v.z16(nt))};
    }
    if (have >= 4 && v.z32(nt) != IMAGE_NT_SIGNATURE)
        return {at, Fmt("PE signature at 0x%X is followed by 0x%4.4X, not two zero bytes: not "
                        "read as a PE image", nt, v.z16(nt + 2))};
    if (have < sizeof(TImageNtHeaders))
        return {at, Fmt("NT headers cut short by the end of the file: %d of the %d bytes of "
                        "signature, file header and optional header Magic: not read as a PE image",
                        have, sizeof(TImageNtHeaders))};
    const std::uint64_t opt = nt + kNtFixedSize;
    const std::uint16_t magic = v.z16(opt);
    const std::uint32_t declared = v.z16(nt + 20);  // SizeOfOptionalHeader
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return {static_cast<std::int64_t>(opt),
                Fmt("optional header Magic 0x%4.4X is neither PE32 (0x010B) nor PE32+ (0x020B)", magic)};
    const bool pe64 = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    const std::uint32_t fixed = pe64 ? kOptionalFixed64 : kOptionalFixed32;
    if (declared < fixed)
        return {static_cast<std::int64_t>(nt + 20),
                Fmt("SizeOfOptionalHeader %d is smaller than the %s optional header's fixed fields "
                    "(%d bytes)", declared, pe64 ? "PE32+" : "PE32", fixed)};
    if (have - kNtFixedSize < declared)
        return {static_cast<std::int64_t>(opt),
                Fmt("optional header cut short by the end of the file: %d of %d bytes "
                    "(SizeOfOptionalHeader)", have - kNtFixedSize, declared)};
    return {};
}

}  // namespace

void CheckHeaders(const TReadContext& ctx, TReaderResults& r) {
    THeaderFault fault = FirstFault(ctx.View);
    if (!fault.Text.empty()) r.Warnings.push_back({"Headers", fault.Offset, std::move(fault.Text)});
}

}  // namespace vestrel
