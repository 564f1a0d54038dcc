// Rewriting an image's resource section: every resource of the file is collected with its bytes,
// one resource is replaced (or added), and a new resource directory is built and placed:
//   - in the resource section itself when the new tree fits its raw data and its address room;
//   - else in that section grown, when it is the last section of the image;
//   - else in a new section after the last one (the old tree stays behind, unreferenced).
// The data directory, the section headers, SizeOfImage, SizeOfInitializedData and the checksum
// follow. Bytes after the last section (an overlay) move with the end of the sections.
//
// A file with an Authenticode signature is refused unless the signature is to be dropped: any
// change makes it invalid. Dropping it clears the certificate directory entry and cuts the
// certificate table off the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteView.h"

namespace vestrel {

// A resource directory entry: an id, or a name (UTF-16, as stored).
struct TResId {
    bool IsName = false;
    std::uint32_t Id = 0;
    std::u16string Name;
    bool operator==(const TResId&) const = default;
};
// Directory order: names first (by their letters, upper-cased), then ids ascending.
bool ResIdLess(const TResId& a, const TResId& b);

struct TRawResource {
    TResId Type, Name, Lang;
    std::uint32_t CodePage = 0;
    std::string Data;
};

// Type, then name, then language, each in directory order.
bool ResourceKeyLess(const TRawResource& a, const TRawResource& b);

// Every resource of the image with its bytes, in tree order. False (with `error`) when the tree
// cannot be walked whole or a resource's bytes do not lie in the file: such a file is not
// rewritten, since resources would be lost. No resource directory: true, empty list.
bool CollectResources(ByteView image, std::vector<TRawResource>& out, std::string& error);

enum class TResourcePlacement { InPlace, GrownLastSection, NewSection };

struct TResourceRewrite {
    std::vector<std::uint8_t> Image;  // the new file
    TResourcePlacement Placement = TResourcePlacement::InPlace;
    std::vector<TRawResource> Resources;  // what the new tree holds
    bool CertificateTableCut = false;     // a dropped certificate table was cut off the end
};

// Replaces the resource (type, name, lang) with `data` (added when there is none; a replaced one
// keeps its code page, an added one takes `codePage`).
bool RewriteResource(ByteView image, const TResId& type, const TResId& name, const TResId& lang,
                     std::uint32_t codePage, const std::string& data, bool dropSignature,
                     TResourceRewrite& result, std::string& error);

}  // namespace vestrel
