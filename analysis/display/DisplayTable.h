// Display columns: for each kind of record the reader lists, one table of columns, each with
// its caption, its raw value and its display text. The viewer's table models, the readable
// summary and the JSON report all read these tables, so that they never disagree on a value.
//
// A table's columns come in the viewer's order: first the ones the viewer shows (InViewer), then
// the ones only the reports print. JsonColumns() gives the JSON report's key order, and
// SummaryColumns() the readable summary's layout of a row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vestrel {

class TPEReader;
struct TAuthenticodeItem;
struct TSecurityItem;
enum class TSecurityValue;

// A cell's value as a script or a sort wants it: none (null), signed, unsigned, real, text or
// yes/no.
using TRawValue =
    std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string, bool>;

enum class TColumnAlign { Left, Right, Center };

struct TDisplayColumn {
    std::string_view Title;    // the viewer's caption, or the reports' name for a column the
                               // viewer does not show
    std::string_view JsonKey;  // the JSON report's key for the raw value; empty when none
    TColumnAlign Align = TColumnAlign::Left;
    int Width = 0;          // the viewer's width in pixels; 0 for the toolkit's default
    bool InViewer = true;   // the viewer shows it
};

// How the readable summary prints one cell of a row. `Pattern` is a printf pattern: an integer
// conversion is given the cell's raw number, %s the raw value when it is text and the display
// text otherwise; a pattern without a conversion is printed as it is. When `IfEmpty` is set, an
// empty cell (no raw value, false, or empty text) prints IfEmpty instead of the pattern.
// `CaptionPattern`, when set, prints `Caption` in the heading line above the rows.
struct TSummaryColumn {
    int Column = 0;
    std::string_view Pattern;
    const char* IfEmpty = nullptr;
    std::string_view Caption = {};
    std::string_view CaptionPattern = {};
};

class TDisplayTable {
public:
    virtual ~TDisplayTable() = default;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    virtual const TDisplayColumn& Column(int col) const = 0;
    std::string Title(int col) const { return std::string(Column(col).Title); }
    // Number of leading columns the viewer shows.
    int ViewerColumnCount() const;
    // The columns the JSON report prints, in its key order.
    virtual std::span<const int> JsonColumns() const = 0;
    // Index of the column with this JSON key or title, -1 when none.
    int ColumnByJsonKey(std::string_view key) const;
    int ColumnByTitle(std::string_view title) const;

    // 0 <= row < RowCount(), 0 <= col < ColumnCount().
    virtual TRawValue Raw(int row, int col) const = 0;
    virtual std::string Text(int row, int col) const = 0;

    // The readable summary's columns, in its order; their captions make the heading line.
    // Empty for a table the summary does not print.
    virtual std::span<const TSummaryColumn> SummaryColumns() const { return {}; }
    // The summary's columns of row `row` (SummaryColumns() unless the row is laid out its own
    // way); empty when the summary leaves the row out.
    virtual std::span<const TSummaryColumn> SummaryRowColumns(int) const { return SummaryColumns(); }
};

// The summary's line of a row (without its line end; empty when the row is left out), and the
// heading line of its captions (empty when it has none).
std::string SummaryLine(const TDisplayTable& table, int row);
std::string SummaryHeading(const TDisplayTable& table);
// The rows the summary lists.
std::vector<int> SummaryRows(const TDisplayTable& table);

// "%1.3f", or "-" for an entropy that was not computed (NaN).
std::string EntropyText(double entropy);
// "yes", "no" or "n/a".
std::string_view SecurityValueText(TSecurityValue value);

// The tables of the open file. Each keeps a reference to the reader: it must not outlive the
// file (the next open, Close, or the reader's end).
std::unique_ptr<TDisplayTable> MakeSectionTable(const TPEReader& r);
// Every one of the 16 slots when AllSlots (the JSON report), else only those with a size (the
// viewer's list, which is empty for a file without sections).
std::unique_ptr<TDisplayTable> MakeDirectoryTable(const TPEReader& r, bool AllSlots);
std::unique_ptr<TDisplayTable> MakeExportTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeImportTable(const TPEReader& r);  // the modules
std::unique_ptr<TDisplayTable> MakeImportFunctionTable(const TPEReader& r, int module);
std::unique_ptr<TDisplayTable> MakeResourceTable(const TPEReader& r);
// The properties of one resource ("Property", "Value"): name, type, language, code page, RVA,
// offset, size and entropy. It holds its own copy of the texts.
std::unique_ptr<TDisplayTable> MakeResourcePropertyTable(const struct TResourceItem& item);
std::unique_ptr<TDisplayTable> MakeDebugTable(const TPEReader& r);
// The details of debug entry `entry` ("Property", "Value"): its payload by type.
std::unique_ptr<TDisplayTable> MakeDebugDetailTable(const TPEReader& r, int entry);
std::unique_ptr<TDisplayTable> MakeExceptionTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeCertificateTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeMetadataStreamTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeMetadataTableTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeClassTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeRichHeaderTable(const TPEReader& r);
std::unique_ptr<TDisplayTable> MakeWarningTable(const TPEReader& r);
// The file's regions (reader/FileMap.h): name, start, end (exclusive), size and kind.
std::unique_ptr<TDisplayTable> MakeRegionTable(const TPEReader& r);
// The security summary's items ("Item", "Value", "Why"), as SecuritySummary gave them.
std::unique_ptr<TDisplayTable> MakeSecurityTable(const TPEReader& r,
                                                 std::vector<TSecurityItem> items);
// Signatures as "Property"/"Value" rows: a heading row "Entry N" (the certificate entry), or
// "Entry N, nested signature M" for the M-th signature nested in it, with the signature's type,
// then its properties; the trust note last, which the summary leaves out.
std::unique_ptr<TDisplayTable> MakeSignatureTable(const TPEReader& r,
                                                  std::span<const TAuthenticodeItem> sigs);

}  // namespace vestrel
