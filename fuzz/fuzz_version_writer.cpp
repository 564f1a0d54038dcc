// The version writer's round trip. The first byte picks what the rest is:
//   0: a version block. It is read, its version numbers and a string changed, the block
//      rebuilt and read again: the fixed information and every string table must come back.
//   1: a whole image. Its version resource (type 16, name 1, language 0) is replaced by a small
//      block; when the rewrite succeeds, the new image's resources must be exactly the ones
//      intended, byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Orvane_VersionInfo.h"
#include "versioninfo/ResourceSectionRewriter.h"
#include "versioninfo/VersionBlockReader.h"
#include "versioninfo/VersionBlockWriter.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void BlockRoundTrip(const std::uint8_t* data, std::size_t size) {
    vestrel::TVersionInformation vi;
    vi.ReadBlock({data, size});
    if (!vi.Valid()) return;
    vi.SetFileVersionNumber({1, 2, 3, static_cast<std::int32_t>(size & 0xFFFF)});
    vi.SetProductVersionNumber({65535, 0, 7, 9});
    vi.SetCompanyName("Changed \xC3\xA9");
    const std::string block = vi.BuildBlock();
    if (block.empty()) return;  // longer than a block can say
    vestrel::TVersionInformation again;
    again.ReadBlock({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
    Check(again.Valid());
    Check(again.StringTables() == vi.StringTables());
    const auto a = again.FixedInfo(), b = vi.FixedInfo();
    Check(std::memcmp(&a, &b, sizeof a) == 0);
    Check(again.FileVersionNumber() == vi.FileVersionNumber());
    Check(again.ProductVersionNumber() == vi.ProductVersionNumber());
}

void ImageRoundTrip(const std::uint8_t* data, std::size_t size) {
    vestrel::VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = vestrel::VS_FFI_SIGNATURE;
    std::string block, error;
    Check(vestrel::BuildVersionBlock(fixed, {{{0x409, 1200}, {{"CompanyName", "Fuzz"}}}}, block, error));
    vestrel::TResourceRewrite result;
    const vestrel::TResId type{false, 16, {}}, name{false, 1, {}}, lang{false, 0, {}};
    if (!vestrel::RewriteResource({data, size}, type, name, lang, 0, block, true, result, error)) return;
    std::vector<vestrel::TRawResource> now;
    Check(vestrel::CollectResources({result.Image.data(), result.Image.size()}, now, error));
    std::vector<vestrel::TRawResource> want = result.Resources;
    Check(now.size() == want.size());
    std::sort(want.begin(), want.end(), vestrel::ResourceKeyLess);
    std::sort(now.begin(), now.end(), vestrel::ResourceKeyLess);
    for (std::size_t i = 0; i < now.size(); ++i)
        Check(now[i].Type == want[i].Type && now[i].Name == want[i].Name && now[i].Lang == want[i].Lang &&
              now[i].CodePage == want[i].CodePage && now[i].Data == want[i].Data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        ImageRoundTrip(data + 1, size - 1);
    else
        BlockRoundTrip(data + 1, size - 1);
    return 0;
}
