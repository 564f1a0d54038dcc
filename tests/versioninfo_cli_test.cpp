// vestrel-cli and the version resource: the JSON key, the summary section, --version-info and
// --set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Runs the built command line tool as a separate process through the shell and checks its exit
// status and printed text. Cli puts the tool's path before the arguments, Fixture quotes a
// fixture's path, and vtest::RunCommand hands back the status and the captured output. The reading
// tests use the fixtures where they lie. The changing test works on copies in a temporary folder,
// and its read-back depends on what the run before it wrote.
std::string Cli(const std::string& args) { return std::string(VESTREL_CLI) + " " + args; }
std::string Fixture(const std::string& name) { return "'" + vtest::FixturePath("bin/" + name) + "'"; }

TEST(VersionCli, JsonShape) {
    auto res = vtest::RunCommand(Cli("--json " + Fixture("ver_multi64.exe")));
    ASSERT_EQ(res.status, 0);
    const auto vi = nlohmann::json::parse(res.out)["VersionInfo"];
    EXPECT_EQ(vi["Valid"], true);
    EXPECT_EQ(vi["FileVersionNumber"], nlohmann::json::parse("[2,0,0,1]"));
    EXPECT_EQ(vi["ProductVersionNumber"], nlohmann::json::parse("[2,0,0,0]"));
    // JSON arrays compare in order. The names here come alphabetically, not by bit value:
    // ffPreRelease is 2 and ffInfoInferred is 16, yet ffInfoInferred comes first.
    EXPECT_EQ(vi["FileFlags"], nlohmann::json::parse(R"(["ffDebug","ffInfoInferred","ffPatched","ffPreRelease"])"));
    EXPECT_EQ(vi["FileOS"], 4);
    EXPECT_EQ(vi["FileType"], 2);
    EXPECT_EQ(vi["Translation"], nlohmann::json::parse(R"({"Lang":1033,"CodePage":1252})"));
    EXPECT_EQ(vi["ResourceLanguage"]["Lang"], 1033);
    EXPECT_EQ(vi["Items"][0], nlohmann::json::parse(R"(["companyname","Multi Table Ltd"])"));
    ASSERT_EQ(vi["StringTables"].size(), 3u);
    EXPECT_EQ(vi["StringTables"][2]["Translation"], nlohmann::json::parse(R"({"Lang":1036,"CodePage":1252})"));
    // The literal is split because a hex escape takes as many hex digits as follow: without the
    // break, the 'a' of "aise" would be read as part of \xA7.
    EXPECT_EQ(vi["StringTables"][2]["Items"][1][1], "Table fran\xC3\xA7" "aise");

    res = vtest::RunCommand(Cli("--json " + Fixture("res32.exe")));
    // On a non-const json, operator[] adds null for a key that is absent, so this holds for an
    // explicit null and for a missing key alike.
    EXPECT_TRUE(nlohmann::json::parse(res.out)["VersionInfo"].is_null());
}

TEST(VersionCli, SummaryAndVersionInfo) {
    auto res = vtest::RunCommand(Cli(Fixture("ver_one32.exe")));
    ASSERT_EQ(res.status, 0);
    EXPECT_NE(res.out.find("\n[Version]\n  Valid = true\n  FileVersionNumber = 5.2.3.4\n"), std::string::npos) << res.out;

    res = vtest::RunCommand(Cli("--version-info " + Fixture("ver_one32.exe")));
    ASSERT_EQ(res.status, 0);
    // The lines are looked up one by one, so their order is not checked. The closing newline pins
    // the end of a value: "Comments = \n" matches only an empty one.
    for (const char* line : {"  FileVersionNumber = 5.2.3.4\n", "  ProductVersionNumber = 1.0.0.7\n",
                             "  FileFlags = ffDebug ffPreRelease ffPrivateBuild\n", "  FileOS = 0x00040004\n",
                             "  ResourceLanguage = 0409 0000\n", "  StringTable Lang=0409 CodePage=04B0\n",
                             "    CompanyName = Fixture Works\n", "    Comments = \n"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line << res.out;

    res = vtest::RunCommand(Cli("--version-info " + Fixture("res32.exe")));
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.out.find("no version resource"), std::string::npos);
    EXPECT_EQ(vtest::RunCommand(Cli("--version-info 2>/dev/null")).status, 64);
}

TEST(VersionCli, SetChangesAndReports) {
    vtest::TempDir dir;
    const std::string file = dir.file("app.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_one64.exe"), file);
    auto res = vtest::RunCommand(Cli("--set CompanyName='New Co' Extra=added --file-version 1.2.3.4 '" + file + "'"));
    ASSERT_EQ(res.status, 0);
    // The whole output is compared, so the order counts: the version number is reported before the
    // strings although its option came last.
    EXPECT_EQ(res.out,
              "FileVersionNumber: 5.2.3.4 -> 1.2.3.4\n"
              "CompanyName: \"Fixture Works\" -> \"New Co\"\n"
              "Extra: (new) -> \"added\"\n");
    res = vtest::RunCommand(Cli("--version-info '" + file + "'"));
    EXPECT_NE(res.out.find("FileVersionNumber = 1.2.3.4"), std::string::npos);
    EXPECT_NE(res.out.find("CompanyName = New Co"), std::string::npos);
    EXPECT_NE(res.out.find("Extra = added"), std::string::npos);

    struct Case {
        const char* args;
        int status;
    };
    // Command lines refused with status 64: a version of three parts, a part above 65535, an empty
    // name, no pair at all, and a version number without --set.
    const Case cases[] = {
        {"--set A=b --file-version 1.2.3", 64},
        {"--set A=b --product-version 1.2.3.70000", 64},
        {"--set =b", 64},
        {"--set", 64},
        {"--file-version 1.2.3.4", 64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vtest::RunCommand(Cli(std::string(c.args) + " '" + file + "' 2>/dev/null")).status, c.status) << c.args;

    // A signed file: refused (exit 1, the file unchanged) unless the signature is dropped.
    const std::string signedFile = dir.file("signed.exe");
    fs::copy_file(vtest::FixturePath("bin/ver_signed64.exe"), signedFile);
    res = vtest::RunCommand(Cli("--set CompanyName=x '" + signedFile + "' 2>&1"));
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.out.find("signature"), std::string::npos) << res.out;
    EXPECT_EQ(fs::file_size(signedFile), fs::file_size(vtest::FixturePath("bin/ver_signed64.exe")));
    EXPECT_EQ(vtest::RunCommand(Cli("--set CompanyName=x --drop-signature '" + signedFile + "'")).status, 0);
    res = vtest::RunCommand(Cli("--json '" + signedFile + "'"));
    EXPECT_EQ(nlohmann::json::parse(res.out)["Signed"], false);

    // A file without a version resource.
    const std::string plain = dir.file("plain.exe");
    fs::copy_file(vtest::FixturePath("bin/res32.exe"), plain);
    // Reading such a file with --version-info exits with 0, but changing it is an error with its
    // own status, apart from 64 and 1.
    EXPECT_EQ(vtest::RunCommand(Cli("--set A=b '" + plain + "' 2>/dev/null")).status, 2);
}

}  // namespace
