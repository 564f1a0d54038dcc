/*
 * Splits each row at its first "=" whenever it is asked for, so the rows are the only state. Value
 * takes a row's name and searches from the top, while RowValue and Pairs stay with the row itself.
 */
#include "core/NameValueList.h"

#include "core/Text.h"

namespace vestrel {

namespace {
// A row without "=" has an empty name and an empty value; its text shows only through Row and
// Rows.
std::string_view NameOf(std::string_view row) {
    auto eq = row.find('=');
    return eq == std::string_view::npos ? std::string_view{} : row.substr(0, eq);
}
std::string_view ValueOfRow(std::string_view row) {
    auto eq = row.find('=');
    return eq == std::string_view::npos ? std::string_view{} : row.substr(eq + 1);
}
}  // namespace

std::string NameValueList::Name(int i) const { return std::string(NameOf(Row(i))); }

std::string NameValueList::RowValue(int i) const { return std::string(ValueOfRow(Row(i))); }

std::string NameValueList::ValueOf(std::string_view name) const {
    for (const auto& row : rows_) {
        auto eq = row.find('=');
        if (eq != std::string::npos && SameTextAscii(std::string_view(row).substr(0, eq), name))
            return row.substr(eq + 1);
    }
    return {};
}

// With rows "A=1" and "a=2", Value(1) gives "1" but RowValue(1) gives "2".
std::string NameValueList::Value(int i) const { return ValueOf(NameOf(Row(i))); }

std::vector<std::pair<std::string, std::string>> NameValueList::Pairs() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(rows_.size());
    for (int i = 0; i < Count(); ++i) out.emplace_back(Name(i), RowValue(i));
    return out;
}

}  // namespace vestrel
