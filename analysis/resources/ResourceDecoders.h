// Resource content as resource-script text, BMP files and single-image icon files.
//
// Every decoder comes as a pair: an item-level function over a TResourceItem of the open file
// (it makes a TResourceRawStream over the item and hands it on) and a stream-level function
// that reads the stream. None of them reads past the resource's bytes: data that ends early
// ends the decoding, and the lines already written stay. They never change the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Orvane_PE.h"
#include "resources/ResourceStream.h"

namespace vestrel {

// ---- string tables, accelerators, message tables, other text -------------------------------

// Clears ADest; "STRINGTABLE", "BEGIN", one line per non-empty string, "END".
void StringTableToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);
void DecodeStringTable(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest);

// Clears ADest; "<name> ACCELERATORS", "BEGIN", one line per entry, "END".
void AcceleratorsToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);
void DecodeAccelerators(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest);
// "VK_" and the key's name, or empty text for a key without a name.
std::string VirtualKeyName(std::uint8_t AKey);
// The character with code ACode, or empty text below 32.
std::string AcceleratorCharText(std::uint16_t ACode);

// Appends one "[0x%8.8X] text" line per message (ADest is not cleared).
void MessageTableToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);
void DecodeMessageTable(TResourceRawStream& AStream, TStringList& ADest);

// Replaces ADest with the bytes up to the first zero byte as 8-bit text, split into lines.
void ResourceToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);
void DecodeTextResource(TResourceRawStream& AStream, TStringList& ADest);

// ---- menus and dialogs ---------------------------------------------------------------------

void MenuToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);
void DecodeMenu(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest);
void DialogToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);
void DecodeDialog(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest);

// 16-bit characters up to a zero character or the end of the stream; the zero is consumed.
std::string ReadResourceString(TResourceRawStream& AStream);
// ", GRAYED, CHECKED" and so on; empty when no named flag is set.
std::string MenuFlagsText(std::uint16_t AFlags);
// Names of the set style bits joined by " | ".
std::string WindowStyleText(std::uint32_t AStyle, std::uint32_t AExStyle);
// "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX", or empty text.
std::string ControlClassName(std::uint16_t AAtom);

// The script text of any item, by its type: menu, dialog, string table, accelerators,
// message table, or the bytes as 8-bit text. ADest is replaced.
void ResourceItemToText(ByteView file, const TResourceItem& AItem, TStringList& ADest);

// ---- pictures ------------------------------------------------------------------------------

// A BMP file: the 14-byte file header, then the resource bytes. ADest is replaced.
// Throws EDecodeError when the resource is too short to hold its bitmap header.
void BitmapResourceToStream(ByteView file, const TResourceItem& AItem,
                            std::vector<std::uint8_t>& ADest);
void DecodeBitmapResource(TResourceRawStream& AStream, std::vector<std::uint8_t>& ADest);
// 2, 16 or 256 for 1, 4 or 8 bits per pixel; 0 otherwise.
std::int32_t PaletteEntryCount(std::uint16_t ABitCount);
// Offset of the pixel bits in the BMP file made from a bitmap resource of these bytes.
std::uint32_t BitmapPixelOffset(TResourceRawStream& AStream);

// A single-image .ico (ACursor false) or .cur (ACursor true) file from one RT_ICON or RT_CURSOR
// image: a DIB whose height counts colour bits and mask, or a PNG; cursor data starts with the
// hot spot. ADest is replaced. Throws EDecodeError when the image header is not there.
void IconResourceToStream(ByteView file, const TResourceItem& AItem,
                          std::vector<std::uint8_t>& ADest);
void DecodeIconImage(TResourceRawStream& AStream, bool ACursor, std::vector<std::uint8_t>& ADest);

// What an .ico/.cur directory entry says of an image, read from the image's own header (the
// one the system draws from): a DIB's BITMAPINFOHEADER or BITMAPCOREHEADER gives the width,
// half the height (it counts the mask as well), planes, bit count and the colours of its
// palette; a PNG's IHDR gives width, height and bit depth times channels. AImage starts at the
// header (after a cursor's hot spot). Empty when neither header is there, whole.
struct TIconImageInfo {
    std::uint8_t Width = 0;       // 1 to 255, or 0 for 256 (and any width the byte cannot hold)
    std::uint8_t Height = 0;      // the same
    std::uint8_t ColorCount = 0;  // palette entries below 8 bits per pixel, else 0
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 0;
};
std::optional<TIconImageInfo> IconImageInfo(ByteView AImage);

// ---- hex view ------------------------------------------------------------------------------

inline constexpr std::uint64_t kHexDumpLimit = 65536;
inline constexpr const char* kHexDumpTooBigText =
    "Resource is too big and it will be truncated for viewing.";
// One "%8.8X  %s  %s" line per 16 bytes of at most the first kHexDumpLimit bytes. Returns
// true when the bytes were cut to that limit.
bool HexDump(std::string_view ABytes, TStringList& ADest);

}  // namespace vestrel
