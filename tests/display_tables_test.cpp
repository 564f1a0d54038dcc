// Display columns: the viewer's captions and formats over real files, and the same raw values
// the JSON report prints.
#include <gtest/gtest.h>

#include "core/Format.h"
#include "display/DebugTypes.h"
#include "display/DisplayTable.h"
#include "test_util.h"

namespace {

using vestrel::TDisplayTable;
using vestrel::TPEReader;
using vestrel::TRawValue;

std::vector<std::string> Titles(const TDisplayTable& t, bool viewerOnly) {
    std::vector<std::string> titles;
    const int n = viewerOnly ? t.ViewerColumnCount() : t.ColumnCount();
    for (int c = 0; c < n; ++c) titles.push_back(t.Title(c));
    return titles;
}

std::vector<std::string> RowText(const TDisplayTable& t, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < t.ViewerColumnCount(); ++c) cells.push_back(t.Text(row, c));
    return cells;
}

TEST(DisplayTables, SectionsShowTheViewerColumns) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dirs64.exe"));
    const auto t = vestrel::MakeSectionTable(r);
    EXPECT_EQ(Titles(*t, true),
              (std::vector<std::string>{"Name", "Virtual Address", "Virtual Size",
                                        "Raw Data Offset", "Raw Data Size", "Flags", "Entropy",
                                        "Executable", "Readable", "Writable", "Shareable",
                                        "Cacheable", "Pageable", "Discardable"}));
    ASSERT_EQ(t->RowCount(), r.SectionCount());
    // .text, Characteristics 0x60000060: code, initialised data, executable, readable.
    EXPECT_EQ(RowText(*t, 0),
              (std::vector<std::string>{".text", "0x00001000", "6136", "0x00000400", "6144",
                                        "0x60000060", "6.037", "YES", "YES", "", "", "YES", "YES",
                                        ""}));
    EXPECT_EQ(t->Raw(0, t->ColumnByJsonKey("VirtualSize")), TRawValue(std::uint64_t{6136}));
    EXPECT_EQ(t->Raw(0, t->ColumnByTitle("Writable")), TRawValue(false));
    EXPECT_EQ(t->Column(t->ColumnByTitle("Virtual Size")).Align, vestrel::TColumnAlign::Right);

    // A section without raw data (uninitialised data) has no entropy.
    TPEReader d;
    d.SetFileName(vtest::FixturePath("bin/delphi_std.exe"));
    const auto ds = vestrel::MakeSectionTable(d);
    const int entropy = ds->ColumnByTitle("Entropy");
    int empty = 0;
    for (int i = 0; i < ds->RowCount(); ++i)
        if (d.Sections(i).Data.SizeOfRawData == 0) {
            ++empty;
            EXPECT_EQ(ds->Text(i, entropy), "n/a");
            EXPECT_EQ(ds->Raw(i, entropy), TRawValue());
        }
    EXPECT_GT(empty, 0);
}

TEST(DisplayTables, DirectoriesExportsExceptionsAndDebug) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dirs64.exe"));
    // The viewer lists the slots with a size; the JSON report all 16.
    const auto listed = vestrel::MakeDirectoryTable(r, false);
    const auto all = vestrel::MakeDirectoryTable(r, true);
    EXPECT_EQ(all->RowCount(), 16);
    int withSize = 0;
    for (int i = 0; i < 16; ++i) withSize += r.Directories(i).Data.Size != 0;
    EXPECT_EQ(listed->RowCount(), withSize);
    EXPECT_EQ(Titles(*listed, true), (std::vector<std::string>{"Name", "Virtual Address", "Size",
                                                               "Raw Data Offset", "Section"}));

    // A 64-bit file's exception addresses have sixteen digits.
    const auto exc = vestrel::MakeExceptionTable(r);
    ASSERT_GT(exc->RowCount(), 0);
    EXPECT_EQ(Titles(*exc, true), (std::vector<std::string>{"Begin address", "End address",
                                                            "Prolog end adress"}));
    EXPECT_EQ(exc->Text(0, 0), "0x0000000000001000");

    // The CodeView entry's details: signature, age, PDB file name.
    const auto debug = vestrel::MakeDebugTable(r);
    ASSERT_EQ(debug->RowCount(), 1);
    EXPECT_EQ(debug->Text(0, 0), "CODEVIEW");
    const auto detail = vestrel::MakeDebugDetailTable(r, 0);
    ASSERT_EQ(detail->RowCount(), 3);
    EXPECT_EQ(RowText(*detail, 0), (std::vector<std::string>{"Signature", "RSDS"}));
    EXPECT_EQ(detail->Text(1, 0), "Age");
    EXPECT_EQ(detail->Text(2, 0), "PDB Filename");
    EXPECT_EQ(detail->Text(2, 1), r.DebugEntries(0).CodeView.PDBFilename);

    // Export addresses have no "0x"; a module entry shows its function count.
    TPEReader e;
    e.SetFileName(vtest::FixturePath("bin/expimp32.dll"));
    const auto exports = vestrel::MakeExportTable(e);
    ASSERT_GT(exports->RowCount(), 0);
    EXPECT_EQ(RowText(*exports, 0), (std::vector<std::string>{"ei_add", "1", "000014B0"}));
    const auto modules = vestrel::MakeImportTable(e);
    ASSERT_GT(modules->RowCount(), 0);
    EXPECT_EQ(modules->Text(0, 0), vestrel::Fmt("%s (%d)", e.Imports(0).Name,
                                                e.Imports(0).Functions.size()));
}

TEST(DisplayTables, EveryJsonColumnHasAKey) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dotnet_app.exe"));
    const std::unique_ptr<TDisplayTable> tables[] = {
        vestrel::MakeSectionTable(r),       vestrel::MakeDirectoryTable(r, true),
        vestrel::MakeExportTable(r),        vestrel::MakeImportTable(r),
        vestrel::MakeResourceTable(r),      vestrel::MakeDebugTable(r),
        vestrel::MakeExceptionTable(r),     vestrel::MakeCertificateTable(r),
        vestrel::MakeMetadataStreamTable(r), vestrel::MakeMetadataTableTable(r),
        vestrel::MakeClassTable(r)};
    for (const auto& t : tables)
        for (const int c : t->JsonColumns()) {
            ASSERT_LT(c, t->ColumnCount());
            EXPECT_FALSE(t->Column(c).JsonKey.empty()) << t->Title(c);
        }
    const auto streams = vestrel::MakeMetadataStreamTable(r);
    ASSERT_GT(streams->RowCount(), 0);
    EXPECT_EQ(Titles(*streams, true), (std::vector<std::string>{"Stream name", "Address", "Size"}));
}

}  // namespace
