// vestrel-cli --diff A B: nothing for a file against itself; for a changed copy exactly the
// fields the change touched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Diff.h"
#include "Orvane_PE.h"
#include "test_util.h"

namespace {

using Json = nlohmann::ordered_json;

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
