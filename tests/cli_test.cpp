// vestrel-cli as scripts use it: exit status, error texts, and the JSON contract's keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "test_util.h"

namespace {

// Runs the vestrel-cli binary through the shell and checks its exit status, stdout and stderr
// against fixed expectations. Each test builds one argument string, puts the program path in front
// with this helper and passes the result to vtest::RunCommand. The arguments reach the shell as
// written, which is what lets tests append redirections and pipes. Only stdout lands in the
// captured output, so a test that reads messages redirects stderr into it. JSON output is parsed
// one document per line, and tests share nothing but the read-only fixtures and the key list.
std::string Cli(const std::string& args) { return std::string(VESTREL_CLI) + " " + args; }

// Every key of the JSON contract, in no particular order.
const char* const kContractKeys[] = {
    "FileName", "Valid", "Size", "MappedSize", "Signature", "TypeName", "Is64bit", "Entropy",
    "LinkerVersion", "OperatingSystem", "EPSection", "FileOffset", "OverlayStart", "Compiler",
    "Packer", "Protector", "Installer", "OverlayDataType", "Description", "Signed",
    "IsPackageInfo", "PackageDescription", "PackageFlags", "GDAL", "TotalFormSize",
    "TotalResourceSize", "ExportDirPresent", "DOSHeader", "FileHeader", "OptionalHeader",
    "CLRHeader", "MetadataHeader", "LoadConfig", "TLS", "RichHeader", "Sections", "Directories",
    "Exports", "Imports", "Resources", "DebugEntries", "ExceptionEntries", "Certificates",
    "MetadataStreams", "MetadataTables", "Units", "Packages", "Forms", "Classes", "VersionInfo"};

TEST(Cli, JsonHasEveryContractKeyForEveryFixture) {
    const std::string files = vtest::FixturePath("bin/pe32_console.exe") + " " +
                              vtest::FixturePath("bin/pe32_gui.dll") + " " +
                              vtest::FixturePath("bin/pe32_overlay.exe") + " " +
                              vtest::FixturePath("bin/pe64_console.exe") + " " +
                              vtest::FixturePath("bin/pe64.dll");
    // One call for all five files: the output must hold one document per line, so each line is
    // parsed on its own.
    auto res = vtest::RunCommand(Cli("--json " + files));
    ASSERT_EQ(res.status, 0);
    std::istringstream lines(res.out);
    std::string line;
    int documents = 0;
    while (std::getline(lines, line)) {
        auto j = nlohmann::json::parse(line);
        ++documents;
        for (const char* key : kContractKeys) EXPECT_TRUE(j.contains(key)) << key;
        EXPECT_FALSE(j.contains("Strings"));
        EXPECT_TRUE(j["Valid"].get<bool>());
        EXPECT_TRUE(j["Size"].is_number_integer());
        // 31 counts every reserved word of the DOS header as a row of its own: 14 words up to the
        // overlay number, 4 reserved, 2 OEM, 10 reserved and the offset of the PE header.
        EXPECT_EQ(j["DOSHeader"].size(), 31u);
        EXPECT_EQ(j["Directories"].size(), 16u);
        EXPECT_GT(j["Sections"].size(), 0u);
        EXPECT_TRUE(j["DOSHeader"][0].is_array());
        // A header row is an array of name and value, and the value is text in hexadecimal. The
        // bytes "MZ" read as a little-endian word give 0x5A4D.
        EXPECT_EQ(j["DOSHeader"][0][0], "Magic number");
        EXPECT_EQ(j["DOSHeader"][0][1], "0x5A4D");
    }
    // Without this count, empty output would pass, since the loop body would never run.
    EXPECT_EQ(documents, 5);
}

TEST(Cli, StringsOnlyWhenAsked) {
    auto res = vtest::RunCommand(Cli("--json --strings " + vtest::FixturePath("bin/pe32_console.exe")));
    ASSERT_EQ(res.status, 0);
    auto j = nlohmann::json::parse(res.out);
    // Must stop the test here: indexing a missing key of a non-const json object inserts null, and
    // the loop below would then run over nothing.
    ASSERT_TRUE(j.contains("Strings"));
    ASSERT_TRUE(j.contains("UnicodeStrings"));
    bool found = false;
    for (const auto& s : j["Strings"]) found |= s == "Hello from vestrel fixture";
    EXPECT_TRUE(found);
}

TEST(Cli, HeadersOnly) {
    auto res = vtest::RunCommand(Cli("--json --headers-only " + vtest::FixturePath("bin/pe64.dll")));
    ASSERT_EQ(res.status, 0);
    auto j = nlohmann::json::parse(res.out);
    EXPECT_EQ(j["TypeName"], "PE32+ DLL");
    EXPECT_EQ(j["OptionalHeader"].size(), 25u);
}

TEST(Cli, ExitStatusAndMessages) {
    vtest::TempDir dir;
    const std::string empty = dir.file("empty.exe"), text = dir.file("notes.txt");
    // Opening the stream is enough to create the file, which stays at zero bytes.
    std::ofstream(empty).close();
    std::ofstream(text) << "just some text\n";
    // The statuses tell the failures apart: 1 for a file that cannot be opened, 2 for one that is
    // read but is not a PE file, 64 for wrong usage.
    struct Case {
        std::string args;
        int status;
        std::string stderrText;
    } cases[] = {
        {"/nonexistent/x.exe", 1, "vestrel-cli: /nonexistent/x.exe: No such file or directory"},
        {empty, 2, "vestrel-cli: " + empty + ": File is not valid Portable Executable"},
        {"--json " + text, 2, "vestrel-cli: " + text + ": File is not valid Portable Executable"},
        {"", 64, "vestrel-cli: no FILE given\nvestrel-cli: see --help\n"},
        {"--bogus " + text, 64, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto res = vtest::RunCommand(Cli(c.args + " 2>&1"));
        EXPECT_EQ(res.status, c.status);
        EXPECT_NE(res.out.find(c.stderrText), std::string::npos) << res.out;
    }
    // A file that is not valid still gets its JSON document.
    auto res = vtest::RunCommand(Cli("--json " + text + " 2>/dev/null"));
    auto j = nlohmann::json::parse(res.out);
    EXPECT_FALSE(j["Valid"].get<bool>());
    // 14 characters and the newline make 15 bytes. A file without an overlay reports -1, not 0.
    EXPECT_EQ(j["Size"], 15);
    EXPECT_EQ(j["OverlayStart"], -1);
}

// A full disk is an error with a message; a reader that stops early ends the program quietly.
TEST(Cli, OutputThatCannotBeWritten) {
    vtest::TempDir dir;
    const std::string file = vtest::FixturePath("bin/res32.exe");
    // The order of the redirections matters: stderr is first pointed at the captured stdout, then
    // stdout alone moves to /dev/full, where every write fails with "no space left". Swapped, the
    // message would be lost there too.
    auto res = vtest::RunCommand(Cli("--json " + file + " 2>&1 >/dev/full"));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "vestrel-cli: cannot write stdout: No space left on device\n");
    res = vtest::RunCommand(Cli(file + " 2>&1 >/dev/full"));
    EXPECT_EQ(res.status, 1);

    // Far more than a pipe holds, read one byte of.
    std::string many;
    for (int i = 0; i < 40; ++i) many += " " + file;
    // The status of a pipeline is that of its last command, here head, so the subshell saves the
    // program's own status to a file. head exits after one byte, and later writes meet a closed
    // pipe.
    res = vtest::RunCommand("(" + Cli("--json --strings" + many) + " 2>" + dir.file("err") +
                            "; echo $? >" + dir.file("status") + ") | head -c 1");
    EXPECT_EQ(res.out, "{");
    std::ifstream status(dir.file("status")), err(dir.file("err"));
    std::string statusText((std::istreambuf_iterator<char>(status)), {}),
        errText((std::istreambuf_iterator<char>(err)), {});
    // A program killed by SIGPIPE would show 128 + 13 = 141 here, so 0 proves that it handled the
    // closed pipe itself.
    EXPECT_EQ(statusText, "0\n");
    EXPECT_EQ(errText, "");
}

TEST(Cli, VersionAndCommandConflicts) {
    auto res = vtest::RunCommand(Cli("--version"));
    EXPECT_EQ(res.status, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(res.out.rfind("vestrel-cli ", 0), 0u) << res.out;
    const std::string file = vtest::FixturePath("bin/res32.exe");
    // The last entry is spelled as std::string because all elements of the braced list must have
    // one type.
    for (const std::string& args : {"--resources --form X " + file, "--as text " + file,
                                   "--resources --json " + file, std::string("--form")}) {
        res = vtest::RunCommand(Cli(args + " 2>/dev/null"));
        EXPECT_EQ(res.status, 64) << args;
    }
    // After "--" every argument is a file, even one that looks like an option.
    res = vtest::RunCommand(Cli("-- --json 2>&1"));
    // Status 1 and not 64: the argument was tried as a file name and not found, rather than
    // rejected as an option.
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.out.find("vestrel-cli: --json: No such file or directory"), std::string::npos)
        << res.out;
}

// A usage error is its message and a pointer to --help, two lines on stderr; --help itself
// prints the whole text on stdout.
TEST(Cli, UsageErrorsAreTwoLines) {
    const std::string file = vtest::FixturePath("bin/res32.exe");
    const std::string cases[] = {
        "",
        "--bogus " + file,
        "--resource",                          // the argument library's own message
        "--resources --form X " + file,        // two commands
        "--as text " + file,                   // a companion without its command
        "--resources --json " + file,          // a shared option the command does not take
        "--resources",                         // the command's own checks
        "--resource 0 --as pdf " + file,
        "--diff " + file,
        "--extract-all out",
        "-r " + file,
        "--form X",
        "--version-info",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        // Each case runs twice, once per stream, so that text on the wrong stream is noticed.
        const auto out = vtest::RunCommand(Cli(args + " 2>/dev/null"));
        const auto err = vtest::RunCommand(Cli(args + " 2>&1 >/dev/null"));
        EXPECT_EQ(out.status, 64);
        EXPECT_EQ(out.out, "");
        // Together the three checks fix the form: two newlines in all, the program's prefix at the
        // start, and the pointer to --help as a whole second line.
        ASSERT_EQ(std::count(err.out.begin(), err.out.end(), '\n'), 2) << err.out;
        EXPECT_EQ(err.out.rfind("vestrel-cli: ", 0), 0u) << err.out;
        EXPECT_TRUE(err.out.ends_with("\nvestrel-cli: see --help\n")) << err.out;
    }
    const auto help = vtest::RunCommand(Cli("--help 2>&1"));
    EXPECT_EQ(help.status, 0);
    // stderr is merged in, so anything printed there ahead of the usage text would fail this
    // prefix test.
    EXPECT_EQ(help.out.rfind("usage: vestrel-cli ", 0), 0u);
    EXPECT_NE(help.out.find("exit status: "), std::string::npos);
}

TEST(Cli, TextSummaryShowsTheFileView) {
    auto res = vtest::RunCommand(Cli(vtest::FixturePath("bin/pe32_gui.dll")));
    ASSERT_EQ(res.status, 0);
    // Looks for fragments only, so layout and the order of the sections may change without
    // breaking the test.
    for (const char* want : {"Type = PE32 DLL", "[File]", "Machine = Intel 32-bit", "Entropy = ",
                             "[Optional]", "[Sections]", ".text"})
        EXPECT_NE(res.out.find(want), std::string::npos) << want;
}

}  // namespace
