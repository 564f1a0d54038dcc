// Dialog templates, standard and extended, as script text.
//
// The fixed header is read from the data; a dialog shorter than its header gives no lines.
// Everything after it is read through the stream, where reads at the end come back short
// (missing bytes read as zero), the control loop stops when a control would start at or past
// the end, and the closing END is written in any case.
#include "core/Format.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

namespace {

// The same bit as DS_SETFONT. It tells DecodeDialog whether font fields follow the title, so it
// affects how the data is read and not just the style text.
constexpr std::uint32_t kSetFont = 0x40;

// WindowStyleText writes the name when the bit is set in the value.
struct StyleName {
    std::uint32_t bit;
    const char* name;
};

// The order here is the order in the text. WS_GROUP and WS_MINIMIZEBOX share 0x00020000, and
// WS_TABSTOP and WS_MAXIMIZEBOX share 0x00010000, so either of these bits yields two names.
constexpr StyleName kStyleNames[] = {
    {0x00000001, "DS_ABSALIGN"},     {0x00000002, "DS_SYSMODAL"},
    {0x00000020, "DS_LOCALEDIT"},    {0x00000040, "DS_SETFONT"},
    {0x00000080, "DS_MODALFRAME"},   {0x00000100, "DS_NOIDLEMSG"},
    {0x00000200, "DS_SETFOREGROUND"}, {0x00000004, "DS_3DLOOK"},
    {0x00000008, "DS_FIXEDSYS"},     {0x00000010, "DS_NOFAILCREATE"},
    {0x00000400, "DS_CONTROL"},      {0x00000800, "DS_CENTER"},
    {0x00001000, "DS_CENTERMOUSE"},  {0x00002000, "DS_CONTEXTHELP"},
    {0x00800000, "WS_BORDER"},       {0x40000000, "WS_CHILD"},
    {0x02000000, "WS_CLIPCHILDREN"}, {0x04000000, "WS_CLIPSIBLINGS"},
    {0x08000000, "WS_DISABLED"},     {0x00400000, "WS_DLGFRAME"},
    {0x00020000, "WS_GROUP"},        {0x00100000, "WS_HSCROLL"},
    {0x01000000, "WS_MAXIMIZE"},     {0x00010000, "WS_MAXIMIZEBOX"},
    {0x20000000, "WS_MINIMIZE"},     {0x00020000, "WS_MINIMIZEBOX"},
    {0x80000000, "WS_POPUP"},        {0x00080000, "WS_SYSMENU"},
    {0x00010000, "WS_TABSTOP"},      {0x00040000, "WS_THICKFRAME"},
    {0x10000000, "WS_VISIBLE"},      {0x00200000, "WS_VSCROLL"},
};

// Extended names written before the three either-or names that WindowStyleText picks from 0x1000,
// 0x2000 and 0x4000.
constexpr StyleName kExStyleNames[] = {
    {0x00000010, "WS_EX_ACCEPTFILES"},  {0x00000001, "WS_EX_DLGMODALFRAME"},
    {0x00000004, "WS_EX_NOPARENTNOTIFY"}, {0x00000008, "WS_EX_TOPMOST"},
    {0x00000020, "WS_EX_TRANSPARENT"},  {0x00000040, "WS_EX_MDICHILD"},
    {0x00000080, "WS_EX_TOOLWINDOW"},   {0x00000100, "WS_EX_WINDOWEDGE"},
    {0x00000200, "WS_EX_CLIENTEDGE"},   {0x00000400, "WS_EX_CONTEXTHELP"},
};

// Kept apart from kExStyleNames so that these names come after the either-or ones.
constexpr StyleName kExStyleNamesAfterPairs[] = {
    {0x00010000, "WS_EX_CONTROLPARENT"},
    {0x00020000, "WS_EX_STATICEDGE"},
    {0x00040000, "WS_EX_APPWINDOW"},
};

// A menu or class field of the dialog header: nothing, an ordinal, or a name.
void SkipNameOrOrdinal(TResourceRawStream& s) {
    // Remembered because telling the three forms apart uses up the first word, which for a name is
    // already its first character.
    const std::uint64_t field = s.Position();
    const std::uint16_t w = s.ReadU16();
    if (w == 0) return;
    // The ordinal is one more word, so this form takes 4 bytes in all.
    if (w == 0xFFFF) {
        s.ReadU16();
        return;
    }
    s.SetPosition(field);
    ReadResourceString(s);
}

// Positions and sizes are signed 16-bit values: 0xFFFB must print as -5, not 65531.
std::int16_t S16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// Controls start on 4-byte boundaries of the template. Creation data may have an odd length,
// so the padding is whatever reaches the next boundary (1 to 3 bytes), not only 0 or 2.
void AlignToDword(TResourceRawStream& s) { s.Cursor().Align4(); }

}  // namespace

// An atom outside the six predefined classes gives an empty string, which leaves the class field
// of the CONTROL line blank.
std::string ControlClassName(std::uint16_t AAtom) {
    switch (AAtom) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        case 0x83: return "LISTBOX";
        case 0x84: return "SCROLLBAR";
        case 0x85: return "COMBOBOX";
        default: return {};
    }
}

// Joins the names with " | ", normal styles first. Bits without a table row are left out, and if
// nothing matches the text is empty.
std::string WindowStyleText(std::uint32_t AStyle, std::uint32_t AExStyle) {
    std::string text;
    auto add = [&text](const char* name) {
        if (!text.empty()) text += " | ";
        text += name;
    };
    for (const auto& s : kStyleNames)
        if (AStyle & s.bit) add(s.name);
    // Zero adds nothing, but any other value adds one name from each of the three pairs below:
    // 0x10 gives WS_EX_ACCEPTFILES | WS_EX_LEFT | WS_EX_LTRREADING | WS_EX_RIGHTSCROLLBAR.
    if (AExStyle != 0) {
        for (const auto& s : kExStyleNames)
            if (AExStyle & s.bit) add(s.name);
        add(AExStyle & 0x1000 ? "WS_EX_RIGHT" : "WS_EX_LEFT");
        add(AExStyle & 0x2000 ? "WS_EX_RTLREADING" : "WS_EX_LTRREADING");
        add(AExStyle & 0x4000 ? "WS_EX_LEFTSCROLLBAR" : "WS_EX_RIGHTSCROLLBAR");
        for (const auto& s : kExStyleNamesAfterPairs)
            if (AExStyle & s.bit) add(s.name);
    }
    return text;
}

void DialogToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeDialog(AItem.Name, stream, ADest);
}

// Works in stream order: header, menu, class, title, font, then the controls. Each part has a
// variable length and starts where the one before it ended, so a field that is not printed must
// still be read or skipped.
void DecodeDialog(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest) {
    AStream.SetPosition(0);
    // Cleared before the header check, so a dialog that is too short leaves an empty list and not
    // the lines of an earlier call.
    ADest.clear();
    const ByteView data = AStream.Memory();
    // An extended template starts with the words 1 and 0xFFFF. In a standard one the same 4 bytes
    // are the style.
    const bool extended = data.contains(0, 4) && data.u16(0) == 1 && data.u16(2) == 0xFFFF;
    // Standard: two 4-byte styles, the control count and four 2-byte coordinates, 4 + 4 + 2 + 8 =
    // 18. Extended puts 8 more bytes in front.
    const std::uint64_t headerSize = extended ? 26 : 18;
    if (!data.contains(0, headerSize)) return;

    std::uint32_t style = 0, exStyle = 0;
    std::uint16_t count = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    if (extended) {
        // The extended header stores the extended style first, the standard header stores it
        // second. The controls below differ in the same way.
        exStyle = data.u32(8);
        style = data.u32(12);
        count = data.u16(16);
        x = S16(data.u16(18));
        y = S16(data.u16(20));
        cx = S16(data.u16(22));
        cy = S16(data.u16(24));
    } else {
        style = data.u32(0);
        exStyle = data.u32(4);
        count = data.u16(8);
        x = S16(data.u16(10));
        y = S16(data.u16(12));
        cx = S16(data.u16(14));
        cy = S16(data.u16(16));
    }
    ADest.push_back(Fmt("%s %s %d, %d, %d, %d", AName, extended ? "DIALOGEX" : "DIALOG", x, y, cx,
                        cy));
    ADest.push_back(Fmt("STYLE %s", WindowStyleText(style, exStyle)));

    // The header was read through the view, which leaves the stream at 0, so the stream has to be
    // moved past it.
    AStream.SetPosition(headerSize);
    SkipNameOrOrdinal(AStream);  // menu
    SkipNameOrOrdinal(AStream);  // window class
    const std::string title = ReadResourceString(AStream);
    if (!title.empty()) ADest.push_back(Fmt("CAPTION \"%s\"", title));
    // Without the bit the font fields are absent, and reading them would consume the bytes of the
    // first control.
    if (style & kSetFont) {
        const std::uint16_t pointSize = AStream.ReadU16();
        std::uint16_t weight = 0;
        std::uint8_t italic = 0, charset = 0;
        if (extended) {
            // Only the extended form has these 4 bytes between the point size and the face name.
            weight = AStream.ReadU16();
            italic = AStream.ReadU8();
            charset = AStream.ReadU8();
        }
        const std::string face = ReadResourceString(AStream);
        // Italic and charset share one number, italic in the high byte: italic 1 with charset 204
        // prints 1 * 256 + 204 = 460.
        if (extended)
            ADest.push_back(Fmt("FONT %d, \"%s\", %d, %d", pointSize, face, weight,
                                italic * 256 + charset));
        else
            ADest.push_back(Fmt("FONT %d, \"%s\"", pointSize, face));
    }
    ADest.emplace_back("BEGIN");
    AlignToDword(AStream);

    for (std::uint32_t i = 0; i < count; ++i) {
        // The count comes from the data and can be as high as 65535. Since reads past the end give
        // zeros, a short template would otherwise produce a blank CONTROL line for each missing
        // control.
        if (AStream.AtEnd()) break;
        std::uint32_t cstyle = 0, cexStyle = 0, helpId = 0, id = 0;
        std::int16_t c_x = 0, c_y = 0, c_cx = 0, c_cy = 0;
        if (extended) {
            helpId = AStream.ReadU32();
            cexStyle = AStream.ReadU32();
            cstyle = AStream.ReadU32();
        } else {
            cstyle = AStream.ReadU32();
            cexStyle = AStream.ReadU32();
        }
        c_x = S16(AStream.ReadU16());
        c_y = S16(AStream.ReadU16());
        c_cx = S16(AStream.ReadU16());
        c_cy = S16(AStream.ReadU16());
        // The id takes 4 bytes in an extended template and 2 in a standard one. The wrong width
        // would shift every field after it.
        id = extended ? AStream.ReadU32() : AStream.ReadU16();

        // Class and title: 0xFFFF and an ordinal, or a zero-terminated name (its first
        // character is read again as part of the name).
        std::string className;
        // Kept so that a name can be read again from its first character. The title below reuses
        // both variables.
        std::uint64_t field = AStream.Position();
        std::uint16_t w = AStream.ReadU16();
        if (w == 0xFFFF) {
            className = ControlClassName(AStream.ReadU16());
        } else if (w != 0) {
            AStream.SetPosition(field);
            className = ReadResourceString(AStream);
        }
        std::string text;
        field = AStream.Position();
        w = AStream.ReadU16();
        if (w == 0xFFFF) {
            // A title given as an ordinal is shown as its decimal number: the words 0xFFFF and
            // 0x0065 give "101".
            text = std::to_string(AStream.ReadU16());
        } else if (w != 0) {
            AStream.SetPosition(field);
            text = ReadResourceString(AStream);
        }

        const std::string styleText = WindowStyleText(cstyle, cexStyle);
        // The casts show a 32-bit id or help id of 0xFFFFFFFF as -1. A standard id has only 16
        // bits, so 0xFFFF prints as 65535.
        if (extended)
            ADest.push_back(Fmt("  CONTROL \"%s\", %d, %s, %s, %d, %d, %d, %d, %d", text,
                                static_cast<std::int32_t>(id), className, styleText, c_x, c_y, c_cx,
                                c_cy, static_cast<std::int32_t>(helpId)));
        else
            ADest.push_back(Fmt("  CONTROL \"%s\", %d, %s, %s, %d, %d, %d, %d", text, id,
                                className, styleText, c_x, c_y, c_cx, c_cy));

        const std::uint16_t extra = AStream.ReadU16();
        // The offset counts from just after the length word: a length of 6 skips the six bytes
        // that follow it. The creation data is not shown in the text.
        if (extra > 0) AStream.Seek(extra, TResourceRawStream::TSeekOrigin::soCurrent);
        // Has to come after the skip, since the length of the creation data decides the padding: a
        // control that ends at 61 is followed by one at 64.
        AlignToDword(AStream);
    }
    ADest.emplace_back("END");
}

}  // namespace vestrel
