// What a resource is, and the file it is saved as: the one place that decides it by the
// resource's type. The CLI's --resource and --extract-all and the viewer's resource page ask
// here instead of comparing type numbers themselves.
//
// Kinds by type:
//   RT_MENU, RT_DIALOG, RT_STRING, RT_ACCELERATOR, RT_MESSAGETABLE  script text (decoded)
//   RT_HTML, RT_MANIFEST, RT_REGISTRY                                plain text (its bytes)
//   RT_BITMAP                                                        bitmap picture
//   RT_ICON, RT_CURSOR                                               one icon or cursor image
//   RT_GROUP_ICON, RT_GROUP_CURSOR                                   icon or cursor group
//   anything else                                                    raw bytes
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Orvane_PE.h"

namespace vestrel {

enum class TResourceKind { Raw, ScriptText, PlainText, Bitmap, Icon, Cursor, IconGroup, CursorGroup };

TResourceKind ResourceKindOf(std::uint32_t ATyp);
inline TResourceKind ResourceKindOf(const TResourceItem& AItem) { return ResourceKindOf(AItem.Typ); }

// Script text or plain text: the text view shows it.
bool IsTextKind(TResourceKind AKind);
// A bitmap, an icon or cursor image, or a group of them: it has a picture file.
bool IsPictureKind(TResourceKind AKind);

// A device-independent bitmap header of a known size and bit depth at the start of AData.
// The BMP conversion itself takes any bytes, which would make a file no viewer opens.
bool LooksLikeBitmap(ByteView AData);

// A picture file: its bytes and the extension it is saved under.
struct TResourcePicture {
    std::string_view Extension;  // ".bmp", ".ico" or ".cur"
    std::vector<std::uint8_t> Bytes;
};

// The picture file of AItem read as AKind: a bitmap as a BMP file (only when its bytes start
// with a bitmap header), an icon or cursor image as a single-image .ico or .cur file, a group
// as a multi-image .ico or .cur file of the images it names. Throws EDecodeError when the
// bytes are no such picture, or AKind is no picture kind.
TResourcePicture ResourcePicture(const TPEReader& AReader, const TResourceItem& AItem,
                                 TResourceKind AKind);
// The picture of any resource: the one of its own kind, or, for a resource that is no
// picture, its bytes read as a bitmap.
TResourcePicture ResourcePicture(const TPEReader& AReader, const TResourceItem& AItem);

// The file a resource is saved as, by its kind: pictures as their picture file, script text as
// its lines with CR LF ends (".txt"), plain text as its bytes (".txt"), anything else as its
// bytes (".bin"). Throws when the content cannot be decoded; the resource's bytes (".bin",
// RawResourceFile) are then what is left to save.
struct TResourceFile {
    TResourceKind Kind = TResourceKind::Raw;
    std::string Extension;
    std::string Bytes;
};
TResourceFile ResourceFile(const TPEReader& AReader, const TResourceItem& AItem);

// The name a resource's file takes: TYPE_NAME_LANG and AExtension, each part without its
// double quotes, cut to 64 characters, with characters other than letters, digits, '-', '.'
// and '_' as '_' ("ICON_1_1033.ico", "MYTYPE_MYDATA_1033.bin").
std::string ResourceFileName(const TResourceItem& AItem, std::string_view AExtension);
TResourceFile RawResourceFile(const TPEReader& AReader, const TResourceItem& AItem);

}  // namespace vestrel
