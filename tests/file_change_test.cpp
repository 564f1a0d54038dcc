// A file that changes on disk while it is open: no crash, zeros instead of vanished bytes, and
// the reader can tell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_util.h"

using namespace vestrel;

namespace {

std::string CopyFixture(const vtest::TempDir& dir, const std::string& name) {
    const auto dst = dir.file(name);
    std::filesystem::copy_file(vtest::FixturePath("bin/" + name), dst);
    return dst;
}

TEST(FileChange, TruncatedWhileOpenReadsZerosAndIsReported) {
    vtest::TempDir dir;
    const auto path = CopyFixture(dir, "pe32_overlay.exe");
    TPEReader r;
    r.SetFileName(path);
    ASSERT_TRUE(r.Valid());
    EXPECT_FALSE(r.FileChanged());
    const double before = r.Entropy();

    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // Every byte of the view is still readable: the vanished pages read as zeros.
    const ByteView v = r.View();
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < v.size(); ++i) sum += v.data()[i];
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(r.GetDataEntropy(0, static_cast<std::uint32_t>(v.size())), 0.0);
    EXPECT_TRUE(r.FileChanged());
    EXPECT_EQ(r.Entropy(), before);  // results describe the file as it was opened

    // Opening again shows the file as it is now.
    r.SetFileName(path);
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.Size(), 0);
    EXPECT_FALSE(r.FileChanged());
}

TEST(FileChange, GrowingFileIsReported) {
    vtest::TempDir dir;
    const auto path = CopyFixture(dir, "pe64.dll");
    TPEReader r;
    r.SetFileName(path);
    std::ofstream(path, std::ios::app) << "more";
    EXPECT_TRUE(r.FileChanged());
    EXPECT_EQ(r.Size(), static_cast<std::int64_t>(std::filesystem::file_size(path)) - 4);
}

}  // namespace
