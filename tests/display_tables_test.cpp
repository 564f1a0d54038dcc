// Display columns: the viewer's captions and formats over real files, and the same raw values
// the JSON report prints.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Format.h"
#include "display/DebugTypes.h"
#include "display/DisplayTable.h"
#include "security/Authenticode.h"
#include "security/Security.h"
#include "test_util.h"

namespace {

using vestrel::TDisplayTable;
using vestrel::TPEReader;
using vestrel::TRawValue;

// The viewer's columns are the first ViewerColumnCount() indices, so a table has to keep its other
// columns behind them; with viewerOnly false the list runs on through those as well.
std::vector<std::string> Titles(const TDisplayTable& t, bool viewerOnly) {
    std::vector<std::string> titles;
    const int n = viewerOnly ? t.ViewerColumnCount() : t.ColumnCount();
    for (int c = 0; c < n; ++c) titles.push_back(t.Title(c));
    return titles;
}

// Reads the display text of the viewer's columns only, so an expected row has as many cells as
// Titles(t, true) has captions.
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
    // ASSERT rather than EXPECT, because the checks below read row 0.
    ASSERT_EQ(t->RowCount(), r.SectionCount());
    // .text, Characteristics 0x60000060: code, initialised data, executable, readable.
    EXPECT_EQ(RowText(*t, 0),
              (std::vector<std::string>{".text", "0x00001000", "6136", "0x00000400", "6144",
                                        "0x60000060", "6.037", "YES", "YES", "", "", "YES", "YES",
                                        ""}));
    // The column is found by its JSON key, so the check does not depend on its position, and the
    // raw value is the number behind the text "6136".
    EXPECT_EQ(t->Raw(0, t->ColumnByJsonKey("VirtualSize")), TRawValue(std::uint64_t{6136}));
    // The row above shows Writable as an empty cell, yet its raw value is false. That differs from
    // TRawValue(), which marks a value that does not exist.
    EXPECT_EQ(t->Raw(0, t->ColumnByTitle("Writable")), TRawValue(false));
    EXPECT_EQ(t->Column(t->ColumnByTitle("Virtual Size")).Align, vestrel::TColumnAlign::Right);

    // A section without raw data (uninitialised data) has no entropy.
    TPEReader d;
    d.SetFileName(vtest::FixturePath("bin/delphi_std.exe"));
    const auto ds = vestrel::MakeSectionTable(d);
    const int entropy = ds->ColumnByTitle("Entropy");
    // Counts the sections that reach the checks in the loop; without the final EXPECT_GT the test
    // would also pass on a file where every section has raw data.
    int empty = 0;
    for (int i = 0; i < ds->RowCount(); ++i)
        if (d.Sections(i).Data.SizeOfRawData == 0) {
            ++empty;
            EXPECT_EQ(ds->Text(i, entropy), "n/a");
            // The raw value is empty too, so code that reads Raw can tell "no entropy" from an
            // entropy of 0.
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
    // Each comparison adds 1 or 0, so the expected row count comes from the reader's own 16 slots
    // instead of a number fixed for this file.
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
    // The second argument is the index of the debug entry, the same index that DebugEntries(0)
    // uses below.
    const auto detail = vestrel::MakeDebugDetailTable(r, 0);
    ASSERT_EQ(detail->RowCount(), 3);
    EXPECT_EQ(RowText(*detail, 0), (std::vector<std::string>{"Signature", "RSDS"}));
    EXPECT_EQ(detail->Text(1, 0), "Age");
    EXPECT_EQ(detail->Text(2, 0), "PDB Filename");
    // Compared with the reader's own record, so the path stored in the file need not be repeated
    // here.
    EXPECT_EQ(detail->Text(2, 1), r.DebugEntries(0).CodeView.PDBFilename);

    // Export addresses have no "0x"; a module entry shows its function count.
    TPEReader e;
    e.SetFileName(vtest::FixturePath("bin/expimp32.dll"));
    const auto exports = vestrel::MakeExportTable(e);
    ASSERT_GT(exports->RowCount(), 0);
    EXPECT_EQ(RowText(*exports, 0), (std::vector<std::string>{"ei_add", "1", "000014B0"}));
    const auto modules = vestrel::MakeImportTable(e);
    ASSERT_GT(modules->RowCount(), 0);
    // The expected text is built from the same import record: the module name, then the number of
    // its functions in brackets.
    EXPECT_EQ(modules->Text(0, 0), vestrel::Fmt("%s (%d)", e.Imports(0).Name,
                                                e.Imports(0).Functions.size()));
}

// Builds fourteen kinds of table from one file and checks their column descriptions. No row is
// read in the loop, so a table that happens to be empty for this file is still checked.
TEST(DisplayTables, EveryJsonColumnHasAKey) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dotnet_app.exe"));
    const std::unique_ptr<TDisplayTable> tables[] = {
        vestrel::MakeSectionTable(r),       vestrel::MakeDirectoryTable(r, true),
        vestrel::MakeExportTable(r),        vestrel::MakeImportTable(r),
        vestrel::MakeResourceTable(r),      vestrel::MakeDebugTable(r),
        vestrel::MakeExceptionTable(r),     vestrel::MakeCertificateTable(r),
        vestrel::MakeMetadataStreamTable(r), vestrel::MakeMetadataTableTable(r),
        vestrel::MakeClassTable(r),         vestrel::MakeRichHeaderTable(r),
        vestrel::MakeWarningTable(r),       vestrel::MakeSecurityTable(r, vestrel::SecuritySummary(r))};
    for (const auto& t : tables) {
        for (const int c : t->JsonColumns()) {
            // Has to come before Column(c) and ends the whole test on failure, so an index past
            // the last column is never used for a lookup.
            ASSERT_LT(c, t->ColumnCount());
            EXPECT_FALSE(t->Column(c).JsonKey.empty()) << t->Title(c);
        }
        // The summary's layouts name their columns by position.
        for (const vestrel::TSummaryColumn& c : t->SummaryColumns())
            EXPECT_LT(c.Column, t->ColumnCount()) << t->Title(0);
    }
    const auto streams = vestrel::MakeMetadataStreamTable(r);
    // Unlike the loop above, this needs a file that really has metadata streams.
    ASSERT_GT(streams->RowCount(), 0);
    EXPECT_EQ(Titles(*streams, true), (std::vector<std::string>{"Stream name", "Address", "Size"}));
}

// One row of fixed cells, one column each, for the summary's formatting rules.
class TCellTable final : public TDisplayTable {
public:
    // Each pair is one column: the raw value first, the display text second. The layout names
    // cells by index and may use one cell several times or leave it out.
    TCellTable(std::vector<std::pair<TRawValue, std::string>> cells,
               std::vector<vestrel::TSummaryColumn> layout)
        : cells_(std::move(cells)), layout_(std::move(layout)) {}
    int RowCount() const override { return 1; }
    int ColumnCount() const override { return static_cast<int>(cells_.size()); }
    // All columns share the caption "Cell", so a heading with other words can only have taken them
    // from the layout.
    const vestrel::TDisplayColumn& Column(int) const override { return column_; }
    std::span<const int> JsonColumns() const override { return {}; }
    // The index is not checked, so a layout may only name columns below cells_.size().
    TRawValue Raw(int, int col) const override { return cells_[static_cast<std::size_t>(col)].first; }
    std::string Text(int, int col) const override {
        return cells_[static_cast<std::size_t>(col)].second;
    }
    // The span points into layout_, so it is valid only as long as the table lives.
    std::span<const vestrel::TSummaryColumn> SummaryColumns() const override { return layout_; }

private:
    std::vector<std::pair<TRawValue, std::string>> cells_;
    std::vector<vestrel::TSummaryColumn> layout_;
    // Kept as a member because Column() returns a reference, which must stay valid after the call.
    vestrel::TDisplayColumn column_{"Cell", {}};
};

TEST(DisplayTables, SummaryCellRules) {
    struct Case {
        const char* pattern;
        // nullptr gives no replacement, while "" is a replacement that prints nothing: " at %s"
        // with an empty value yields "", not " at ".
        const char* ifEmpty;
        TRawValue raw;
        std::string text;
        std::string expected;
    };
    // Where raw value and text differ, the result shows which one was used: 255 becomes 000000FF,
    // and "stored" wins over "shown". A cell counts as empty when its raw value is missing, false
    // or an empty string.
    const Case cases[] = {
        // Integer conversions take the raw number, not the display text.
        {"  0x%8.8X", nullptr, std::uint64_t{255}, "255", "  0x000000FF"},
        {"%5d", nullptr, std::int64_t{-3}, "", "   -3"},
        {"100%% of %d", nullptr, std::uint64_t{5}, "", "100% of 5"},
        // %s takes the raw text when there is one, else the display text.
        {"  %s", nullptr, std::string("stored"), "shown", "  stored"},
        {"  %s", nullptr, std::uint64_t{16}, "0x0000000000000010", "  0x0000000000000010"},
        // A pattern without a conversion is printed as it is; IfEmpty replaces an empty cell.
        {"  (delayed)", "", true, "yes", "  (delayed)"},
        {"  (delayed)", "", false, "no", ""},
        {"  %s", "  -", TRawValue(), "n/a", "  -"},
        {" at %s", "", TRawValue(), "", ""},
        {" (%s)", "", std::string(), "", ""},
        {"  %s", "  (no name)", std::string(), "", "  (no name)"},
    };
    for (const Case& c : cases) {
        // A table of one cell with a layout of one entry, so the summary line is exactly that
        // cell's output.
        const TCellTable t({{c.raw, c.text}}, {{0, c.pattern, c.ifEmpty}});
        EXPECT_EQ(vestrel::SummaryLine(t, 0), c.expected) << c.pattern;
    }
    // Cells follow one another; the heading prints the captions that have a pattern.
    const TCellTable t({{std::string("a"), "a"}, {std::uint64_t{7}, "7"}},
                       {{0, "  %-4s", nullptr, "Name", "  %-4s"},
                        {1, "  %3d", nullptr, "N", "  %3s"},
                        {1, " more"}});
    // "  %-4s" pads "a" to four places and "  %3d" pads 7 to three, which leaves seven spaces
    // between them. The third entry names column 1 again, but its pattern has no conversion, so
    // the 7 is not repeated.
    EXPECT_EQ(vestrel::SummaryLine(t, 0), "  a       7 more");
    // The third entry has no caption and adds nothing to the heading.
    EXPECT_EQ(vestrel::SummaryHeading(t), "  Name    N");

    // NaN gives a dash here, while the section table shows "n/a" for a section without raw data;
    // the two texts are not interchangeable.
    EXPECT_EQ(vestrel::EntropyText(std::nan("")), "-");
    EXPECT_EQ(vestrel::EntropyText(7.25), "7.250");
}

TEST(DisplayTables, SecurityItemsAndSignatures) {
    TPEReader r;
    r.SetFileName(vtest::FixturePath("bin/dirs64_signed_changed.exe"));
    const vestrel::TAuthenticodeItems sigs = vestrel::ReadAuthenticode(r);
    // Stops the test here if the count is wrong, since sigs[0] and third[0] are used below.
    ASSERT_EQ(sigs.size(), 1u);

    // One value text for every face: yes, no or n/a; the raw value a bool or none.
    const vestrel::TSecuritySummary summary = vestrel::SecuritySummary(r, &sigs);
    const auto items = vestrel::MakeSecurityTable(r, summary);
    ASSERT_EQ(items->RowCount(), static_cast<int>(summary.size()));
    for (int i = 0; i < items->RowCount(); ++i) {
        // Row i of the table belongs to item i of the summary, so the table must keep the
        // summary's order.
        const auto value = summary[static_cast<std::size_t>(i)].Value;
        const TRawValue expected = value == vestrel::TSecurityValue::svNotApplicable
                                       ? TRawValue()
                                       : TRawValue(value == vestrel::TSecurityValue::svYes);
        EXPECT_EQ(items->Raw(i, 1), expected);
        EXPECT_EQ(items->Text(i, 1), vestrel::SecurityValueText(value));
    }
    EXPECT_EQ(vestrel::SecurityValueText(vestrel::TSecurityValue::svNotApplicable), "n/a");

    // A heading row per signature naming its entry, its properties, then the trust note, which
    // the summary leaves out (it states the note once above the entries).
    vestrel::TAuthenticodeItems third = sigs;
    // The list still holds one signature, so the label "Entry 2" can only come from this field and
    // not from the position in the list.
    third[0].Entry = 2;
    const auto rows = vestrel::MakeSignatureTable(r, third);
    const int last = rows->RowCount() - 1;
    EXPECT_EQ(RowText(*rows, 0), (std::vector<std::string>{"Entry 2", sigs[0].Type}));
    EXPECT_EQ(RowText(*rows, last),
              (std::vector<std::string>{"Note", vestrel::kAuthenticodeTrustNote}));
    EXPECT_EQ(vestrel::SummaryLine(*rows, 0), "  Entry 2: " + sigs[0].Type);
    // The note is still a row of the table, but its summary line is empty; SummaryRows drops it,
    // hence one row fewer in the next check.
    EXPECT_EQ(vestrel::SummaryLine(*rows, last), "");
    EXPECT_EQ(static_cast<int>(vestrel::SummaryRows(*rows).size()), rows->RowCount() - 1);
    // -1 means not found. The row is searched by its caption because its position among the
    // properties is not fixed here, and the ASSERT_GE below keeps -1 from being used as a row
    // index.
    int matches = -1;
    for (int i = 0; i < rows->RowCount(); ++i)
        if (rows->Text(i, 0) == "Digest matches") matches = i;
    ASSERT_GE(matches, 0);
    // Property lines are indented by four spaces and use " = ", while the entry's heading line has
    // two spaces and a colon.
    EXPECT_EQ(vestrel::SummaryLine(*rows, matches), "    Digest matches = no");
    // Without signatures there are no rows at all, not even the note.
    EXPECT_EQ(vestrel::MakeSignatureTable(r, {})->RowCount(), 0);
}

}  // namespace
