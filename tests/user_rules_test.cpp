// The user's rules beside the built-in identification: PEiD-format signature databases and YARA
// rules, in the library and through vestrel-cli. Checked against pepack (Debian pev) and the
// yara program where they are installed.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "identify/SignatureDatabase.h"
#include "rules/YaraRules.h"
#include "test_util.h"

namespace {

using namespace vestrel;
using vtest::FixturePath;

// Both tests that use this path skip themselves when nothing is there, so the suite passes on a
// machine without pev.
const char* kPevDatabase = "/usr/share/pev/userdb.txt";

// Each byte becomes two upper-case digits and a space, so 4D 5A gives "4D 5A ", ready to be pasted
// after "signature = ". There is no bounds check: from + n must not exceed bytes.size().
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t i = from; i < from + n; ++i) s += fmt::format("{:02X} ", bytes[i]);
    return s;
}

// The arguments are joined on unquoted, which lets callers add redirections such as 2>&1; a path
// that may hold spaces has to be quoted by the caller.
std::string Cli(const std::string& args) {
    return std::string(VESTREL_CLI) + " " + args;
}

// parse throws on anything but exactly one JSON value, so stray text in the output fails the test.
// Output for several files is therefore split into lines before it comes here.
nlohmann::json Document(const std::string& out) { return nlohmann::json::parse(out); }

// The stream is a temporary that closes at the end of the statement, so the text is written out
// before a later command reads the file.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// One text holds a fault of each kind between good blocks. The numbers beside the literals are the
// line numbers the warnings must carry, so adding or removing a line means renumbering both those
// notes and the expected list.
TEST(SignatureDatabase, MalformedLinesAreWarningsAndTheRestStays) {
    TSignatureDatabase db;
    db.Parse("; comment\n"
             "signature = 4D 5A\n"                    // 2: before any block
             "[Good one]\r\n"                         // 3
             "signature = 4d 5A ?? 0? ?0 9000\r\n"    // nibbles, lower case, back to back
             "ep_only = TRUE\r\n"
             "\n"
             "[Bad bytes]\n"                          // 7
             "signature = 4D 5G\n"                    // 8
             "[Odd]\n"                                // 9
             "signature = 4D 5\n"                     // 10
             "ep_only = maybe\n"                      // 11
             "[Section]\n"                            // 12
             "signature = E8\n"
             "section_start_only = true\n"
             "colour = blue\n"                        // 15
             "just text\n"                            // 16
             "[No signature]\n"                       // 17
             "[Anywhere]\n"
             "signature = 54 68 69 73\n"
             "[Unclosed\n"                            // 20
             "signature = 00\n",
             "test.db");
    // The whole list is compared, so order and the absence of further warnings count too. [Bad
    // bytes] and [Odd] are reported once, for the faulty signature, and not a second time as
    // blocks with no signature. [No signature] is reported at its own name line, 17.
    const std::vector<std::string> expected = {
        "test.db:2: \"signature\" before the first [Name]",
        "test.db:8: signature of [Bad bytes] left out: \"5G\" is not a hexadecimal byte or a wildcard",
        "test.db:10: signature of [Odd] left out: \"5\" is not a whole number of byte pairs",
        "test.db:11: ep_only must be true or false, not \"maybe\"",
        "test.db:15: unknown key \"colour\"",
        "test.db:16: not a [Name] line, a key = value line or a comment",
        "test.db:17: [No signature] has no signature line",
        "test.db:20: a name line without \"]\"",
    };
    EXPECT_EQ(db.Warnings(), expected);

    // Left are [Good one], [Section], [Anywhere] and "Unclosed". The other three blocks have no
    // usable signature and give no row. The assertion stops the test before the indexing below
    // could run past the end.
    ASSERT_EQ(db.Rows().size(), 4u);
    const TSignatureRow& good = db.Rows()[0];
    EXPECT_EQ(good.Name, "Good one");
    EXPECT_EQ(good.Line, 3);
    EXPECT_EQ(good.Where, TSignatureWhere::EntryPoint);
    EXPECT_EQ(good.Pattern.Mask, (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0xF0, 0x0F, 0xFF, 0xFF}));
    EXPECT_EQ(good.Pattern.Masked, (std::vector<std::uint8_t>{0x4D, 0x5A, 0, 0x00, 0x00, 0x90, 0x00}));
    // The unknown key and the loose text that follow in this block cost only their own lines; its
    // section_start_only setting stands.
    EXPECT_EQ(db.Rows()[1].Where, TSignatureWhere::SectionStart);
    // With neither ep_only nor section_start_only, a row may match anywhere in the file.
    EXPECT_EQ(db.Rows()[2].Where, TSignatureWhere::File);
    // The missing "]" brings a warning, but the rest of the line still serves as the name and the
    // signature below it is kept.
    EXPECT_EQ(db.Rows()[3].Name, "Unclosed");
}

// In the second text E9 is followed by a space, which is not valid UTF-8, so the name is read as
// Windows-1252, where E9 is é and 96 is an en dash. Both names come out as UTF-8. The second Parse
// adds to the rows of the first instead of replacing them.
TEST(SignatureDatabase, NamesInUtf8OrTheAnsiCodePage) {
    TSignatureDatabase db;
    db.Parse("[Caf\xC3\xA9 \xE2\x80\x93 UTF-8]\nsignature = 4D\n", "utf8.txt");
    db.Parse("[Caf\xE9 \x96 1252]\nsignature = 4D\n", "ansi.txt");
    ASSERT_EQ(db.Rows().size(), 2u);
    EXPECT_EQ(db.Rows()[0].Name, "Caf\xC3\xA9 \xE2\x80\x93 UTF-8");
    EXPECT_EQ(db.Rows()[1].Name, "Caf\xC3\xA9 \xE2\x80\x93 1252");
}

TEST(SignatureDatabase, PevDatabaseLoadsWithoutWarnings) {
    if (!std::filesystem::exists(kPevDatabase)) GTEST_SKIP() << "pev is not installed";
    TSignatureDatabase db;
    db.Load(kPevDatabase);
    EXPECT_EQ(db.Warnings(), std::vector<std::string>{});
    // The bound is a floor, so an installed database with more rows passes as well.
    EXPECT_GT(db.Rows().size(), 3500u);
}

// Rows made from a fixture's own bytes: at its entry point, at its sections' starts, anywhere.
TEST(SignatureDatabase, MatchesAtEntryPointSectionStartsAndAnywhere) {
    const std::string file = FixturePath("bin/pe32_console.exe");
    const std::vector<std::uint8_t> bytes = vtest::ReadFileBytes(file);
    // This reader has no database. It supplies the offsets the rows are built from, and at the end
    // the built-in names to compare with.
    TPEReader probe;
    probe.SetFileName(file);
    const std::uint32_t ep = probe.FileOffset();
    const std::uint32_t text = probe.Sections(0).Data.PointerToRawData;
    const std::uint32_t rdata = probe.Sections(2).Data.PointerToRawData;
    std::string entryBytes = Hex(bytes, ep, 8);
    // Index 1 is the low digit of the first byte: a first byte of 55 would turn into "5?". The row
    // must still match with only the high digit given.
    entryBytes[1] = '?';  // half of the first byte given

    auto db = std::make_shared<TSignatureDatabase>();
    // Two rows must stay out of the result. The bytes of [EP bytes elsewhere] do occur in the
    // file, one byte after the entry point, but ep_only ties the row to the entry point itself.
    // [Nowhere] has bytes that are not expected in the fixture at all.
    db->Parse("[At EP]\nsignature = " + entryBytes + "\nep_only = true\n" +
                  "[EP bytes elsewhere]\nsignature = " + Hex(bytes, ep + 1, 8) + "\nep_only = true\n" +
                  "[Third section]\nsignature = " + Hex(bytes, rdata, 6) +
                  "\nsection_start_only = true\n" +
                  "[Stub text]\nsignature = 54 68 69 73 20 70 72 6F 67 72 61 6D\n" +
                  "[Nowhere]\nsignature = 13 37 13 37 13 37 13 37 ?? 13\n",
              "mine.txt");
    // A second database: its matches at the same offset follow the first one's.
    db->Parse("[First section]\nsignature = " + Hex(bytes, text, 4) + "\nsection_start_only = true\n" +
                  "[MZ]\nsignature = 4D 5A\n",
              "more.txt");

    TPEReader r;
    // The database is attached before the file is opened, the order the other reader tests here
    // keep for rules as well.
    r.SetSignatureDatabase(db);
    r.SetFileName(file);
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::string>> got;
    for (const TExternalSignature& s : r.ExternalSignatures()) got.emplace_back(s.Name, s.Database, s.Offset, s.Where);
    // The list is in ascending offset, as the reader must return it. 78 is 0x4E, where "This
    // program" starts in the DOS stub. The entry point row is added below because its place
    // depends on the fixture's layout.
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::string>> want = {
        {"MZ", "more.txt", 0, "File"},
        {"Stub text", "mine.txt", 78, "File"},
        {"First section", "more.txt", text, "SectionStart"},
        {"Third section", "mine.txt", rdata, "SectionStart"},
    };
    // An entry point below the third section goes to index 3, between the two section rows;
    // otherwise it goes to the end.
    want.insert(want.begin() + (ep < rdata ? 3 : 4), {"At EP", "mine.txt", ep, "EntryPoint"});
    // If the entry point is the very start of the first section, both rows share an offset. "At
    // EP" comes from the first database parsed, so it has to move ahead of "First section".
    if (ep == text) std::swap(want[2], want[3]);  // rows of the same offset: database order
    EXPECT_EQ(got, want);
    // The built-in names stay what they are without the databases.
    EXPECT_EQ(r.Compiler(), probe.Compiler());
    // Only the number of evidence entries is compared, not their contents.
    EXPECT_EQ(r.IdentificationEvidence().size(), probe.IdentificationEvidence().size());
}

// pepack reports the first entry-point row of the database that matches: the same row is our
// first EntryPoint match.
TEST(SignatureDatabase, EntryPointRowsAgreeWithPepack) {
    if (!std::filesystem::exists(kPevDatabase) || !std::filesystem::exists("/usr/bin/pepack"))
        GTEST_SKIP() << "pev is not installed";
    auto db = std::make_shared<TSignatureDatabase>();
    db->Load(kPevDatabase);
    // One reader serves all the fixtures, so the loop also shows that opening the next file leaves
    // no matches of the previous one behind.
    TPEReader r;
    r.SetSignatureDatabase(db);
    int compared = 0, named = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("bin"))) {
        const std::string path = entry.path().string();
        // The path is in single quotes for the shell, and error output is dropped because only
        // standard output is searched.
        const vtest::CommandResult pepack =
            vtest::RunCommand("pepack -d " + std::string(kPevDatabase) + " '" + path + "' 2>/dev/null");
        std::smatch m;
        // The lazy group followed by \s*$ keeps trailing blanks and the line end out of the
        // captured name.
        static const std::regex line(R"(packer:\s+(.*?)\s*$)");
        // A file that pepack fails on, or for which it prints no packer line, is passed over and
        // not counted as compared.
        if (pepack.status != 0 || !std::regex_search(pepack.out, m, line)) continue;
        // "no packer found" becomes an empty string, which is also what ours holds when no
        // EntryPoint row matched.
        const std::string theirs = m[1] == "no packer found" ? std::string() : std::string(m[1]);
        r.SetFileName(path);
        std::string ours;
        // Several rows can match at the same entry point. The loop stops at the first because
        // pepack names only one.
        for (const TExternalSignature& s : r.ExternalSignatures())
            if (s.Where == "EntryPoint") {
                ours = s.Name;
                break;
            }
        EXPECT_EQ(ours, theirs) << path;
        ++compared;
        named += !theirs.empty();
    }
    // Without these floors the test would also pass if every file had been skipped or none had
    // been named.
    EXPECT_GT(compared, 30);
    EXPECT_GE(named, 2);  // the two .NET fixtures
}

// The rules fixture (strings, hex patterns, pe module conditions) on every fixture: the same
// rules and string matches as the yara program.
TEST(YaraRules, AgreeWithTheYaraProgram) {
    if (!std::filesystem::exists("/usr/bin/yara")) GTEST_SKIP() << "yara is not installed";
    const std::string rulesFile = FixturePath("rules/sample.yar");
    const auto rules = TYaraRules::Compile(rulesFile, 60);
    TPEReader r;
    r.SetYaraRules(rules);
    int matched = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("bin"))) {
        const std::string path = entry.path().string();
        // With -s yara prints the matching strings under each rule, and -p 1 keeps it to a single
        // thread.
        const vtest::CommandResult yara =
            vtest::RunCommand("yara -s -p 1 '" + rulesFile + "' '" + path + "'");
        // A failed run would leave theirs empty and the comparison meaningless, so the test stops
        // here.
        ASSERT_EQ(yara.status, 0) << path;
        // "rule path" lines, each followed by "0xOFFSET:$id: data" lines.
        std::set<std::string> theirs;
        std::istringstream lines(yara.out);
        std::string line, rule;
        // Group 1 is the offset in hexadecimal, group 2 the identifier with its "$".
        static const std::regex stringLine(R"(^0x([0-9a-f]+):(\$\w+): )");
        while (std::getline(lines, line)) {
            std::smatch m;
            // A string line does not name its rule, so it belongs to the last rule line read,
            // which the else branch stores in rule while inserting it. Under dos_stub, a line
            // starting "0x4e:$text: " becomes "dos_stub $text 78", with the offset in decimal as
            // the other side formats it.
            if (std::regex_search(line, m, stringLine))
                theirs.insert(fmt::format("{} {} {}", rule, m[2].str(), std::stoll(m[1], nullptr, 16)));
            else
                theirs.insert(rule = line.substr(0, line.find(' ')));
        }
        r.SetFileName(path);
        // Sets make the comparison independent of the order in which the two sides list rules and
        // strings.
        std::set<std::string> ours;
        for (const TYaraMatch& m : r.YaraMatches()) {
            ours.insert(m.Rule);
            for (const TYaraString& s : m.Strings) ours.insert(fmt::format("{} {} {}", m.Rule, s.Identifier, s.Offset));
        }
        EXPECT_EQ(ours, theirs) << path;
        matched += !ours.empty();
    }
    // Two empty sets are equal as well, so this makes sure that rules really matched on more than
    // thirty fixtures.
    EXPECT_GT(matched, 30);

    r.SetFileName(FixturePath("bin/pe32_gui.dll"));
    ASSERT_GE(r.YaraMatches().size(), 3u);
    const TYaraMatch& stub = r.YaraMatches()[0];
    EXPECT_EQ(stub.Rule, "dos_stub");
    // A rule file given by itself lands in the namespace "default"; the rules of a folder get
    // namespaces from their file names, as the batch test below shows.
    EXPECT_EQ(stub.Namespace, "default");
    EXPECT_EQ(stub.Tags, std::vector<std::string>{"stub"});
    ASSERT_EQ(stub.Meta.size(), 3u);
    // std::get throws if the variant holds another type, so these three lines check the type of
    // each meta value along with the value.
    EXPECT_EQ(std::get<std::string>(stub.Meta[0].Value), "the DOS stub's message");
    EXPECT_EQ(std::get<std::int64_t>(stub.Meta[1].Value), 2);
    EXPECT_EQ(std::get<bool>(stub.Meta[2].Value), true);
    EXPECT_EQ(stub.Strings.front().Length, 38);
}

// libyara records at most a million matches of one string: the rest of the scan stands and a
// warning says what was cut.
TEST(YaraRules, StringWithTooManyMatchesIsCutWithAWarning) {
    TPEReader r;
    // The buffer has 1000100 zero bytes, so $z matches at 1000100 offsets, 100 more than are kept.
    // The same length makes filesize > 1000000 true, and the second rule's match shows that the
    // scan went on after the cut.
    r.SetYaraRules(TYaraRules::CompileText("rule zeros { strings: $z = { 00 } condition: $z }\n"
                                           "rule size { condition: filesize > 1000000 }\n",
                                           60));
    // The zeros are no executable, yet the matches must be there: scanning does not depend on the
    // buffer being a valid PE file.
    r.OpenBuffer(std::string(1000100, '\0'));
    ASSERT_EQ(r.YaraMatches().size(), 2u);
    EXPECT_EQ(r.YaraMatches()[0].Strings.size(), 1000000u);
    EXPECT_EQ(r.YaraMatches()[1].Rule, "size");
    ASSERT_FALSE(r.Warnings().empty());
    // Other warnings may come before this one, so only the last is compared.
    EXPECT_EQ(r.Warnings().back().Text, "YARA string $z has more than 1000000 matches; the rest are not listed");
}

// ---- through vestrel-cli -----------------------------------------------------------------

TEST(UserRulesCli, KeysArePresentAndEmptyWithoutRules) {
    const auto res = vtest::RunCommand(Cli("--json " + FixturePath("bin/pe32_console.exe")));
    ASSERT_EQ(res.status, 0);
    const auto doc = Document(res.out);
    // An empty array differs from null, so a key that is present without a value would fail here.
    EXPECT_EQ(doc["ExternalSignatures"], nlohmann::json::array());
    EXPECT_EQ(doc["YaraMatches"], nlohmann::json::array());
}

TEST(UserRulesCli, DatabaseWarningsGoToStderrAndEveryDocument) {
    vtest::TempDir tmp;
    const std::string db = tmp.file("user.txt"), env = tmp.file("env.txt");
    WriteText(db, "[Stub]\nsignature = 54 68 69 73\nnonsense\n");
    WriteText(env, "[MZ]\nsignature = 4D 5A\n");
    const std::string files = FixturePath("bin/pe32_console.exe") + " " + FixturePath("bin/pe64.dll");
    // The variable is a colon-separated list. The extra colons at both ends give empty entries,
    // which must be passed over silently; the exact comparison of the error output below would
    // show a complaint about them.
    const auto res = vtest::RunCommand("VESTREL_SIGNATURES=::" + env + ": " +
                                       Cli("--json --signatures " + db + " " + files +
                                           " 2>" + tmp.file("err")));
    ASSERT_EQ(res.status, 0);
    std::ifstream errIn(tmp.file("err"));
    const std::string err((std::istreambuf_iterator<char>(errIn)), {});
    // Once per run, not per file.
    EXPECT_EQ(err, "vestrel-cli: warning: " + db + ":3: not a [Name] line, a key = value line or a comment\n");
    std::istringstream lines(res.out);
    std::string line;
    int documents = 0;
    // With several files, --json writes one document per line.
    while (std::getline(lines, line)) {
        const auto doc = Document(line);
        ++documents;
        // The database from the environment and the one from --signatures are both in force: MZ
        // matches at 0 and the stub text at 78.
        ASSERT_EQ(doc["ExternalSignatures"].size(), 2u);
        EXPECT_EQ(doc["ExternalSignatures"][0],
                  (nlohmann::json{{"Name", "MZ"}, {"Database", env}, {"Offset", 0}, {"Where", "File"}}));
        EXPECT_EQ(doc["ExternalSignatures"][1]["Offset"], 78);
        bool warned = false;
        for (const auto& w : doc["Warnings"])
            warned |= w["Source"] == "Signatures" && w["Text"].get<std::string>().find(db + ":3:") == 0;
        EXPECT_TRUE(warned);
    }
    EXPECT_EQ(documents, 2);
}

TEST(UserRulesCli, TextSummaryListsMatchesUnderTheNames) {
    vtest::TempDir tmp;
    WriteText(tmp.file("db.txt"), "[Stub text]\nsignature = 54 68 69 73\n");
    const auto res = vtest::RunCommand(Cli("--explain --signatures " + tmp.file("db.txt") + " --yara " +
                                           FixturePath("rules/sample.yar") + " " +
                                           FixturePath("bin/pe32_console.exe")));
    ASSERT_EQ(res.status, 0);
    const std::string under = "  Compiler = GCC: (GNU) 12-win32\n";
    // The search for the signature lines starts from this position, so they must come after the
    // compiler line and not merely somewhere in the output.
    const auto at = res.out.find(under);
    ASSERT_NE(at, std::string::npos) << res.out;
    EXPECT_NE(res.out.find("  External signature = Stub text\n"
                           "    External signature \"Stub text\": " + tmp.file("db.txt") +
                           " line 1; file at 0x4E\n",
                           at),
              std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find("\n[YARA]\n  default:dos_stub [stub]\n    $text at 0x4E, 38 bytes\n"),
              std::string::npos)
        << res.out;
}

TEST(UserRulesCli, ErrorsNameTheFileAndLine) {
    vtest::TempDir tmp;
    WriteText(tmp.file("bad.yar"), "rule ok { condition: true }\n\nrule broken { condition: nosuch }\n");
    std::filesystem::create_directory(tmp.file("empty"));
    WriteText(tmp.file("empty/readme.txt"), "not rules\n");
    // The fixture itself is valid, so a failure can only come from the options. Error output is
    // merged into standard output to let one comparison cover both.
    const std::string file = " " + FixturePath("bin/pe32_console.exe") + " 2>&1";
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--signatures " + tmp.file("missing.txt"), 1,
         "vestrel-cli: " + tmp.file("missing.txt") + ": No such file or directory\n"},
        {"--yara " + tmp.file("bad.yar"), 64,
         "vestrel-cli: --yara: " + tmp.file("bad.yar") + ":3: undefined identifier \"nosuch\" (rule broken)\n"},
        {"--yara " + tmp.file("empty"), 64,
         "vestrel-cli: --yara: " + tmp.file("empty") + ": no .yar or .yara files in the folder\n"},
        {"--yara " + tmp.file("missing.yar"), 1,
         "vestrel-cli: " + tmp.file("missing.yar") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto res = vtest::RunCommand(Cli("--json " + c.args + file));
        EXPECT_EQ(res.status, c.status) << c.args;
        EXPECT_EQ(res.out, c.message) << c.args;  // and no document
    }
    const auto res = vtest::RunCommand(Cli("--yara-timeout 5" + file));
    EXPECT_EQ(res.status, 64);
    EXPECT_NE(res.out.find("--yara-timeout goes with --yara"), std::string::npos);
}

TEST(UserRulesCli, TimeoutIsAWarningAndTheDocumentStays) {
    vtest::TempDir tmp;
    // Three nested loops over every byte: hours for a file of a few kilobytes.
    std::filesystem::create_directories(tmp.file("rules"));
    // Three bytes add up to at most 3 * 255 = 765 and never reach 1000, so the inner condition
    // always holds and no loop can end early.
    WriteText(tmp.file("rules/slow.yar"),
              "rule slow { condition: for all i in (0..filesize) : (for all j in (0..filesize) : "
              "(for all k in (0..filesize) : (uint8(i) + uint8(j) + uint8(k) != 1000))) }\n");
    // This rule would match the stub text, but a stopped scan reports no matches at all, so the
    // array below must be empty. The two extensions show that a folder's .yar and .yara files are
    // both accepted.
    WriteText(tmp.file("rules/fast.yara"), "rule fast { strings: $a = \"This\" condition: $a }\n");
    const std::string fixture = FixturePath("bin/pe32_console.exe");
    const auto plain = Document(vtest::RunCommand(Cli("--json " + fixture)).out);
    const auto res = vtest::RunCommand(Cli("--json --yara " + tmp.file("rules") + " --yara-timeout 1 " + fixture));
    ASSERT_EQ(res.status, 0);
    const auto doc = Document(res.out);
    EXPECT_EQ(doc["YaraMatches"], nlohmann::json::array());
    ASSERT_FALSE(doc["Warnings"].empty());
    // Offset -1 marks a warning that belongs to no place in the file.
    EXPECT_EQ(doc["Warnings"].back(),
              (nlohmann::json{{"Source", "YARA"}, {"Offset", -1},
                              {"Text", "the YARA scan took longer than 1 s and was stopped"}}));
    // What does not come from YARA must equal the run without rules.
    for (const char* key : {"Compiler", "Sections", "Imports", "Security", "IdentificationEvidence"})
        EXPECT_EQ(doc[key], plain[key]) << key;
}

// One database and one rule set for the run, shared by the threads: the same matches as one
// file at a time, the folder's rules in namespaces of their file names.
TEST(UserRulesCli, BatchSharesTheRulesAcrossThreads) {
    vtest::TempDir tmp;
    std::filesystem::create_directories(tmp.file("rules/more"));
    std::filesystem::copy_file(FixturePath("rules/sample.yar"), tmp.file("rules/sample.yar"));
    // sample.yar has a dos_stub too. YARA refuses the same rule name twice in one namespace, so
    // the folder loads only because each file has its own.
    WriteText(tmp.file("rules/more/stub.yar"), "rule dos_stub { strings: $a = \"DOS mode\" condition: $a }\n");
    WriteText(tmp.file("db.txt"), "[MZ]\nsignature = 4D 5A\n");
    const std::string rules = " --signatures " + tmp.file("db.txt") + " --yara " + tmp.file("rules") + " ";
    const auto batch = vtest::RunCommand(Cli("--json -r -j 4 --only YaraMatches,ExternalSignatures" + rules +
                                             FixturePath("bin") + " 2>/dev/null"));
    ASSERT_EQ(batch.status, 0);
    std::istringstream lines(batch.out);
    std::string line;
    int documents = 0;
    while (std::getline(lines, line)) {
        const auto doc = Document(line);
        // The single run takes its path from the document, so the comparison holds in whatever
        // order the threads finish.
        const auto one = Document(vtest::RunCommand(Cli("--json" + rules + doc["FileName"].get<std::string>())).out);
        EXPECT_EQ(doc["YaraMatches"], one["YaraMatches"]) << doc["FileName"];
        EXPECT_EQ(doc["ExternalSignatures"], one["ExternalSignatures"]);
        std::set<std::string> namespaces;
        for (const auto& m : doc["YaraMatches"]) namespaces.insert(m["Namespace"]);
        // A namespace is the path below the folder without its extension. Each fixture must match
        // at least one rule from both files for the sets to be equal.
        EXPECT_EQ(namespaces, (std::set<std::string>{"more/stub", "sample"})) << doc["FileName"];
        ++documents;
    }
    EXPECT_GT(documents, 30);
}

}  // namespace
