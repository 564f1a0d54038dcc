// The resource writer's round trips. The low two bits of the first byte pick what the rest is:
//   0: a version block. It is read, its version numbers and a string changed, the block
//      rebuilt and read again: the fixed information and every string table must come back.
//   1: a whole image. Its version resource (type 16, name 1, language 0) is replaced by a small
//      block, and the next bits of the first byte add more edits to the same rewrite: bit 2 a
//      new RCDATA resource, bit 3 the removal of the first resource, bit 4 a new application
//      icon, bit 5 the manifest's execution level. When the rewrite succeeds, the new image's
//      resources must be exactly the ones intended, byte for byte, and the symbol table must
//      still stand where the file header says.
//   2: an .ico file for the icon edit: when it is accepted, the group written must list exactly
//      the icons added, each with the image's bytes.
//   3: a manifest for the execution-level edit: when it is accepted, a second edit must find
//      the level the first one wrote.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Orvane_VersionInfo.h"
#include "versioninfo/ResourceEdits.h"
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

// A valid .ico of two small bitmap images.
std::string SmallIcon() {
    std::string ico("\0\0\1\0\2\0", 6);
    const auto put32 = [&](std::uint32_t v) { ico.append(reinterpret_cast<const char*>(&v), 4); };
    for (std::uint32_t i = 0; i < 2; ++i) {
        ico += std::string("\x10\x10\0\0\1\0\x20\0", 8);
        put32(48);
        put32(6 + 32 + 48 * i);
    }
    for (int i = 0; i < 2; ++i) {
        std::string image(48, static_cast<char>(i + 1));
        image.replace(0, 4, std::string("\x28\0\0\0", 4));
        ico += image;
    }
    return ico;
}

void ImageRoundTrip(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
    vestrel::VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = vestrel::VS_FFI_SIGNATURE;
    std::string block, error;
    Check(vestrel::BuildVersionBlock(fixed, {{{0x409, 1200}, {{"CompanyName", "Fuzz"}}}}, block, error));
    std::vector<vestrel::TResourceEdit> edits(1);
    edits[0].Type = {false, 16, {}};
    edits[0].Name = {false, 1, {}};
    edits[0].Data = block;
    const vestrel::ByteView image{data, size};
    std::vector<vestrel::TRawResource> current;
    const bool collected = vestrel::CollectResources(image, current, error);
    if (mode & 4) {
        vestrel::TResourceEdit e;
        e.Type = {false, 10, {}};
        e.Name = {true, 0, u"FUZZ"};
        e.Lang = {false, 0x409, {}};
        e.Data = "added";
        edits.push_back(e);
    }
    if ((mode & 8) && collected && !current.empty()) {
        vestrel::TResourceEdit e;
        e.Action = vestrel::TResourceEdit::TAction::Remove;
        e.Type = current[0].Type;
        e.Name = current[0].Name;
        e.AnyLang = true;
        edits.push_back(e);
    }
    if ((mode & 16) && collected) {
        std::string summary;
        if (!vestrel::IconEdits(current, SmallIcon(), edits, summary, error)) return;
    }
    if ((mode & 32) && collected) {
        vestrel::TResourceEdit e;
        e.Type = {false, 24, {}};
        e.Name = {false, 1, {}};
        e.Data = vestrel::NewManifest("asInvoker");
        for (const vestrel::TRawResource& r : current)
            if (!r.Type.IsName && r.Type.Id == 24) {
                std::string text = r.Data, before;
                if (vestrel::SetExecutionLevel(text, "requireAdministrator", before, error)) e.Data = text;
                e.Name = r.Name;
                e.Lang = r.Lang;
                break;
            }
        edits.push_back(e);
    }
    vestrel::TResourceRewrite result;
    if (!vestrel::RewriteResources(image, edits, true, result, error)) return;
    std::vector<vestrel::TRawResource> now;
    Check(vestrel::CollectResources({result.Image.data(), result.Image.size()}, now, error));
    std::vector<vestrel::TRawResource> want = result.Resources;
    Check(now.size() == want.size());
    std::sort(want.begin(), want.end(), vestrel::ResourceKeyLess);
    std::sort(now.begin(), now.end(), vestrel::ResourceKeyLess);
    for (std::size_t i = 0; i < now.size(); ++i)
        Check(now[i].Type == want[i].Type && now[i].Name == want[i].Name && now[i].Lang == want[i].Lang &&
              now[i].CodePage == want[i].CodePage && now[i].Data == want[i].Data);
    if (!result.SymbolTable.empty()) {
        const vestrel::ByteView v{result.Image.data(), result.Image.size()};
        const std::uint32_t at = v.z32(static_cast<std::uint64_t>(v.z32(0x3C)) + 12);
        Check(v.contains(at, result.SymbolTable.size()) && v.bytes(at, result.SymbolTable.size()) == result.SymbolTable);
    }
}

void IconRoundTrip(const std::uint8_t* data, std::size_t size) {
    const std::string_view ico(reinterpret_cast<const char*>(data), size);
    std::vector<vestrel::TRawResource> resources;
    std::vector<vestrel::TResourceEdit> edits;
    std::string summary, error;
    if (!vestrel::IconEdits(resources, ico, edits, summary, error)) return;
    Check(vestrel::ApplyResourceEdits(resources, edits, error));
    const std::uint16_t count = static_cast<std::uint16_t>(data[4] | data[5] << 8);
    Check(resources.size() == count + 1u);
    const vestrel::TRawResource& group = resources.back();
    Check(group.Type.Id == 14 && group.Data.size() == 6 + 14u * count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t id;
        std::memcpy(&id, group.Data.data() + 6 + 14 * i + 12, 2);
        std::uint32_t length, offset;
        std::memcpy(&length, data + 6 + 16 * i + 8, 4);
        std::memcpy(&offset, data + 6 + 16 * i + 12, 4);
        Check(resources[i].Type.Id == 3 && resources[i].Name.Id == id && resources[i].Data == ico.substr(offset, length));
    }
}

void ManifestRoundTrip(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size), before, error;
    if (!vestrel::SetExecutionLevel(text, "highestAvailable", before, error)) return;
    Check(vestrel::SetExecutionLevel(text, "asInvoker", before, error));
    Check(before == "highestAvailable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    switch (data[0] & 3) {
        case 0: BlockRoundTrip(data + 1, size - 1); break;
        case 1: ImageRoundTrip(data[0], data + 1, size - 1); break;
        case 2: IconRoundTrip(data + 1, size - 1); break;
        default: ManifestRoundTrip(data + 1, size - 1); break;
    }
    return 0;
}
