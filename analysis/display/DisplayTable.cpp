/*
 * Implements the lookups and the readable summary over the abstract TDisplayTable, so they work
 * for whatever records a table lists. SummaryLine asks the table for a row's layout and joins the
 * cells that SummaryCell formats, while SummaryHeading joins the captions of the table's general
 * layout. SummaryRows picks the rows whose layout is not empty. The text helpers at the end turn
 * an entropy and a security value into words for the cells.
 */
#include "display/DisplayTable.h"

#include <cmath>
#include <type_traits>

#include "core/Format.h"
#include "security/Security.h"

namespace vestrel {

int TDisplayTable::ViewerColumnCount() const {
    // Counting stops at the first report-only column, so a viewer column placed after one would
    // not be counted.
    int n = 0;
    while (n < ColumnCount() && Column(n).InViewer) ++n;
    return n;
}

int TDisplayTable::ColumnByJsonKey(std::string_view key) const {
    // The first match wins. An empty key matches the first column that has no JSON key.
    for (int c = 0; c < ColumnCount(); ++c)
        if (Column(c).JsonKey == key) return c;
    return -1;
}

int TDisplayTable::ColumnByTitle(std::string_view title) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (Column(c).Title == title) return c;
    return -1;
}

namespace {

// The conversion letter of a printf pattern, 0 when it has none ("%%" is no conversion).
char Conversion(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // The search jumps over flags, width and precision: for "0x%8.8X" it starts at the first 8
        // and stops at X.
        const std::size_t end = pattern.find_first_of("sdiuxXfc", i + 1);
        return end == std::string_view::npos ? char(0) : pattern[end];
    }
    return 0;
}

std::string SummaryCell(const TDisplayTable& t, int row, const TSummaryColumn& c) {
    const TRawValue raw = t.Raw(row, c.Column);
    // A raw number 0 is not empty, since its text is "0"; a false value is, even when its text is
    // "no".
    if (c.IfEmpty) {
        const bool empty = std::holds_alternative<std::monostate>(raw) ||
                           (std::holds_alternative<bool>(raw) && !std::get<bool>(raw)) ||
                           t.Text(row, c.Column).empty();
        if (empty) return c.IfEmpty;
    }
    const std::string pattern(c.Pattern);
    const char conversion = Conversion(pattern);
    // The pattern skips Fmt here. With IfEmpty set to "", fixed text such as "  (delayed)" thus
    // prints just for a true cell.
    if (conversion == 0) return pattern;
    if (conversion == 's') {
        // Raw text comes before display text, so a module prints its bare name and not the "name
        // (count)" of the viewer.
        if (const auto* text = std::get_if<std::string>(&raw)) return Fmt(pattern.c_str(), *text);
        return Fmt(pattern.c_str(), t.Text(row, c.Column));
    }
    return std::visit(
        [&pattern](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // A cell without a value prints as 0 under a numeric conversion, unless IfEmpty caught
            // it earlier.
            if constexpr (std::is_same_v<V, std::monostate>) return Fmt(pattern.c_str(), 0);
            else if constexpr (std::is_same_v<V, bool>) return Fmt(pattern.c_str(), v ? 1 : 0);
            else return Fmt(pattern.c_str(), v);
        },
        raw);
}

}  // namespace

std::string SummaryLine(const TDisplayTable& table, int row) {
    std::string line;
    // No separator is added between cells; the patterns carry their own spacing.
    for (const TSummaryColumn& c : table.SummaryRowColumns(row)) line += SummaryCell(table, row, c);
    return line;
}

std::string SummaryHeading(const TDisplayTable& table) {
    std::string line;
    for (const TSummaryColumn& c : table.SummaryColumns())
        if (!c.CaptionPattern.empty()) line += Fmt(std::string(c.CaptionPattern).c_str(), c.Caption);
    return line;
}

std::vector<int> SummaryRows(const TDisplayTable& table) {
    std::vector<int> rows;
    for (int i = 0; i < table.RowCount(); ++i)
        if (!table.SummaryRowColumns(i).empty()) rows.push_back(i);
    return rows;
}

std::string EntropyText(double entropy) {
    return std::isnan(entropy) ? std::string("-") : Fmt("%1.3f", entropy);
}

std::string_view SecurityValueText(TSecurityValue value) {
    switch (value) {
        case TSecurityValue::svYes: return "yes";
        case TSecurityValue::svNo: return "no";
        case TSecurityValue::svNotApplicable: break;
    }
    // Reached for svNotApplicable and for a value outside the enumeration.
    return "n/a";
}

}  // namespace vestrel
