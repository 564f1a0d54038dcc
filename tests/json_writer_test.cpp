// The streaming JSON writer against nlohmann::json's compact dump of the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "JsonWriter.h"

namespace {

using vestrel::cli::JsonWriter;
using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Strings that hit each escape, each kind of broken UTF-8, and special bytes at every position
// of an eight-byte word.
std::vector<std::string> HardStrings() {
    std::vector<std::string> out = {
        "", "plain", "quote\"back\\slash", "\b\f\n\r\t\x01\x1f\x7f", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\xE2\x82",
        "\x80\xBF", "\xFF\xFE", "ab\xC3", std::string("nul\0byte", 8),
    };
    for (int c = 0; c < 256; ++c) out.push_back(std::string(1, static_cast<char>(c)));
    for (const char special : {'"', '\\', '\n', '\x80', '\x1f', '\xC3'})
        for (std::size_t at = 0; at < 17; ++at) {
            std::string s(17, 'x');
            s[at] = special;
            out.push_back(s);
        }
    // Longer than the buffer's flush size, with escapes spread through it.
    std::string big;
    for (int i = 0; i < 30000; ++i) big += i % 7 == 0 ? "\"\xC3\xA9\x01" : "abcdefgh";
    out.push_back(big);
    // Long strings go out in 64 KiB pieces: a UTF-8 sequence (whole or broken), an escape and
    // a plain run at each place around a piece's end.
    for (const std::string_view piece : {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\"", "\x01"})
        for (std::size_t at = 65530; at <= 65537; ++at) {
            std::string s(at, 'p');
            s.append(piece);
            s.append(9, 'q');
            out.push_back(s);
        }
    return out;
}

TEST(JsonWriter, MatchesTheCompactDump) {
    Json doc = Json::object();
    std::ostringstream text;
    {
        JsonWriter w(text);
        w.BeginObject();
        const auto strings = HardStrings();
        w.Rows("Strings", strings.size(), [&](std::size_t i) { w.Value(strings[i]); });
        doc["Strings"] = strings;

        const std::vector<std::int64_t> ints = {0, -1, 7, std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max()};
        w.Rows("Ints", ints.size(), [&](std::size_t i) { w.Value(ints[i]); });
        doc["Ints"] = ints;
        w.Field("Max", std::numeric_limits<std::uint64_t>::max());
        doc["Max"] = std::numeric_limits<std::uint64_t>::max();

        const std::vector<double> doubles = {0.0,   8.0,    -0.0,   1.5,      4.819227190893678,
                                             1e-7,  1e21,   1e300,  0.1 + 0.2, 123456789012345680.0,
                                             5e-324, -2.5e-5};
        w.Rows("Doubles", doubles.size(), [&](std::size_t i) { w.Value(doubles[i]); });
        doc["Doubles"] = doubles;
        w.Field("NaN", std::nan(""));
        doc["NaN"] = nullptr;
        w.Field("Inf", std::numeric_limits<double>::infinity());
        doc["Inf"] = nullptr;
        w.Field("\"Key\\\n", true);
        doc["\"Key\\\n"] = true;
        w.EndObject();
    }
    EXPECT_EQ(text.str(), Dump(doc));
}

// A key left out by SetOnly drops its value even when that value is larger than the flush size,
// and the commas around it stay right.
TEST(JsonWriter, OnlyDropsLargeValuesWhole) {
    const std::vector<std::string> only = {"B", "D"};
    const std::string big(200000, 'z');
    std::ostringstream text;
    {
        JsonWriter w(text);
        w.SetOnly(&only);
        w.BeginObject();
        w.Field("FileName", "f");
        w.Field("A", big);
        w.Field("B", 1);
        w.Key("C");
        w.BeginArray();
        for (int i = 0; i < 50000; ++i) w.Value("0123456789");
        w.EndArray();
        w.Field("D", big);
        w.Rows("E", 3, [&](std::size_t i) { w.Value(i); });
        w.EndObject();
    }
    EXPECT_EQ(text.str(), Dump(Json{{"FileName", "f"}, {"B", 1}, {"D", big}}));
}

}  // namespace
