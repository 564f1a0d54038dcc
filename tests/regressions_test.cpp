// Replays every input of tests/regressions/ through the whole pipeline, both reports and the
// address lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Report.h"
#include "test_util.h"

namespace {

TEST(Regressions, EveryKeptInputEndsCleanly) {
    const std::filesystem::path dir = std::filesystem::path(VESTREL_FIXTURES) / ".." / "regressions";
    // A missing or emptied folder would replay nothing and pass: both are failures.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " is not a folder";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The count checked at the end takes in nothing but files with the extension .bin, so
        // other files kept in the folder cannot make an empty set pass.
        if (entry.path().extension() != ".bin") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vestrel::TPEReader reader;
        reader.SetFindStrings(true);
        // A damaged input must be refused without an exception. The same reader then goes on to
        // the reports and lookups whether or not it opened, so those have to cope with both
        // outcomes.
        EXPECT_NO_THROW(reader.OpenBuffer(bytes));
        vestrel::cli::ReportOptions opts;
        opts.strings = true;
        EXPECT_NO_THROW((void)vestrel::cli::JsonReport(reader, opts));
        opts.all = true;
        std::ostringstream text;
        EXPECT_NO_THROW(vestrel::cli::TextReport(reader, opts, text));
        std::string section, directory;
        // These are the lowest address, a fixed one and the last mapped one, which becomes -1 when
        // MappedSize is 0. The three values must share one type for the braced list to compile.
        for (const std::int64_t at : {std::int64_t{0}, std::int64_t{0x400}, reader.MappedSize() - 1})
            reader.FindSecDirFromAddress(at, section, directory);
        ++replayed;
    }
    RecordProperty("replayed", replayed);
    EXPECT_GT(replayed, 0) << "no .bin input in " << dir;
}

}  // namespace
