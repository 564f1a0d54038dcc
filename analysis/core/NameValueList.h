// An ordered list of "name=value" rows, never sorted, duplicates allowed.
//
// Name(i) is the text of row i before its first "="; Value(i) looks that name up and gives the
// value of the first row with that name (case-insensitive), which is what callers of the reader's
// Value accessors rely on. Rows whose labels repeat therefore share a value through Value(i);
// displays use RowValue(i), the row's own text after its first "=".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vestrel {

class NameValueList {
public:
    void Add(std::string row) { rows_.push_back(std::move(row)); }
    void Clear() { rows_.clear(); }
    int Count() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }
    const std::string& Row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    const std::vector<std::string>& Rows() const { return rows_; }

    std::string Name(int i) const;
    std::string Value(int i) const;      // lookup by name: value of the first row with Name(i)
    std::string RowValue(int i) const;   // this row's own value
    std::string ValueOf(std::string_view name) const;  // value of the first row named `name`

    // [name, own value] of every row, in order.
    std::vector<std::pair<std::string, std::string>> Pairs() const;

private:
    std::vector<std::string> rows_;
};

}  // namespace vestrel
