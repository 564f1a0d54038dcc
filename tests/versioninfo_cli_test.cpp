// vestrel-cli and the version resource: the JSON key, the summary section, --version-info and
// --set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return std::string(VESTREL_CLI) + " " + args; }
// The single quotes are part of the result, so it goes into a command line as it is; file
// functions need vtest::FixturePath instead.
std::string Fixture(const std::string& name) { return "'" + vtest::FixturePath("bin/" + name) + "'"; }

// Numbers are plain JSON integers here, so languages and code pages read in decimal: 1033 is
// 0x0409 and 1036 is 0x040C. Four-part versions are arrays, and flags are a list of names.
TEST(VersionCli, JsonShape) {
    auto res = vtest::RunCommand(Cli("--json " + Fixture("ver_multi64.exe")));
    ASSERT_EQ(res.status, 0);
    const auto vi = nlohmann::json::parse(res.out)["VersionInfo"];
    EXPECT_EQ(vi["Valid"], true);
    EXPECT_EQ(vi["FileVersionNumber"], nlohmann::json::parse("[2,0,0,1]"));
    EXPECT_EQ(vi["ProductVersionNumber"], nlohmann::json::parse("[2,0,0,0]"));
    EXPECT_EQ(vi["FileFlags"], nlohmann::json::parse(R"(["ffDebug","ffInfoInferred","ffPatched","ffPreRelease"])"));
    EXPECT_EQ(vi["FileOS"], 4);
    EXPECT_EQ(vi["FileType"], 2);
    EXPECT_EQ(vi["Translation"], nlohmann::json::parse(R"({"Lang":1033,"CodePage":1252})"));
    EXPECT_EQ(vi["ResourceLanguage"]["Lang"], 1033);
    // The key is in lower case because the file spells it so; keys are reported as stored.
    EXPECT_EQ(vi["Items"][0], nlohmann::json::parse(R"(["companyname","Multi Table Ltd"])"));
    ASSERT_EQ(vi["StringTables"].size(), 3u);
    EXPECT_EQ(vi["StringTables"][2]["Translation"], nlohmann::json::parse(R"({"Lang":1036,"CodePage":1252})"));
    // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part
    // of the \xA7 escape. C3 A7 is ç in UTF-8.
    EXPECT_EQ(vi["StringTables"][2]["Items"][1][1], "Table fran\xC3\xA7" "aise");

    // A file without a version resource has null under the key, not an object of empty fields.
    res = vtest::RunCommand(Cli("--json " + Fixture("res32.exe")));
    EXPECT_TRUE(nlohmann::json::parse(res.out)["VersionInfo"].is_null());
}

TEST(VersionCli, SummaryAndVersionInfo) {
    auto res = vtest::RunCommand(Cli(Fixture("ver_one32.exe")));
    ASSERT_EQ(res.status, 0);
    EXPECT_NE(res.out.find("\n[Version]\n  Valid = true\n  FileVersionNumber = 5.2.3.4\n"), std::string::npos) << res.out;

    res = vtest::RunCommand(Cli("--version-info " + Fixture("ver_one32.exe")));
    ASSERT_EQ(res.status, 0);
    // Each line is looked for by itself, so their order is not checked. Unlike the JSON, the text
    // shows languages and code pages in hexadecimal, 04B0 being 1200. An empty value keeps its
    // line, with the blank after "=".
    for (const char* line : {"  FileVersionNumber = 5.2.3.4\n", "  ProductVersionNumber = 1.0.0.7\n",
                             "  FileFlags = ffDebug ffPreRelease ffPrivateBuild\n", "  FileOS = 0x00040004\n",
                             "  ResourceLanguage = 0409 0000\n", "  StringTable Lang=0409 CodePage=04B0\n",
                             "    CompanyName = Fixture Works\n", "    Comments = \n"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line << res.out;

    res = vtest::RunCommand(Cli("--version-info " + Fixture("res32.exe")));
    // Having no version resource is an answer and not an error, so the status is 0; leaving out
    // the file, below, is wrong usage and gives 64.
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.out.find("no version resource"), std::string::npos);
    EXPECT_EQ(vtest::RunCommand(Cli("--version-info 2>/dev/null")).status, 64);
}

// The string is built from the iterator range, zero bytes included, so comparing two results
// compares the files byte for byte.
std::string ReadAll(const std::string& path) {
    const auto b = vtest::ReadFileBytes(path);
    return {b.begin(), b.end()};
}

// Runs the program again on the file, so an edit is judged by what can be read back from disk and
// not by what --set printed.
nlohmann::json VersionJson(const std::string& file) {
    return nlohmann::json::parse(vtest::RunCommand(Cli("--json '" + file + "'")).out)["VersionInfo"];
}

TEST(VersionCli, SetChangesAndReports) {
    vtest::TempDir dir;
    const std::string file = dir.file("app.exe");
    // --set changes the file in place, so these tests work on copies and leave the fixtures alone.
    fs::copy_file(vtest::FixturePath("bin/ver_one64.exe"), file);
    auto res = vtest::RunCommand(Cli("--set CompanyName='New Co' Extra=added --file-version 1.2.3 '" + file + "'"));
    ASSERT_EQ(res.status, 0);
    // 1.2.3 is filled up with zeros to 1.2.3.0. The FileVersion string was not named in --set, yet
    // it follows the number and is reported like the other changes.
    EXPECT_EQ(res.out,
              "FileVersionNumber: 5.2.3.4 -> 1.2.3.0\n"
              "CompanyName: \"Fixture Works\" -> \"New Co\"\n"
              "Extra: (new) -> \"added\"\n"
              "FileVersion: \"5.2.3.4\" -> \"1.2.3.0\"\n"
              "resources: rewritten in place\n");
    res = vtest::RunCommand(Cli("--version-info '" + file + "'"));
    for (const char* line : {"FileVersionNumber = 1.2.3.0", "CompanyName = New Co", "Extra = added", "FileVersion = 1.2.3.0"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line;

    // Bad values: one line saying what is wrong, exit 64, the file untouched.
    const std::string before = ReadAll(file);
    struct Case {
        const char* args;
        const char* message;
    };
    // The file name follows each entry, so the bare --set is given a file but no change. In the
    // second case a valid --set stands beside a bad number and must not be carried out alone.
    const Case cases[] = {
        {"--file-version ''", "--file-version \"\": expected a[.b[.c[.d]]]"},
        {"--set A=b --file-version 1.2.3.4.5", "expected a[.b[.c[.d]]]"},
        {"--file-version 1..2", "expected a[.b[.c[.d]]]"},
        {"--product-version 1.2.3.70000", "each 0 to 65535"},
        {"--product-version ''", "--product-version \"\""},
        {"--set =b", "the key is empty"},
        {"--set CompanyName", "--set CompanyName: expected KEY=VALUE"},
        {"--set", "nothing to change"},
        {"--requested-execution-level admin", "expected asInvoker, highestAvailable or requireAdministrator"},
        {"--remove-resource ICON", "expected TYPE/NAME[/LANG]"},
        {"--set-resource 70000/1 /dev/null", "0 to 65535"},
        {"--set-icon x.ico --verify", "--set-icon and --verify cannot be combined"},
    };
    for (const Case& c : cases) {
        res = vtest::RunCommand(Cli(std::string(c.args) + " '" + file + "' 2>&1"));
        EXPECT_EQ(res.status, 64) << c.args;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << c.args << ": " << res.out;
    }
    EXPECT_EQ(ReadAll(file), before);
    // Without a FILE, the word is not taken for one that lacks its edit.
    res = vtest::RunCommand(Cli("--set CompanyName 2>&1"));
    EXPECT_EQ(res.status, 64);
    EXPECT_NE(res.out.find("--set CompanyName: expected KEY=VALUE (KEY= for an empty value), then FILE"),
              std::string::npos)
        << res.out;

    // Each edit stands alone; the version strings follow the numbers in every table, unless
    // --set gives them (then no table's is touched but by --set).
    const std::string multi = dir.file("multi.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_multi64.exe"), multi);
    // The two edits run one after the other on the same file, so the second must also keep the
    // product version the first one wrote.
    ASSERT_EQ(vtest::RunCommand(Cli("--product-version 7 '" + multi + "'")).status, 0);
    ASSERT_EQ(vtest::RunCommand(Cli("--file-version 3.4 --set FileVersion=custom '" + multi + "'")).status, 0);
    const auto vi = VersionJson(multi);
    EXPECT_EQ(vi["FileVersionNumber"], nlohmann::json::parse("[3,4,0,0]"));
    EXPECT_EQ(vi["ProductVersionNumber"], nlohmann::json::parse("[7,0,0,0]"));
    ASSERT_EQ(vi["StringTables"].size(), 3u);
    for (std::size_t t = 0; t < 3; ++t) {
        std::map<std::string, std::string> items;
        // The pairs go into a map so that a key can be found wherever it stands in its table.
        for (const auto& kv : vi["StringTables"][t]["Items"]) items[kv[0]] = kv[1];
        EXPECT_EQ(items["ProductVersion"], "7.0.0.0") << t;
        // A table may spell the key in lower case, so both forms are tried, and a key that is
        // absent gives an empty string. Only table 0 may hold "custom"; the number 3.4 must not
        // show up as a string in tables 1 and 2.
        EXPECT_EQ(items.count("FileVersion") ? items["FileVersion"] : items["fileversion"], t == 0 ? "custom" : "") << t;
    }
}

TEST(VersionCli, FileWithoutVersionResourceGetsOne) {
    vtest::TempDir dir;
    for (const char* fixture : {"res32.exe", "pe64.dll"}) {
        SCOPED_TRACE(fixture);
        const std::string file = dir.file(fixture);
        fs::copy_file(vtest::FixturePath(std::string("bin/") + fixture), file);
        const auto res = vtest::RunCommand(Cli("--set CompanyName=Made --file-version 2.5 '" + file + "'"));
        ASSERT_EQ(res.status, 0);
        // rfind with position 0 can only match at the very start, so the new resource has to be
        // reported first.
        EXPECT_EQ(res.out.rfind("VERSION/1/1033: (new)\n", 0), 0u) << res.out;
        const auto vi = VersionJson(file);
        ASSERT_FALSE(vi.is_null());
        EXPECT_EQ(vi["Valid"], true);
        EXPECT_EQ(vi["ResourceLanguage"]["Lang"], 1033);
        // A new resource gets language 1033 and code page 1200, which is UTF-16.
        EXPECT_EQ(vi["Translation"], nlohmann::json::parse(R"({"Lang":1033,"CodePage":1200})"));
        EXPECT_EQ(vi["FileVersionNumber"], nlohmann::json::parse("[2,5,0,0]"));
        // The type follows the kind of file: 2 for a DLL and 1 for a program, the values Windows
        // defines.
        EXPECT_EQ(vi["FileType"], std::string(fixture).ends_with(".dll") ? 2 : 1);
        // FileVersion is there although --set did not name it: --file-version writes the string
        // along with the number.
        EXPECT_EQ(vi["Items"], nlohmann::json::parse(R"([["CompanyName","Made"],["FileVersion","2.5.0.0"]])"));
    }
    // A block with fixed information only gets a string table for the strings.
    const std::string bare = dir.file("bare.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_nostrings64.exe"), bare);
    ASSERT_EQ(vtest::RunCommand(Cli("--set Comments=hi '" + bare + "'")).status, 0);
    const auto vi = VersionJson(bare);
    EXPECT_EQ(vi["Items"], nlohmann::json::parse(R"([["Comments","hi"]])"));
    EXPECT_EQ(vi["ResourceLanguage"]["Lang"], 0);  // stored where it was
}

// Files the edit refuses: exit 1, a message that says why, the file as it was.
TEST(VersionCli, RefusedFiles) {
    vtest::TempDir dir;
    const std::string signedFile = dir.file("signed.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_signed64.exe"), signedFile);
    const std::string readOnly = dir.file("ro.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_one32.exe"), readOnly);
    ::chmod(readOnly.c_str(), 0444);
    const std::string linked = dir.file("linked.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_one32.exe"), linked);
    // Two more names for the same file make three links in all, hence "2 other" in the message and
    // 3 in the count below.
    fs::create_hard_link(linked, dir.file("link1.exe"));
    fs::create_hard_link(linked, dir.file("link2.exe"));
    const std::string text = dir.file("text.exe");
    { std::ofstream(text) << "not an executable"; }
    struct Case {
        std::string file;
        int status;
        const char* message;
    };
    // The first three are valid executables refused for their state and give 1; the text file
    // fails on reading its format and gives 2.
    const Case cases[] = {
        {signedFile, 1, "give --drop-signature to remove it"},
        {readOnly, 1, "is read-only (mode 0444)"},
        {linked, 1, "has 2 other hard links, which replacing it would split from it; edit a copy"},
        {text, 2, "File is not valid Portable Executable"},
    };
    for (const Case& c : cases) {
        const std::string before = ReadAll(c.file);
        const auto res = vtest::RunCommand(Cli("--set CompanyName=x '" + c.file + "' 2>&1"));
        EXPECT_EQ(res.status, c.status) << c.file;
        EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
        EXPECT_EQ(ReadAll(c.file), before) << c.file;
    }
    // Writing a new file in place of the old one would have left this name with a single link, so
    // the count shows that no replacement took place.
    EXPECT_EQ(fs::hard_link_count(linked), 3u);

    // --drop-signature alone: the signature goes, nothing else changes.
    const auto res = vtest::RunCommand(Cli("--drop-signature '" + signedFile + "'"));
    ASSERT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "Authenticode signature: removed\nresources: rewritten in place\n");
    const auto doc = nlohmann::json::parse(vtest::RunCommand(Cli("--json '" + signedFile + "'")).out);
    EXPECT_EQ(doc["Signed"], false);
    EXPECT_EQ(doc["VersionInfo"]["Items"][0], nlohmann::json::parse(R"(["CompanyName","Fixture Works"])"));
}

}  // namespace
