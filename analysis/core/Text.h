// Text conversions: 8-bit ANSI code page to UTF-8, UTF-16 to UTF-8, ASCII case folding, and
// date-time values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestrel {

// The ANSI code page used for 8-bit text from the file (process-wide, 1252 by default).
unsigned AnsiCodePage();
void SetAnsiCodePage(unsigned codePage);

// 8-bit text in the ANSI code page to UTF-8.
std::string AnsiToUtf8(std::string_view bytes);
std::string AnsiToUtf8(std::string_view bytes, unsigned codePage);
// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
// UTF-8 to UTF-16 code units; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

char AsciiLower(char c);
bool SameTextAscii(std::string_view a, std::string_view b);

// Date-time value of the platform: days since 1899-12-30, as a double.
using TDateTime = double;
// 32-bit unsigned seconds since 1970-01-01, no time-zone shift.
TDateTime UnixTimeToDateTime(std::uint32_t seconds);
// "yyyy-mm-dd hh:mm:ss", or the date alone when the time is exactly midnight.
std::string DateTimeToText(TDateTime value);

}  // namespace vestrel
