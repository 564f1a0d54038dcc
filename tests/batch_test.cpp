// vestrel-cli --json -r (batch over folders), the GNU parallel recipe of the README, and
// --diff: documents, order, error documents and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Batch.h"
#include "Orvane_PE.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string Cli() { return std::string(VESTREL_CLI); }
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string FileNameOf(const std::string& document) {
    return Json::parse(document).at("FileName").get<std::string>();
}

// A folder of fixture copies: files at the top, in a sub-folder and one deeper, with names
// whose byte order differs from a plain sort of whole paths ("b.exe" against "b/").
void MakeFixtureFolder(const fs::path& root) {
    const fs::path bin = vtest::FixturePath("bin");
    fs::create_directories(root / "b" / "deep");
    int i = 0;
    for (const auto& e : fs::directory_iterator(bin)) {
        const std::string name = e.path().filename().string();
        const fs::path to = i % 3 == 0 ? root / name : i % 3 == 1 ? root / "b" / name
                                                                  : root / "b" / "deep" / name;
        fs::copy_file(e.path(), to);
        ++i;
    }
    fs::copy_file(bin / "pe64.dll", root / "b.exe");
    std::ofstream(root / "b" / "notes.txt") << "not an executable\n";
}

// The walk order: a folder's entries by name, each sub-folder where it sorts.
void ExpectedOrder(const fs::path& dir, std::vector<std::string>& out) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& p : entries) {
        if (fs::is_directory(p)) ExpectedOrder(p, out);
        else out.push_back(p.string());
    }
}

TEST(Batch, SameDocumentsAsOneCallPerFileInWalkOrder) {
    vtest::TempDir tmp;
    const fs::path root = tmp.path / "corpus";
    MakeFixtureFolder(root);
    std::vector<std::string> order;
    ExpectedOrder(root, order);
    ASSERT_GT(order.size(), 20u);

    std::vector<std::string> single;
    for (const auto& f : order) {
        const auto r = vtest::RunCommand(Cli() + " --json " + Quote(f) + " 2>/dev/null");
        single.push_back(Lines(r.out).at(0));
    }
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto r = vtest::RunCommand(Cli() + " --json -r " + Quote(root.string()) + " -j " +
                                         jobs + " 2>" + Quote(tmp.file("err.txt")));
        EXPECT_EQ(r.status, 0);  // a file that is not an executable is a document, not an error
        EXPECT_EQ(Lines(r.out), single);
        std::ifstream err(tmp.file("err.txt"));
        std::string closing;
        std::getline(err, closing);
        EXPECT_EQ(closing.rfind("vestrel-cli: " + std::to_string(order.size()) +
                                    " file(s), 0 with an error", 0),
                  0u)
            << closing;
    }
    // Every document written out as it is made (the way a large one goes) keeps the same lines
    // in the same order, however many workers wait for their turn.
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "streamed, -j " << jobs);
        vestrel::cli::BatchOptions options;
        options.paths = {root.string()};
        options.jobs = jobs;
        options.progress = 0;
        options.streamFrom = 1;
        std::ostringstream out, err;
        EXPECT_EQ(vestrel::cli::RunBatch(options, out, err), 0);
        EXPECT_EQ(Lines(out.str()), single);
    }
}

// Debian's wine64 package, when installed: a real folder of hundreds of PE files.
TEST(Batch, WineFolderWhenInstalled) {
    const fs::path wine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
    if (!fs::is_directory(wine)) GTEST_SKIP() << wine << " not present (package wine64)";
    std::vector<std::string> order;
    ExpectedOrder(wine, order);
    const auto j1 = vtest::RunCommand(Cli() + " --json -r " + wine.string() + " -j 1 2>/dev/null");
    const auto j2 = vtest::RunCommand(Cli() + " --json -r " + wine.string() + " -j 2 2>/dev/null");
    const auto lines = Lines(j2.out);
    EXPECT_EQ(j1.out, j2.out);
    ASSERT_EQ(lines.size(), order.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(FileNameOf(lines[i]), order[i]);
        if (i % 25 != 0) continue;  // one call per file for a sample: the folder is large
        const auto one = vtest::RunCommand(Cli() + " --json " + Quote(order[i]) + " 2>/dev/null");
        EXPECT_EQ(Lines(one.out).at(0), lines[i]) << order[i];
    }
}

// Entries that cannot be analysed give documents with FileName and Error; the run goes on,
// never opens the FIFO (it would wait for a writer) and ends with status 1.
TEST(Batch, ErrorDocumentsForEntriesThatCannotBeAnalysed) {
    vtest::TempDir tmp;
    const fs::path d = tmp.path / "odd";
    fs::create_directories(d / "sub");
    fs::copy_file(vtest::FixturePath("bin/pe32_console.exe"), d / "good.exe");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
    fs::create_symlink("self", d / "self");              // a symbolic link loop
    fs::create_directory_symlink("..", d / "sub" / "up");  // a link back to a folder being walked
    fs::create_symlink("missing", d / "dangling");
    // As root a mode of 000 does not stop reading: that case is only made for other users.
    const bool root = geteuid() == 0;
    if (!root) {
        fs::copy_file(vtest::FixturePath("bin/pe64.dll"), d / "secret.dll");
        fs::permissions(d / "secret.dll", fs::perms::none);
    }
    const auto r = vtest::RunCommand(Cli() + " --json -r " + Quote(d.string()) + " -j 2 2>/dev/null");
    EXPECT_EQ(r.status, 1);
    std::map<std::string, Json> docs;
    for (const auto& line : Lines(r.out)) {
        const Json j = Json::parse(line);
        docs[fs::path(j.at("FileName").get<std::string>()).filename().string()] = j;
    }
    EXPECT_EQ(docs.size(), root ? 5u : 6u);
    EXPECT_TRUE(docs["good.exe"].at("Valid").get<bool>());
    EXPECT_FALSE(docs["good.exe"].contains("Error"));
    for (const char* name : {"fifo", "self", "up", "dangling"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(docs[name].contains("Error"));
        EXPECT_EQ(docs[name].size(), 2u);  // FileName and Error only
        EXPECT_FALSE(docs[name]["Error"].get<std::string>().empty());
    }
    EXPECT_EQ(docs["fifo"]["Error"], "not a regular file (FIFO)");
    if (!root) {
        EXPECT_EQ(docs["secret.dll"]["Error"], "Permission denied");
    }
}

TEST(Batch, OnlyKeepsTheNamedKeys) {
    vtest::TempDir tmp;
    fs::copy_file(vtest::FixturePath("bin/res32.exe"), tmp.path / "res32.exe");
    const auto r = vtest::RunCommand(Cli() + " --json -r " + Quote(tmp.path.string()) +
                                     " --only Sections,TypeName 2>/dev/null");
    ASSERT_EQ(r.status, 0);
    const Json j = Json::parse(Lines(r.out).at(0));
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"FileName", "TypeName", "Sections"}));
    const Json full = Json::parse(
        vtest::RunCommand(Cli() + " --json " + Quote((tmp.path / "res32.exe").string())).out);
    EXPECT_EQ(j["Sections"], full["Sections"]);

    const auto bad = vtest::RunCommand(Cli() + " --json -r " + Quote(tmp.path.string()) +
                                       " --only NoSuchKey 2>/dev/null");
    EXPECT_EQ(bad.status, 64);
}

// The README's recipe for many hosts, run here with the local host as two workers: the
// union of its output is the batch run's documents, each file once.
TEST(Batch, GnuParallelRecipeGivesTheSameDocuments) {
    if (vtest::RunCommand("command -v parallel >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    vtest::TempDir tmp;
    const fs::path root = tmp.path / "corpus";
    MakeFixtureFolder(root);
    const auto batch = vtest::RunCommand(Cli() + " --json -r " + Quote(root.string()) + " 2>/dev/null");
    ASSERT_EQ(batch.status, 0);
    const std::string recipe = "cd " + Quote(tmp.path.string()) +
                               " && find corpus -type f -print0 | parallel -0 -X -n 7 "
                               "--sshlogin 2/: " + Cli() + " --json -r -j 1 "
                               "2>/dev/null";
    const auto spread = vtest::RunCommand(recipe);
    ASSERT_EQ(spread.status, 0);
    std::multiset<std::string> a, b;
    for (const auto& l : Lines(batch.out)) a.insert(Json::parse(l).dump());
    for (const auto& l : Lines(spread.out)) {
        Json j = Json::parse(l);
        j["FileName"] = (tmp.path / j["FileName"].get<std::string>()).string();
        b.insert(j.dump());
    }
    EXPECT_EQ(a, b);
}

}  // namespace
