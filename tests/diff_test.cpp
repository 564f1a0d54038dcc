// vestrel-cli --diff A B: nothing for a file against itself; for a changed copy exactly the
// fields the change touched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Diff.h"
#include "Orvane_PE.h"
#include "test_util.h"

namespace {

using Json = nlohmann::ordered_json;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::size_t CountOf(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Name of the section whose raw data holds file offset `at`.
std::string SectionAt(const vestrel::TPEReader& r, std::uint64_t at) {
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const auto s = r.Sections(i);
        if (at >= s.Data.PointerToRawData && at < s.Data.PointerToRawData + s.Data.SizeOfRawData)
            return s.Name;
    }
    return {};
}

TEST(Diff, FileAgainstItselfIsEmpty) {
    const std::string f = vtest::FixturePath("bin/res32.exe");
    const auto text = vtest::RunCommand(std::string(VESTREL_CLI) + " --diff " + f + " " + f);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "");
    const auto json = vtest::RunCommand(std::string(VESTREL_CLI) + " --json --diff " + f + " " + f);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(Json::parse(json.out)["Differences"], Json::array());
}

// 1 means the files differ, so a file that cannot be opened (nothing printed) and one that is
// not an executable (its differences still printed) are both 2.
TEST(Diff, ExitStatusOfFilesThatCannotBeAnalysed) {
    vtest::TempDir tmp;
    const std::string pe = vtest::FixturePath("bin/res32.exe"), text = tmp.file("notes.txt");
    std::ofstream(text) << "just some text\n";
    struct Case {
        std::string a, b;
        int status;
        const char* out;  // what stdout starts with
        std::string err;
    } cases[] = {
        {pe, text, 2, "Valid: true -> false\n", text + ": File is not valid Portable Executable"},
        {text, text, 2, "", text + ": File is not valid Portable Executable"},
        {text, tmp.file("missing.exe"), 2, "",
         tmp.file("missing.exe") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        const std::string args = " --diff " + c.a + " " + c.b;
        const auto out = vtest::RunCommand(std::string(VESTREL_CLI) + args + " 2>/dev/null");
        const auto err = vtest::RunCommand(std::string(VESTREL_CLI) + args + " 2>&1 >/dev/null");
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.out.rfind(c.out, 0), 0u) << out.out;
        EXPECT_NE(err.out.find("vestrel-cli: " + c.err + "\n"), std::string::npos) << err.out;
    }
}

// A copy with another time stamp, one changed byte in the code section and one import renamed
// (same length): the diff names those fields and what follows from them (the entropy and
// content hash of the two sections and the file's entropy), nothing else.
TEST(Diff, NamesExactlyTheChangedFields) {
    const std::string original = vtest::FixturePath("bin/pe32_console.exe");
    vestrel::TPEReader r;
    r.SetFileName(original);
    std::string bytes = ReadAll(original);

    std::uint32_t peAt = 0;
    std::memcpy(&peAt, bytes.data() + 0x3C, 4);  // e_lfanew
    bytes[peAt + 8] = static_cast<char>(bytes[peAt + 8] ^ 0x55);  // TimeDateStamp

    const auto text = r.Sections(0);
    ASSERT_EQ(text.Name, ".text");
    const std::uint64_t codeAt = text.Data.PointerToRawData + 0x40;
    bytes[codeAt] = static_cast<char>(bytes[codeAt] ^ 0xFF);

    // An imported name that occurs once in the file, renamed in place.
    std::string module, oldName, newName;
    std::uint64_t nameAt = 0;
    for (std::int32_t i = 0; i < r.ImportCount() && oldName.empty(); ++i) {
        const vestrel::TImportItem item = r.Imports(i);
        for (const auto& fn : item.Functions) {
            if (fn.Name.size() < 6 || CountOf(bytes, fn.Name + '\0') != 1) continue;
            module = item.Name;
            oldName = fn.Name;
            newName = oldName;
            newName.back() = newName.back() == 'Q' ? 'R' : 'Q';
            nameAt = bytes.find(oldName + '\0');
            break;
        }
    }
    ASSERT_FALSE(oldName.empty());
    bytes.replace(nameAt, newName.size(), newName);
    const std::string importSection = SectionAt(r, nameAt);
    ASSERT_NE(importSection, ".text");

    vtest::TempDir tmp;
    const std::string copy = tmp.file("changed.exe");
    std::ofstream(copy, std::ios::binary) << bytes;

    const auto res = vtest::RunCommand(std::string(VESTREL_CLI) + " --json --diff " + original +
                                       " " + copy);
    ASSERT_EQ(res.status, 1);
    std::set<std::string> fields;
    std::map<std::string, Json> byField;
    const Json doc = Json::parse(res.out);
    for (const auto& d : doc["Differences"]) {
        fields.insert(d["Field"].get<std::string>());
        byField[d["Field"].get<std::string>()] = d;
    }
    const std::string fn = "Imports[" + module + "].Functions[";
    const std::set<std::string> required = {
        "FileHeader[Timestamp]", "Sections[.text].Bytes", "Sections[" + importSection + "].Bytes",
        fn + oldName + "]", fn + newName + "]"};
    const std::set<std::string> consequences = {
        "Entropy", "Sections[.text].Entropy", "Sections[" + importSection + "].Entropy",
        "FileHeaderFields.TimeDateStamp",
        "Warnings[0]"};  // the stored checksum no longer matches the changed bytes
    for (const auto& f : required) EXPECT_TRUE(fields.count(f)) << f;
    for (const auto& f : fields) EXPECT_TRUE(required.count(f) || consequences.count(f)) << f;
    EXPECT_EQ(byField[fn + oldName + "]"]["In"], "A");
    EXPECT_EQ(byField[fn + newName + "]"]["In"], "B");
    EXPECT_EQ(byField[fn + newName + "]"]["B"]["Name"], newName);

    // The readable form says the same, one line per field.
    const auto readable = vtest::RunCommand(std::string(VESTREL_CLI) + " --diff " + original +
                                            " " + copy);
    EXPECT_EQ(readable.status, 1);
    EXPECT_NE(readable.out.find(fn + oldName + "]: only in A: "), std::string::npos);
    EXPECT_NE(readable.out.find("FileHeader[Timestamp]: \""), std::string::npos);
}

// Records are matched by their keys, not their positions: a section table in another order,
// a repeated name, a list of texts, a [name, value] row list and exports without a name.
TEST(Diff, MatchesRecordsByKey) {
    const Json a = Json::parse(R"({"FileName":"a","Sections":[{"Name":".text","Size":1},
        {"Name":".data","Size":2},{"Name":".data","Size":3}],"Units":["A","B"],
        "FileHeader":[["Machine","x86"],["Timestamp","1"]],
        "Exports":[{"Name":"","Ordinal":3},{"Name":"f","Ordinal":4}]})");
    const Json b = Json::parse(R"({"FileName":"b","Sections":[{"Name":".data","Size":2},
        {"Name":".text","Size":1},{"Name":".data","Size":4}],"Units":["B","C"],
        "FileHeader":[["Timestamp","2"],["Machine","x86"]],
        "Exports":[{"Name":"f","Ordinal":4},{"Name":"","Ordinal":5}]})");
    std::vector<std::string> got;
    for (const auto& d : vestrel::cli::DiffReports(a, b)) got.push_back(d.field + " " + d.in);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Sections[.data#2].Size both", "Units[A] A", "Units[C] B",
                       "FileHeader[Timestamp] both", "Exports[#3] A", "Exports[#5] B"}));
}

}  // namespace
