// Rewriting an image's resource section: every resource of the file is collected with its bytes,
// a list of edits (set, remove) is applied to them, and a new resource directory is built and
// placed:
//   - in the resource section itself when the new tree fits its raw data and its address room;
//   - else in that section grown, when it is the last section of the image;
//   - else in a new section `.rsrc2` after the last one (the old tree stays behind,
//     unreferenced, and its bytes are used for nothing else: the file grows).
// The data directory, the section headers, SizeOfImage, SizeOfInitializedData and the checksum
// follow. The bytes after the last section (an overlay, the COFF symbol table with its string
// table, debug data outside the sections) move with the end of the sections, and every file
// offset that points at them follows: PointerToSymbolTable and the debug entries'
// PointerToRawData. A section that holds the symbol table or debug data is neither rewritten
// in place nor grown.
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
// Ids equal, names without regard to ASCII letter case (as the loader finds them).
bool SameResId(const TResId& a, const TResId& b);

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

// One change to the resources. Set: the resource (Type, Name, Lang) gets Data (added with
// CodePage when there is none; a replaced one keeps its code page). Remove: the resource goes
// (every language of Type/Name when AnyLang); removing what is not there is an error naming
// Label.
struct TResourceEdit {
    enum class TAction { Set, Remove };
    TAction Action = TAction::Set;
    TResId Type, Name, Lang;
    bool AnyLang = false;
    bool MustExist = true;  // a Remove of nothing is an error
    std::uint32_t CodePage = 0;
    std::string Data;
    std::string Label;  // how the user named it, for messages
};

// Applies the edits in order to a collected resource list.
bool ApplyResourceEdits(std::vector<TRawResource>& resources, const std::vector<TResourceEdit>& edits,
                        std::string& error);

struct TResourceRewrite {
    std::vector<std::uint8_t> Image;  // the new file
    TResourcePlacement Placement = TResourcePlacement::InPlace;
    std::vector<TRawResource> Resources;  // what the new tree holds
    bool CertificateTableCut = false;     // a dropped certificate table was cut off the end
    std::string SymbolTable;              // the COFF symbol and string tables (empty: none)
};

// The edits applied in one rewrite.
bool RewriteResources(ByteView image, const std::vector<TResourceEdit>& edits, bool dropSignature,
                      TResourceRewrite& result, std::string& error);

// Replaces the resource (type, name, lang) with `data` (added when there is none; a replaced one
// keeps its code page, an added one takes `codePage`).
bool RewriteResource(ByteView image, const TResId& type, const TResId& name, const TResId& lang,
                     std::uint32_t codePage, const std::string& data, bool dropSignature,
                     TResourceRewrite& result, std::string& error);

}  // namespace vestrel
