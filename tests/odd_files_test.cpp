// Files past 4 GiB (sparse, made here) and files that cannot be read at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/pe_builder.h"
#include "test_util.h"

using namespace vestrel;

namespace {

// A sparse file of `size` bytes that begins with `head`; false when the file system cannot hold it.
bool WriteSparse(const std::string& path, const std::vector<std::uint8_t>& head, std::uint64_t size) {
    vtest::writeFile(path, head);
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// The last section's raw data ends 4 KiB past 4 GiB, and 4 KiB of overlay follow: every offset
// the reader reports must stay 64-bit.
TEST(HugeFile, OffsetsPastFourGiBStayExact) {
    constexpr std::uint64_t kRaw = 0xFFFFF000, kRawSize = 0x2000;
    constexpr std::uint64_t kEnd = kRaw + kRawSize, kSize = kEnd + 0x1000;
    vtest::Section text;
    text.name = ".text";
    text.virtualAddress = 0x1000;
    text.virtualSize = kRawSize;
    text.sizeOfRawData = kRawSize;
    text.pointerToRawData = kRaw;
    text.fillRaw = false;
    const auto bytes = vtest::PeBuilder().entryPoint(0x1000).section(text).build();

    vtest::TempDir dir;
    const auto path = dir.file("huge.exe");
    if (!WriteSparse(path, bytes, kSize)) GTEST_SKIP() << "no sparse files here";

    TPEReader r;
    r.SetFileName(path);
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.Size(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(r.MappedSize(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(r.OverlayStart(), static_cast<std::int64_t>(kEnd));
    EXPECT_EQ(r.EPSection(), ".text");
    r.Close();

    const auto json = vtest::RunCommand(std::string(VESTREL_CLI) + " --json " + path);
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"Size\":" + std::to_string(kSize)), std::string::npos);
    EXPECT_NE(json.out.find("\"OverlayStart\":" + std::to_string(kEnd)), std::string::npos);
}

// A real program grown to 5 GiB keeps every header result, with the size of the whole file.
TEST(HugeFile, FixtureGrownPastFourGiB) {
    TPEReader small;
    small.SetFileName(vtest::FixturePath("bin/pe32_overlay.exe"));
    const std::int64_t overlay = small.OverlayStart();
    const std::int32_t sections = small.SectionCount();
    small.Close();

    constexpr std::uint64_t kSize = 5ull << 30;
    vtest::TempDir dir;
    const auto path = dir.file("grown.exe");
    std::filesystem::copy_file(vtest::FixturePath("bin/pe32_overlay.exe"), path);
    if (::truncate(path.c_str(), static_cast<off_t>(kSize)) != 0) GTEST_SKIP() << "no sparse files";
    TPEReader r;
    r.SetFileName(path);
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.Size(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(r.MappedSize(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(r.OverlayStart(), overlay);
    EXPECT_EQ(r.SectionCount(), sections);
}

// Opening must fail at once with the system's text; `prepare` makes the path.
struct UnreadableCase {
    const char* what;
    int error;
    std::string (*prepare)(const vtest::TempDir&);
};

std::string MakeFifo(const vtest::TempDir& dir) {
    const auto path = dir.file("pipe");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;  // no writer ever comes: a blocking open would hang here
}
std::string DeviceNull(const vtest::TempDir&) { return "/dev/null"; }
std::string DeviceZero(const vtest::TempDir&) { return "/dev/zero"; }

// The open error text, or empty text when the open succeeded.
std::string OpenError(const std::string& path) {
    TPEReader r;
    try {
        r.SetFileName(path);
    } catch (const EPEReaderError& e) {
        return e.what();
    }
    return {};
}

TEST(UnreadableFile, SpecialFilesRaiseTheSystemText) {
    const UnreadableCase cases[] = {
        {"FIFO", ENODEV, MakeFifo},
        {"character device without end", ENODEV, DeviceZero},
        {"empty character device", ENODEV, DeviceNull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir dir;
        EXPECT_EQ(OpenError(c.prepare(dir)), std::strerror(c.error));
    }
}

// A file without read permission. Root reads every file, so as root the open runs in a child
// that has given up root first.
TEST(UnreadableFile, NoPermissionRaisesTheSystemText) {
    vtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const auto path = dir.file("secret.exe");
    std::filesystem::copy_file(vtest::FixturePath("bin/pe64.dll"), path);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(OpenError(path), std::strerror(EACCES));
        return;
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string text = OpenError(path);
        const bool written = ::write(fds[1], text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not give up root";
    EXPECT_EQ(text, std::strerror(EACCES));
}

}  // namespace
