// Package information, package description and the edition marker: the fixtures the script
// built with the data it put in, truncated blocks and markers from the PE builder.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Format.h"
#include "delphi/Edition.h"
#include "delphi_images.h"
#include "test_util.h"

namespace {

using vestrel::TPEReader;

std::vector<std::string> Units(const TPEReader& r) {
    std::vector<std::string> v;
    for (std::int32_t i = 0; i < r.UnitCount(); ++i) v.push_back(r.Units(i));
    return v;
}
std::vector<std::string> Packages(const TPEReader& r) {
    std::vector<std::string> v;
    for (std::int32_t i = 0; i < r.PackageCount(); ++i) v.push_back(r.Packages(i));
    return v;
}

void OpenFixture(TPEReader& r, const char* name) {
    r.SetFileName(vtest::FixturePath(std::string("bin/") + name));
    ASSERT_TRUE(r.Valid());
}

// ---- the fixtures ---------------------------------------------------------------------------

// What src/delphi/pkginfo.py put into delphi_std.exe: three required packages, forty units,
// the 21st with non-ASCII letters, bit 30 set with the DcpBpiName "VestrelStd.bpl" behind them.
void ExpectStdPackage(const TPEReader& r) {
    EXPECT_EQ(static_cast<std::uint32_t>(r.PackageFlags()), 0x4C000009u);
    EXPECT_EQ(Packages(r), (std::vector<std::string>{"rtl", "vcl", "vclx"}));
    std::vector<std::string> units;
    for (int i = 0; i < 40; ++i) units.push_back(vestrel::Fmt("VstUnit%02d", i));
    units[20] = "Gr\u00f6\u00dfen\u00c4nderung";
    units[39] = "VstLast";
    EXPECT_EQ(Units(r), units);
    EXPECT_EQ(r.PackageDescription(), "Vestrel sample package \u2013 \u00e9dition");
    EXPECT_EQ(r.GDAL(), 0xFFFFFFF0u);
}

TEST(DelphiPackageFixture, StandardPackage) {
    TPEReader r;
    OpenFixture(r, "delphi_std.exe");
    EXPECT_TRUE(r.IsPackageInfo());
    ExpectStdPackage(r);
    for (const auto& name : Units(r)) EXPECT_EQ(name.find("bpl"), std::string::npos);
    EXPECT_EQ(vestrel::PackageFlagLines(r.PackageDescription(), r.PackageFlags(), r.GDAL()),
              (std::vector<std::string>{
                  "Package description: Vestrel sample package \u2013 \u00e9dition",
                  "Options: NeverBuild,IgnoreDupUnits", "Type: Package",
                  "Producer: Delphi 4 or later", "Producer Edition: Standard/Personal"}));
}

TEST(DelphiPackageFixture, ProfessionalLibraryWithUnterminatedDescription) {
    TPEReader r;
    OpenFixture(r, "delphi_pro.exe");
    EXPECT_EQ(static_cast<std::uint32_t>(r.PackageFlags()), 0x8C000002u);
    EXPECT_EQ(Packages(r), (std::vector<std::string>{"rtl"}));
    EXPECT_EQ(Units(r), (std::vector<std::string>{"ProMain", "ProUtils"}));
    EXPECT_EQ(r.PackageDescription(), "Professional sample");  // the whole data
    EXPECT_EQ(r.GDAL(), 0xFFFFEBF0u);
    EXPECT_EQ(vestrel::EditionName(r.GDAL()), "Professional");
}

TEST(DelphiPackageFixture, EnterpriseMarkerWithoutPackage) {
    TPEReader r;
    OpenFixture(r, "delphi_ent.exe");
    EXPECT_FALSE(r.IsPackageInfo());
    EXPECT_EQ(r.PackageFlags(), 0);
    EXPECT_EQ(r.UnitCount(), 0);
    EXPECT_EQ(r.PackageCount(), 0);
    EXPECT_EQ(r.PackageDescription(), "");
    EXPECT_EQ(r.GDAL(), 0x00000000u);
    EXPECT_EQ(vestrel::EditionName(r.GDAL()), "Enterprise/ClientServer");
}

TEST(DelphiPackageFixture, PlainProgramHasNoMarker) {
    TPEReader r;
    OpenFixture(r, "pe32_console.exe");
    EXPECT_EQ(r.GDAL(), vestrel::kNoEdition);
    EXPECT_EQ(r.UnitCount(), 0);
}

// The lookup does not depend on the resource list: with ScanResources off the step walks the
// resource directory itself.
TEST(DelphiPackageFixture, ReadWithoutTheResourceList) {
    TPEReader r;
    r.SetScanResources(false);
    OpenFixture(r, "delphi_std.exe");
    EXPECT_EQ(r.ResourceCount(), 0);
    EXPECT_FALSE(r.IsPackageInfo());
    ExpectStdPackage(r);
}

TEST(DelphiPackageFixture, ScanPackageInfoOffStillReadsTheEdition) {
    TPEReader r;
    r.SetScanPackageInfo(false);
    OpenFixture(r, "delphi_std.exe");
    EXPECT_EQ(r.PackageFlags(), 0);
    EXPECT_EQ(r.UnitCount(), 0);
    EXPECT_EQ(r.PackageCount(), 0);
    EXPECT_EQ(r.PackageDescription(), "");
    EXPECT_EQ(r.GDAL(), 0xFFFFFFF0u);
}

// ---- blocks from the builder ------------------------------------------------------------------

std::vector<std::uint8_t> Block(std::uint32_t flags, std::int32_t requiresCount,
                                const std::vector<std::string>& required,
                                std::int32_t containsCount,
                                const std::vector<std::string>& contained) {
    std::vector<std::uint8_t> b;
    vtest::put32(b, 0, flags);
    vtest::put32(b, 4, static_cast<std::uint32_t>(requiresCount));
    for (const auto& n : required) {
        b.push_back(0x11);
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    vtest::put32(b, b.size(), static_cast<std::uint32_t>(containsCount));
    for (const auto& n : contained) {
        b.push_back(0x02);
        b.push_back(0x33);
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    return b;
}

void OpenWith(TPEReader& r, const std::vector<vtest::ResItem>& items) {
    vtest::OpenBytes(r, vtest::ResourceImage(items).build());
    ASSERT_TRUE(r.Valid());
}

// A block cut anywhere keeps the names read before the cut; a count larger than the data can
// hold ends the walk at the data's end.
TEST(DelphiPackageInfo, TruncatedAndOverlongBlocks) {
    const auto full = Block(0x40000000u, 2, {"rtl", "vcl"}, 2, {"UnitA", "UnitB"});
    // Layout: 8 header, "rtl" entry 5 bytes (8..12), "vcl" entry 5 (13..17), count (18..21),
    // "UnitA" entry 8 (22..29), "UnitB" entry 8 (30..37).
    ASSERT_EQ(full.size(), 38u);
    struct Case {
        std::size_t size;
        std::int32_t flags;
        std::vector<std::string> packages, units;
    } cases[] = {
        {7, 0, {}, {}},
        {8, 0x40000000, {}, {}},
        {12, 0x40000000, {}, {}},  // "rtl" without its zero
        {13, 0x40000000, {"rtl"}, {}},
        {18, 0x40000000, {"rtl", "vcl"}, {}},  // no ContainsCount
        {21, 0x40000000, {"rtl", "vcl"}, {}},
        {29, 0x40000000, {"rtl", "vcl"}, {}},
        {30, 0x40000000, {"rtl", "vcl"}, {"UnitA"}},
        {37, 0x40000000, {"rtl", "vcl"}, {"UnitA"}},
        {38, 0x40000000, {"rtl", "vcl"}, {"UnitA", "UnitB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TPEReader r;
        OpenWith(r, {{10, "PACKAGEINFO", 1033, {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size)}}});
        EXPECT_EQ(r.PackageFlags(), c.flags);
        EXPECT_EQ(Packages(r), c.packages);
        EXPECT_EQ(Units(r), c.units);
    }

    // A negative count means no entries; an overlong Requires count runs the walk out of the
    // data, so the Contains entries are never reached.
    const struct {
        std::int32_t requiresCount, containsCount;
        std::vector<std::string> required, packages, units;
    } counts[] = {
        {-1, 2, {}, {}, {"UnitA", "UnitB"}},
        {2, -5, {"rtl", "vcl"}, {"rtl", "vcl"}, {}},
        {2, 0x7FFFFFFF, {"rtl", "vcl"}, {"rtl", "vcl"}, {"UnitA", "UnitB"}},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.requiresCount);
        TPEReader r;
        OpenWith(r, {{10, "PACKAGEINFO", 1033,
                      Block(0, c.requiresCount, c.required, c.containsCount, {"UnitA", "UnitB"})}});
        EXPECT_EQ(Packages(r), c.packages);
        EXPECT_EQ(Units(r), c.units);
    }
    TPEReader r;
    OpenWith(r, {{10, "PACKAGEINFO", 1033, Block(0, 0x7FFFFFFF, {"rtl", "vcl"}, 2, {"UnitA"})}});
    ASSERT_GE(r.PackageCount(), 2);
    EXPECT_EQ(r.Packages(0), "rtl");
    EXPECT_EQ(r.Packages(1), "vcl");
    EXPECT_LE(r.PackageCount(), 20);  // never more entries than the data holds
    EXPECT_EQ(r.UnitCount(), 0);
}

TEST(DelphiPackageInfo, NamesAreUtf8AndOnlyRcdataCounts) {
    TPEReader r;
    OpenWith(r, {{10, "packageinfo", 1033, Block(0, 1, {"caf\xC3\xA9", }, 1, {"bad\xFF"})},
                 {10, "Description", 1033, {'A', 0, 'B'}}});  // an odd byte at the end
    EXPECT_EQ(Packages(r), (std::vector<std::string>{"caf\u00e9"}));
    EXPECT_EQ(Units(r), (std::vector<std::string>{"bad\uFFFD"}));
    EXPECT_EQ(r.PackageDescription(), "A");
    r.ReleaseFile();  // the valid name was read in place, the other converted
    EXPECT_EQ(Packages(r), (std::vector<std::string>{"caf\u00e9"}));
    EXPECT_EQ(Units(r), (std::vector<std::string>{"bad\uFFFD"}));

    TPEReader other;
    OpenWith(other, {{6, "PACKAGEINFO", 1033, Block(1, 1, {"rtl"}, 0, {})},
                     {240, "DVCLAL", 1033, {0x23, 0x78, 0x5D, 0x23, 0xB6, 0xA5, 0xF3, 0x19, 0x43, 0xF3, 0x40, 0x02, 0x26, 0xD1, 0x11, 0xC7}}});
    EXPECT_EQ(other.PackageFlags(), 0);
    EXPECT_EQ(other.PackageCount(), 0);
    EXPECT_EQ(other.GDAL(), vestrel::kNoEdition);
}

// ---- the edition marker ---------------------------------------------------------------------

TEST(DelphiEdition, MarkersAndFolds) {
    const std::vector<std::uint8_t> standard = {0x23, 0x78, 0x5D, 0x23, 0xB6, 0xA5, 0xF3, 0x19,
                                                0x43, 0xF3, 0x40, 0x02, 0x26, 0xD1, 0x11, 0xC7};
    auto changed = standard;
    changed[15] ^= 0x01;  // first fold 0xFEFFFFF0: matches nothing
    auto firstOnly = standard;
    // Swapping two words keeps the first fold and changes the second.
    std::swap_ranges(firstOnly.begin(), firstOnly.begin() + 4, firstOnly.begin() + 4);
    auto longer = standard;
    longer.insert(longer.end(), {1, 2, 3, 4});
    const struct {
        const char* what;
        std::vector<std::uint8_t> data;
        std::uint32_t gdal;
    } cases[] = {
        {"standard", standard, 0xFFFFFFF0u},
        {"longer data, first 16 bytes", longer, 0xFFFFFFF0u},
        {"15 bytes", {standard.begin(), standard.end() - 1}, vestrel::kNoEdition},
        {"no match", changed, vestrel::kNoEdition},
        {"first fold only", firstOnly, vestrel::kNoEdition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPEReader r;
        OpenWith(r, {{10, "DVCLAL", 1033, c.data}});
        EXPECT_EQ(r.GDAL(), c.gdal);
    }
    for (const auto& e : vestrel::kDelphiEditions)
        EXPECT_EQ(vestrel::EditionName(e.Value), e.Name);
    EXPECT_EQ(vestrel::EditionName(0x12345678u), "");
    EXPECT_EQ(vestrel::EditionName(vestrel::kNoEdition), "");
}

// A resource directory that leaves the file: no edition, and the rest of the file stays. With
// the resource list the Resources step says why; without it the edition step walks the
// directory itself, and its guard records why it stopped under its own name.
TEST(DelphiEdition, BrokenResourceDirectoryGivesNoEditionAndAWarning) {
    for (const bool scan : {true, false}) {
        SCOPED_TRACE(scan ? "with the resource list" : "without the resource list");
        TPEReader r;
        r.SetScanResources(scan);
        auto pe = vtest::ResourceImage({{10, "DVCLAL", 1033, std::vector<std::uint8_t>(16, 0)}});
        pe.directory(vtest::kDirResource, 0x7FFFFF00u, 0x100);
        vtest::OpenBytes(r, pe.build());
        EXPECT_TRUE(r.Valid());
        EXPECT_EQ(r.GDAL(), vestrel::kNoEdition);
        EXPECT_EQ(r.SectionCount(), 2);
        std::vector<std::string> sources;
        for (const auto& w : r.Warnings()) {
            sources.push_back(w.Source);
            EXPECT_FALSE(w.Text.empty()) << w.Source;
        }
        const auto has = [&](const char* s) {
            return std::find(sources.begin(), sources.end(), s) != sources.end();
        };
        EXPECT_EQ(has("Resources"), scan) << testing::PrintToString(sources);
        EXPECT_EQ(has("Edition"), !scan) << testing::PrintToString(sources);
    }
}

TEST(DelphiEdition, FlagLines) {
    using L = std::vector<std::string>;
    EXPECT_EQ(vestrel::PackageFlagLines("", 0x40000009, vestrel::kNoEdition),
              (L{"Options: NeverBuild,IgnoreDupUnits", "Type: Package",
                 "Producer: Delphi 3 or C++ Builder 3"}));
    EXPECT_EQ(vestrel::PackageFlagLines("", static_cast<std::int32_t>(0x8C000002u), 0xFFFFEBF0u),
              (L{"Options: DesignOnly", "Type: Library", "Producer: Delphi 4 or later",
                 "Producer Edition: Professional"}));
    EXPECT_EQ(vestrel::PackageFlagLines("", 0x04000000, 0x00000000u),
              (L{"Options: ", "Type: Executable", "Producer Edition: Enterprise/ClientServer"}));
    EXPECT_EQ(vestrel::PackageFlagLines("d", static_cast<std::int32_t>(0xC8000004u), 0),
              (L{"Package description: d", "Options: RunOnly", "Type: Executable",
                 "Producer: C++ Builder 4 or later", "Producer Edition: Enterprise/ClientServer"}));
}

}  // namespace
