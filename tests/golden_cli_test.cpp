// The JSON report and the readable summary of every fixture against copies kept in
// tests/golden/cli (captured with `vestrel-cli [--json] tests/fixtures/bin/X` from the repository
// root). Keys and lines may be added, and flag names may follow a line's value; what the copies
// hold must stay, except the mends listed below. VESTREL_REGEN_GOLDEN=1 rewrites the copies from
// the current output: read the diff before committing it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// JSON values allowed to differ from the copies, as paths with "*" for any array index or key.
struct Mend {
    const char* file;  // golden file name, or "*" for every fixture
    const char* path;
    const char* why;
};
const Mend kJsonMends[] = {
    // (none yet)
    {"", "", ""},
};

// Lines of the readable summary allowed to be missing from the output.
const Mend kTextMends[] = {
    // The edition line belongs only with package information: delphi_ent.exe has an edition
    // marker but no package information.
    {"delphi_ent.exe.txt", "[Packages]", "edition only with package information"},
    {"delphi_ent.exe.txt", "  Producer Edition: Enterprise/ClientServer",
     "edition only with package information"},
};

fs::path RepoRoot() { return fs::path(VESTREL_FIXTURES).parent_path().parent_path(); }
fs::path GoldenDir() { return RepoRoot() / "tests/golden/cli"; }
bool Regenerate() {
    const char* v = std::getenv("VESTREL_REGEN_GOLDEN");
    return v && *v && std::string(v) != "0";
}

std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string RunCli(const std::string& args) {
    const auto res = vtest::RunCommand("cd '" + RepoRoot().string() + "' && " +
                                       std::string(VESTREL_CLI) + " " + args + " 2>/dev/null");
    return res.out;
}

bool PathMatches(const std::string& pattern, const std::string& path) {
    // "*" stands for one path component.
    std::string re;
    for (const char c : pattern) {
        if (c == '*') re += "[^/]*";
        else if (std::string("\\^$.|?+()[]{}").find(c) != std::string::npos) re += std::string("\\") + c;
        else re += c;
    }
    return std::regex_match(path, std::regex(re));
}

bool MendedJson(const std::string& file, const std::string& path) {
    for (const Mend& m : kJsonMends)
        if (*m.path && (std::string(m.file) == "*" || file == m.file) && PathMatches(m.path, path))
            return true;
    return false;
}

// Every value of `want` is in `got` at the same place; objects in `got` may hold more keys.
void CompareJson(const std::string& file, const std::string& path, const Json& want,
                 const Json& got, std::vector<std::string>& diffs) {
    if (MendedJson(file, path)) return;
    if (want.is_object()) {
        if (!got.is_object()) {
            diffs.push_back(path + ": not an object");
            return;
        }
        for (const auto& [key, value] : want.items()) {
            if (!got.contains(key)) diffs.push_back(path + "/" + key + ": missing");
            else CompareJson(file, path + "/" + key, value, got[key], diffs);
        }
        return;
    }
    if (want.is_array()) {
        if (!got.is_array() || got.size() != want.size()) {
            diffs.push_back(path + ": " + want.dump().substr(0, 200) + " became " +
                            got.dump().substr(0, 200));
            return;
        }
        for (std::size_t i = 0; i < want.size(); ++i)
            CompareJson(file, path + "/" + std::to_string(i), want[i], got[i], diffs);
        return;
    }
    const bool same = want.is_number() && got.is_number()
                          ? (want.is_number_float() || got.is_number_float()
                                 ? want.get<double>() == got.get<double>()
                                 : want == got)
                          : want == got;
    if (!same) diffs.push_back(path + ": " + want.dump() + " became " + got.dump());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool MendedLine(const std::string& file, const std::string& line) {
    return std::any_of(std::begin(kTextMends), std::end(kTextMends), [&](const Mend& m) {
        return (std::string(m.file) == "*" || file == m.file) && line == m.path;
    });
}

std::vector<fs::path> Goldens(const char* extension) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(GoldenDir()))
        if (e.path().extension() == extension) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string FixtureArg(const fs::path& golden) {
    return "tests/fixtures/bin/" + golden.stem().string();
}

TEST(GoldenCli, JsonKeepsEveryKeyAndValue) {
    const auto goldens = Goldens(".json");
    ASSERT_GE(goldens.size(), 20u);
    for (const auto& golden : goldens) {
        SCOPED_TRACE(golden.filename().string());
        const std::string out = RunCli("--json " + FixtureArg(golden));
        if (Regenerate()) {
            std::ofstream(golden, std::ios::binary) << out;
            continue;
        }
        std::vector<std::string> diffs;
        CompareJson(golden.filename().string(), "", Json::parse(ReadText(golden)), Json::parse(out),
                    diffs);
        for (const auto& d : diffs) ADD_FAILURE() << d;
    }
}

TEST(GoldenCli, SummaryKeepsEveryLineInOrder) {
    const auto goldens = Goldens(".txt");
    ASSERT_GE(goldens.size(), 20u);
    for (const auto& golden : goldens) {
        const std::string name = golden.filename().string();
        SCOPED_TRACE(name);
        const std::string out = RunCli(FixtureArg(golden));
        if (Regenerate()) {
            std::ofstream(golden, std::ios::binary) << out;
            continue;
        }
        const auto want = Lines(ReadText(golden));
        const auto got = Lines(out);
        std::size_t at = 0;
        for (const std::string& line : want) {
            // A line may go on after the golden text: flag names follow their values.
            const auto found = std::find_if(
                got.begin() + static_cast<std::ptrdiff_t>(at), got.end(), [&](const std::string& g) {
                    return g == line || (g.size() > line.size() + 2 &&
                                         g.compare(0, line.size() + 2, line + " (") == 0);
                });
            if (found == got.end()) {
                if (!MendedLine(name, line)) ADD_FAILURE() << "missing or out of order: " << line;
                continue;
            }
            at = static_cast<std::size_t>(found - got.begin()) + 1;
        }
    }
}

// The comparison itself: an added key passes, a changed value or a lost key fails.
TEST(GoldenCli, ComparisonRules) {
    std::vector<std::string> diffs;
    CompareJson("x", "", Json::parse(R"({"A":1,"B":[{"C":0.5}]})"),
                Json::parse(R"({"A":1.0,"B":[{"C":0.5,"D":2}],"E":3})"), diffs);
    EXPECT_TRUE(diffs.empty());
    CompareJson("x", "", Json::parse(R"({"A":1,"B":[{"C":0.5}],"F":"t"})"),
                Json::parse(R"({"A":2,"B":[{"C":0.25}]})"), diffs);
    EXPECT_EQ(diffs, (std::vector<std::string>{"/A: 1 became 2", "/B/0/C: 0.5 became 0.25",
                                                "/F: missing"}));
}

}  // namespace
