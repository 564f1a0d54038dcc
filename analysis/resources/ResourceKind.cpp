// What a resource is, and the file it is saved as.
#include "resources/ResourceKind.h"

#include "resources/IconGroups.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

// Sorts resources into kinds by their type number and turns each one into the bytes, extension and
// name of the file it is saved as. The kind steers everything after it: pictures go through
// ResourcePicture, script types are decoded to lines, and the rest is copied as it stands. A
// failed conversion leaves by exception, so a caller that still wants a file asks RawResourceFile.
// No state is kept between calls, and the file name is built apart from the content.
TResourceKind ResourceKindOf(std::uint32_t ATyp) {
    switch (ATyp) {
        case RT_MENU:
        case RT_DIALOG:
        case RT_STRING:
        case RT_ACCELERATOR:
        case RT_MESSAGETABLE: return TResourceKind::ScriptText;
        case RT_HTML:
        case RT_MANIFEST:
        case RT_REGISTRY: return TResourceKind::PlainText;
        case RT_BITMAP: return TResourceKind::Bitmap;
        case RT_ICON: return TResourceKind::Icon;
        case RT_CURSOR: return TResourceKind::Cursor;
        case RT_GROUP_ICON: return TResourceKind::IconGroup;
        case RT_GROUP_CURSOR: return TResourceKind::CursorGroup;
        default: return TResourceKind::Raw;
    }
}

bool IsTextKind(TResourceKind AKind) {
    return AKind == TResourceKind::ScriptText || AKind == TResourceKind::PlainText;
}

bool IsPictureKind(TResourceKind AKind) {
    switch (AKind) {
        case TResourceKind::Bitmap:
        case TResourceKind::Icon:
        case TResourceKind::Cursor:
        case TResourceKind::IconGroup:
        case TResourceKind::CursorGroup: return true;
        default: return false;
    }
}

// Both header layouts are read within the first 16 bytes: the later bit count sits at 14 and takes
// two. A 12-byte core header therefore also needs four bytes after it to pass.
bool LooksLikeBitmap(ByteView AData) {
    if (!AData.contains(0, 16)) return false;
    std::uint16_t bits = 0;
    switch (AData.u32(0)) {
        case 12: bits = AData.u16(10); break;  // core header: 16-bit width and height
        case 16: case 40: case 52: case 56: case 64: case 108: case 124:
            bits = AData.u16(14);
            break;
        default: return false;
    }
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

TResourcePicture ResourcePicture(const TPEReader& AReader, const TResourceItem& AItem,
                                 TResourceKind AKind) {
    const ByteView file = AReader.View();
    TResourcePicture picture;
    switch (AKind) {
        case TResourceKind::Bitmap:
            // This test has to come before the conversion, which would wrap any bytes in a BMP
            // file header.
            if (!LooksLikeBitmap(TResourceRawStream(file, AItem).Memory()))
                throw EDecodeError("no bitmap header");
            BitmapResourceToStream(file, AItem, picture.Bytes);
            picture.Extension = ".bmp";
            break;
        case TResourceKind::Icon:
        case TResourceKind::Cursor: {
            TResourceRawStream stream(file, AItem);
            DecodeIconImage(stream, AKind == TResourceKind::Cursor, picture.Bytes);
            picture.Extension = AKind == TResourceKind::Cursor ? ".cur" : ".ico";
            break;
        }
        case TResourceKind::IconGroup:
        case TResourceKind::CursorGroup:
            // A group holds only references to its images, so this call needs the reader to find
            // them, not just the item's own bytes.
            IconGroupToStream(AReader, AItem, picture.Bytes);
            picture.Extension = AKind == TResourceKind::CursorGroup ? ".cur" : ".ico";
            break;
        default: throw EDecodeError("not a picture");
    }
    return picture;
}

TResourcePicture ResourcePicture(const TPEReader& AReader, const TResourceItem& AItem) {
    const TResourceKind kind = ResourceKindOf(AItem);
    // Unlike the overload above, this one does not refuse other kinds outright: they are tried as
    // a bitmap, and LooksLikeBitmap decides whether that throws.
    return ResourcePicture(AReader, AItem, IsPictureKind(kind) ? kind : TResourceKind::Bitmap);
}

TResourceFile RawResourceFile(const TPEReader& AReader, const TResourceItem& AItem) {
    // Kind stays the resource's own even though the extension is ".bin", so a picture saved raw
    // still reports its picture kind.
    return {ResourceKindOf(AItem), ".bin", std::string(TResourceRawStream(AReader.View(), AItem).Bytes())};
}

TResourceFile ResourceFile(const TPEReader& AReader, const TResourceItem& AItem) {
    const TResourceKind kind = ResourceKindOf(AItem);
    if (IsPictureKind(kind)) {
        TResourcePicture picture = ResourcePicture(AReader, AItem, kind);
        return {kind, std::string(picture.Extension),
                std::string(picture.Bytes.begin(), picture.Bytes.end())};
    }
    if (kind == TResourceKind::ScriptText) {
        TStringList lines;
        ResourceItemToText(AReader.View(), AItem, lines);
        std::string text;
        // The last line gets its CR LF too, and a decoder that yields no lines gives an empty
        // file.
        for (const auto& l : lines) {
            text += l;
            text += "\r\n";
        }
        return {kind, ".txt", std::move(text)};
    }
    TResourceFile raw = RawResourceFile(AReader, AItem);
    // The bytes are not converted or cut at a zero byte, as DecodeTextResource would do for
    // display; only the extension differs from the raw file.
    if (kind == TResourceKind::PlainText) raw.Extension = ".txt";
    return raw;
}

namespace {
std::string FilePart(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    std::string out;
    for (char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        // This works byte by byte, so a character stored as two bytes becomes two underscores.
        out += keep ? c : '_';
        if (out.size() == 64) break;  // names can be 32,767 characters; file names cannot
    }
    // An empty name, or one that is just a pair of quotes, still gives "_", so the three-part
    // pattern holds.
    return out.empty() ? std::string("_") : out;
}
}  // namespace

std::string ResourceFileName(const TResourceItem& AItem, std::string_view AExtension) {
    return FilePart(AItem.TypeName) + "_" + FilePart(AItem.Name) + "_" + FilePart(AItem.Lang) +
           std::string(AExtension);
}

}  // namespace vestrel
