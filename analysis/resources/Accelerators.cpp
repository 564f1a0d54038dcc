// Accelerator tables as script text.
//
// Entries of 8 bytes (flags, key, command id, padding) up to and including the one flagged as
// the last; a table without that flag ends with the data.
#include "core/Format.h"
#include "resources/DecoderSupport.h"
#include "resources/ResourceDecoders.h"

namespace vestrel {

namespace {

// Each is a single bit of an entry's flags word and is tested on its own, so they combine freely.
// kLastEntry only ends the loop in DecodeAccelerators and never shows in the text.
constexpr std::uint16_t kVirtKey = 0x01, kNoInvert = 0x02, kShift = 0x04, kControl = 0x08,
                        kAlt = 0x10, kLastEntry = 0x80;

// The name lacks the "VK_" prefix, which VirtualKeyName puts in front.
struct KeyRow {
    std::uint8_t key;
    const char* name;
};

// Named keys; digits, letters, numpad and function keys are formatted in VirtualKeyName.
constexpr KeyRow kKeyNames[] = {
    {1, "LBUTTON"},    {2, "RBUTTON"},      {3, "CANCEL"},      {4, "MBUTTON"},
    {8, "BACK"},       {9, "TAB"},          {12, "CLEAR"},      {13, "RETURN"},
    {16, "SHIFT"},     {17, "CONTROL"},     {18, "MENU"},       {19, "PAUSE"},
    {20, "CAPITAL"},   {21, "KANA"},        {22, "HANGUL"},     {23, "JUNJA"},
    {24, "FINAL"},     {25, "HANJA"},       {26, "KANJI"},      {27, "ESCAPE"},
    {28, "CONVERT"},   {29, "NONCONVERT"},  {30, "ACCEPT"},     {31, "MODECHANGE"},
    {32, "SPACE"},     {33, "PRIOR"},       {34, "NEXT"},       {35, "END"},
    {36, "HOME"},      {37, "LEFT"},        {38, "UP"},         {39, "RIGHT"},
    {40, "DOWN"},      {41, "SELECT"},      {42, "PRINT"},      {43, "EXECUTE"},
    {44, "SNAPSHOT"},  {45, "INSERT"},      {46, "DELETE"},     {47, "HELP"},
    {91, "LWIN"},      {92, "RWIN"},        {93, "APPS"},       {106, "MULTIPLY"},
    {107, "ADD"},      {108, "SEPARATOR"},  {109, "SUBTRACT"},  {110, "DECIMAL"},
    {111, "DIVIDE"},   {144, "NUMLOCK"},    {145, "SCROLL"},    {160, "LSHIFT"},
    {161, "RSHIFT"},   {162, "LCONTROL"},   {163, "RCONTROL"},  {164, "LMENU"},
    {165, "RMENU"},    {229, "PROCESSKEY"}, {246, "ATTN"},      {247, "CRSEL"},
    {248, "EXSEL"},    {249, "EREOF"},      {250, "PLAY"},      {251, "ZOOM"},
    {252, "NONAME"},   {253, "PA1"},        {254, "OEM_CLEAR"},
};

// Returns null for a code without a row, so the caller has to test the result before using it.
const char* KeyName(std::uint8_t key) {
    for (const auto& row : kKeyNames)
        if (row.key == key) return row.name;
    return nullptr;
}

}  // namespace

// Gives an empty string for a code that no range or table row covers, such as 7.
std::string VirtualKeyName(std::uint8_t AKey) {
    // Only capital letters match here: code 97, the character 'a', is VK_NUMPAD1 by the next test.
    if ((AKey >= '0' && AKey <= '9') || (AKey >= 'A' && AKey <= 'Z'))
        return std::string("VK_") + static_cast<char>(AKey);
    if (AKey >= 96 && AKey <= 105) return Fmt("VK_NUMPAD%d", AKey - 96);
    // 116 gives VK_F5, and the last code, 135, gives VK_F24.
    if (AKey >= 112 && AKey <= 135) return Fmt("VK_F%d", AKey - 111);
    const char* name = KeyName(AKey);
    return name ? std::string("VK_") + name : std::string();
}

// Codes below 32 are control characters and give empty text, so the script line shows an empty
// pair of quotes.
std::string AcceleratorCharText(std::uint16_t ACode) {
    if (ACode < 32) return {};
    const char16_t unit = ACode;
    return Utf16ToUtf8(std::u16string_view(&unit, 1));
}

// The stream is local, so the end position that DecodeAccelerators leaves in it is of use only to
// those who call that function directly.
void AcceleratorsToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeAccelerators(AItem.Name, stream, ADest);
}

void DecodeAccelerators(std::string_view AName, TResourceRawStream& AStream, TStringList& ADest) {
    AStream.SetPosition(0);
    ADest.clear();
    ADest.push_back(Fmt("%s ACCELERATORS", AName));
    ADest.emplace_back("BEGIN");
    const ByteView data = AStream.Memory();
    // An incomplete entry at the end is dropped: 20 bytes give the entries at 0 and 8, and the
    // last 4 bytes are ignored.
    for (std::uint64_t pos = 0; data.contains(pos, 8); pos += 8) {
        const std::uint16_t flags = data.u16(pos);
        const std::uint16_t key = data.u16(pos + 2);
        const std::uint16_t id = data.u16(pos + 4);
        std::string line;
        if (flags & kVirtKey) {
            // Only the low byte of the key word counts: 0x0174 becomes 0x74, which is 116, or
            // VK_F5.
            line = Fmt("  %s, %d, VIRTKEY, ", VirtualKeyName(static_cast<std::uint8_t>(key & 0xFF)),
                       id);
            if (flags & kShift) line += "SHIFT, ";
            if (flags & kControl) line += "CONTROL, ";
            if (flags & kAlt) line += "ALT, ";
        } else {
            line = Fmt("  \"%s\", %d, ", AcceleratorCharText(key), id);
        }
        if (flags & kNoInvert) line += "NOINVERT, ";
        // Both branches and each option end in ", ", so two characters can always be cut: "
        // VK_F5, 100, VIRTKEY, " loses its last comma and space.
        line.resize(line.size() - 2);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();
        ADest.push_back(std::move(line));
        // Entries are read through the view, which does not move the stream, so the position is
        // set by hand. It ends just after the last entry written.
        AStream.SetPosition(pos + 8);
        // Tested after the line is added, because the flagged entry is itself part of the table.
        if (flags & kLastEntry) break;
    }
    ADest.emplace_back("END");
}

}  // namespace vestrel
