// Standard menu templates as script text.
//
// After the 4-byte header come the items in order: a popup item (flags, text) opens a level
// of its own, a plain item (flags, command id, text) may close its level with the last-item
// flag, and closing a level whose popup was itself last closes the level around it too.
// A menu that ends early just stops: the levels still open get no END line.
#include <algorithm>
#include <vector>

#include "core/Format.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

namespace {

constexpr std::uint16_t kPopup = 0x10, kLastItem = 0x80;
// Indentation stops growing past this depth, so that a menu nested thousands of levels deep
// does not blow each line up to the size of the whole resource.
constexpr std::size_t kMaxIndentDepth = 16;

std::string Indent(std::size_t depth) {
    return std::string(2 * std::min(depth, kMaxIndentDepth), ' ');
}

}  // namespace

std::string ReadResourceString(TResourceRawStream& AStream) {
    return AStream.Cursor().Text16z();
}

std::string MenuFlagsText(std::uint16_t AFlags) {
    static constexpr struct {
        std::uint16_t bit;
        const char* name;
    } kFlags[] = {{0x01, "GRAYED, "},   {0x02, "INACTIVE, "},     {0x04, "BITMAP, "},
                  {0x100, "OWNERDRAW, "}, {0x08, "CHECKED, "},    {0x20, "MENUBARBREAK, "},
                  {0x40, "MENUBREAK, "}};
    std::string text = ", ";
    for (const auto& f : kFlags)
        if (AFlags & f.bit) text += f.name;
    text.resize(text.size() - 2);
    return text;
}

void MenuToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeMenu(AItem.Name, stream, ADest);
}

void DecodeMenu(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest) {
    ADest.clear();
    ADest.push_back(Fmt("%s MENU", AName));
    AStream.SetPosition(4);
    std::size_t depth = 0;
    // One entry per open popup block: whether its popup item was the last of its level.
    std::vector<bool> blocks;
    auto closeLevel = [&] {
        while (depth > 0) {
            --depth;
            ADest.push_back(Indent(depth) + "END");
            const bool popupWasLast = blocks.back();
            blocks.pop_back();
            if (!popupWasLast) break;
        }
    };
    while (!AStream.AtEnd()) {
        std::uint16_t flags = 0;
        if (!AStream.TryReadU16(flags)) break;
        std::uint16_t id = 0;
        if (!(flags & kPopup)) id = AStream.ReadU16();
        const std::string text = ReadResourceString(AStream);
        if (flags & kPopup) {
            // A popup without text opens no block: its items belong to this level.
            if (text.empty()) continue;
            ADest.push_back(Fmt("%sPOPUP \"%s\"", Indent(depth), text));
            ADest.push_back(Indent(depth) + "BEGIN");
            blocks.push_back((flags & kLastItem) != 0);
            ++depth;
            continue;
        }
        if (id == 0 && text.empty())
            ADest.push_back(Indent(depth) + "MENUITEM SEPARATOR");
        else
            ADest.push_back(
                Fmt("%sMENUITEM \"%s\", %d%s", Indent(depth), text, id, MenuFlagsText(flags)));
        if (flags & kLastItem) closeLevel();
    }
}

}  // namespace vestrel
