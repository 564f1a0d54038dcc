// 8-bit and UTF-16 text to UTF-8: the ASCII runs copied in bulk, the rest byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "core/Text.h"

namespace {

using vestrel::AnsiToUtf8;
using vestrel::Utf16ToUtf8;

TEST(Text, AnsiToUtf8) {
    const std::string longAscii = "kernel32.dll GetProcAddress";  // longer than a word
    const std::string bad = "\xEF\xBF\xBD";                         // U+FFFD
    struct Case {
        std::string in;
        unsigned codePage;
        std::string out;
    };
    const Case cases[] = {
        {"", 1252, ""},
        {longAscii, 1252, longAscii},
        {"\x80", 1252, "\xE2\x82\xAC"},                          // euro sign
        {"\x81\x8D\x8F\x90\x9D", 1252, bad + bad + bad + bad + bad},  // undefined in 1252
        {"caf\xE9", 1252, "caf\xC3\xA9"},                        // tail after a short run
        {longAscii + "\x99" + longAscii, 1252, longAscii + "\xE2\x84\xA2" + longAscii},
        {"\xFF\x41", 1252, "\xC3\xBF" "A"},
        {"\x80\x9F", 1250, "\xC2\x80\xC2\x9F"},                  // other pages read as Latin-1
    };
    for (const Case& c : cases) {
        const std::string got = AnsiToUtf8(c.in, c.codePage);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_EQ(got.capacity() <= 15 || got.capacity() == got.size(), true) << c.in;
    }
}

TEST(Text, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Version", "Version"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},       // a pair
        {std::u16string{0xD83D, u'A'}, "\xEF\xBF\xBD" "A"},         // high without low
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // low first, high last
    };
    for (const Case& c : cases) {
        const std::string got = Utf16ToUtf8(c.in);
        EXPECT_EQ(got, c.out);
        EXPECT_EQ(got.capacity() <= 15 || got.capacity() == got.size(), true);
    }
}

}  // namespace
