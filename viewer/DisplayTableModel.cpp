/*
 * Puts a display table behind Qt's item model, with optional sorting by the first column and quick
 * lookups for sorting and searching. SetTable takes the table over and fills order_, and from then
 * on a model row passes through SourceRow before it reaches the table. LessThan and RowContains
 * build their caches on first use, indexed by model row, and SetTable empties them. The text table
 * at the end keeps its cells as strings, with optional raw values and tooltips.
 */
#include "DisplayTableModel.h"

#include <algorithm>

namespace vestrel::viewer {

// An empty value becomes an invalid QVariant. The 64-bit integers are stored explicitly as
// qlonglong and qulonglong, since std::int64_t may be plain long, which is a different type to
// QVariant.
QVariant RawToVariant(const TRawValue& raw) {
    struct Visit {
        QVariant operator()(std::monostate) const { return {}; }
        QVariant operator()(std::int64_t v) const { return QVariant::fromValue<qlonglong>(v); }
        QVariant operator()(std::uint64_t v) const { return QVariant::fromValue<qulonglong>(v); }
        QVariant operator()(double v) const { return v; }
        QVariant operator()(const std::string& v) const { return QString::fromStdString(v); }
        QVariant operator()(bool v) const { return v; }
    };
    return std::visit(Visit{}, raw);
}

TDisplayTableModel::TDisplayTableModel(QObject* parent) : QAbstractTableModel(parent) {}
TDisplayTableModel::~TDisplayTableModel() = default;

// Null is allowed and leaves an empty model. The caches have to be cleared along with the change,
// as they describe the rows of the previous table.
void TDisplayTableModel::SetTable(std::unique_ptr<TDisplayTable> table) {
    beginResetModel();
    table_ = std::move(table);
    columns_ = table_ ? table_->ViewerColumnCount() : 0;
    order_.clear();
    keyColumn_ = -1;
    keys_.clear();
    rowTexts_.clear();
    // order_ lists table rows in the order shown: first-column values 30, 10, 20 give {1, 2, 0}.
    // It stays empty when there is nothing to sort.
    if (sorted_ && table_ && table_->RowCount() > 1 && table_->ColumnCount() > 0) {
        const int rows = table_->RowCount();
        order_.resize(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) order_[static_cast<std::size_t>(i)] = i;
        // Unsigned numbers, the common case, are sorted as numbers; anything else by its raw
        // value (values of one kind compare as that kind).
        std::vector<std::uint64_t> keys(static_cast<std::size_t>(rows));
        // A single value of another kind ends the attempt, and the whole column is then sorted by
        // its raw values. Either way each sort key is read before sorting, not during comparisons.
        bool numeric = true;
        for (int i = 0; i < rows && numeric; ++i) {
            const TRawValue v = table_->Raw(i, 0);
            if (const auto* u = std::get_if<std::uint64_t>(&v)) keys[static_cast<std::size_t>(i)] = *u;
            else numeric = false;
        }
        if (numeric) {
            // Stable, so that rows with equal keys keep the table's own order.
            std::stable_sort(order_.begin(), order_.end(), [&keys](int a, int b) {
                return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
            });
        } else {
            std::vector<TRawValue> raw(static_cast<std::size_t>(rows));
            for (int i = 0; i < rows; ++i) raw[static_cast<std::size_t>(i)] = table_->Raw(i, 0);
            std::stable_sort(order_.begin(), order_.end(), [&raw](int a, int b) {
                return raw[static_cast<std::size_t>(a)] < raw[static_cast<std::size_t>(b)];
            });
        }
    }
    endResetModel();
}

int TDisplayTableModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() || !table_ ? 0 : table_->RowCount();
}

int TDisplayTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant TDisplayTableModel::data(const QModelIndex& index, int role) const {
    // checkIndex also turns away indexes of another model or out of range, so the row and column
    // can be used unchecked below.
    if (!table_ || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(table_->Text(SourceRow(index.row()), index.column()));
        case Qt::ToolTipRole: {
            // The flags a number holds, by name; else the cell's text, which may be cut off.
            const int row = SourceRow(index.row());
            std::string tip = table_->ToolTip(row, index.column());
            if (tip.empty()) tip = table_->Text(row, index.column());
            return QString::fromStdString(tip);
        }
        case RawValueRole:
            return RawToVariant(table_->Raw(SourceRow(index.row()), index.column()));
        case Qt::TextAlignmentRole:
            switch (table_->Column(index.column()).Align) {
                case TColumnAlign::Right: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                case TColumnAlign::Center: return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
                case TColumnAlign::Left: break;
            }
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant TDisplayTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!table_ || orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(table_->Title(section));
    if (role == Qt::TextAlignmentRole) {
        switch (table_->Column(section).Align) {
            case TColumnAlign::Right: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            case TColumnAlign::Center: return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
            case TColumnAlign::Left: break;
        }
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// 0 stands for no table or no such column.
int TDisplayTableModel::ColumnWidth(int column) const {
    return table_ && column >= 0 && column < columns_ ? table_->Column(column).Width : 0;
}

// Compares two model rows, which must be in range. The keys of one column are kept, so sorting n
// rows reads each value once; asking for another column replaces them. An unknown column makes all
// rows equal.
bool TDisplayTableModel::LessThan(int column, int a, int b) const {
    if (!table_ || column < 0 || column >= columns_) return false;
    if (keyColumn_ != column) {
        struct Visit {
            Key operator()(std::monostate) const { return {}; }
            // Numbers of each type become long double, so that mixed ones compare by value: a
            // signed -1 comes before an unsigned 5. Text is case-folded once here, not at each
            // comparison.
            Key operator()(std::int64_t v) const { return {1, static_cast<long double>(v), {}}; }
            Key operator()(std::uint64_t v) const { return {1, static_cast<long double>(v), {}}; }
            Key operator()(double v) const { return {1, static_cast<long double>(v), {}}; }
            Key operator()(bool v) const { return {1, v ? 1.0L : 0.0L, {}}; }
            Key operator()(const std::string& v) const {
                return {2, 0, QString::fromStdString(v).toCaseFolded()};
            }
        };
        const int rows = table_->RowCount();
        keys_.clear();
        keys_.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) keys_.push_back(std::visit(Visit{}, table_->Raw(SourceRow(i), column)));
        keyColumn_ = column;
    }
    const Key& x = keys_[static_cast<std::size_t>(a)];
    const Key& y = keys_[static_cast<std::size_t>(b)];
    // Kinds are compared first, which puts numbers before text and keeps the order consistent in a
    // mixed column.
    if (x.Kind != y.Kind) return x.Kind < y.Kind;
    if (x.Kind == 1) return x.Number < y.Number;
    if (x.Kind == 2) return x.Text < y.Text;
    return false;
}

// The needle must already be case-folded, because the row texts are and contains is
// case-sensitive. An empty needle matches every row. The row is not checked.
bool TDisplayTableModel::RowContains(int row, const QString& needle) const {
    if (!table_) return false;
    PrepareSearch();
    return rowTexts_[static_cast<std::size_t>(row)].contains(needle);
}

void TDisplayTableModel::PrepareSearch() const {
    // An empty cache means "not built yet", so the work is done once per table, at the first
    // search.
    if (table_ && rowTexts_.empty() && table_->RowCount() > 0) {
        const int rows = table_->RowCount();
        rowTexts_.reserve(static_cast<std::size_t>(rows));
        // The cells joined by a character no search holds, so that no match spans two cells.
        std::string line;
        for (int i = 0; i < rows; ++i) {
            line.clear();
            const int source = SourceRow(i);
            for (int c = 0; c < columns_; ++c) {
                if (c > 0) line += '\x1F';
                line += table_->Text(source, c);
            }
            // Cells "Foo" and "BAR" become "foo", the separator and "bar": "bar" is found, "obar"
            // is not.
            rowTexts_.push_back(QString::fromStdString(line).toCaseFolded());
        }
    }
}

std::optional<TFileRange> TDisplayTableModel::RowRange(int row) const {
    if (!table_ || row < 0 || row >= table_->RowCount()) return std::nullopt;
    return table_->RowRange(SourceRow(row));
}

// Cells are padded with empty strings or cut to the number of columns, which lets Text and Raw
// index them directly. The raw values may be fewer.
void TTextTable::AddRow(std::vector<std::string> cells, std::vector<TRawValue> raw) {
    cells.resize(columns_.size());
    rows_.push_back({std::move(cells), std::move(raw), {}});
}

TRawValue TTextTable::Raw(int row, int col) const {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const auto c = static_cast<std::size_t>(col);
    // Columns beyond the raw values given use their text: with one raw value in a row of two
    // cells, column 1 returns its string.
    if (c < r.raw.size()) return r.raw[c];
    return r.cells[c];
}

// Applies to the row added last, so it belongs right after its AddRow. Without rows, or with a
// column out of range, it does nothing.
void TTextTable::SetLastToolTip(int col, std::string text) {
    if (rows_.empty() || col < 0 || col >= ColumnCount()) return;
    std::vector<std::string>& tips = rows_.back().tips;
    if (tips.size() <= static_cast<std::size_t>(col)) tips.resize(static_cast<std::size_t>(col) + 1);
    tips[static_cast<std::size_t>(col)] = std::move(text);
}

std::string TTextTable::ToolTip(int row, int col) const {
    const std::vector<std::string>& tips = rows_[static_cast<std::size_t>(row)].tips;
    // An empty result makes the model show the cell's text as the tooltip.
    return static_cast<std::size_t>(col) < tips.size() ? tips[static_cast<std::size_t>(col)] : std::string();
}

std::string TTextTable::Text(int row, int col) const {
    return rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)];
}

// Returned without rows; the caller adds them, two cells each.
std::unique_ptr<TTextTable> MakePropertyTable(int propertyWidth, int valueWidth) {
    return std::make_unique<TTextTable>(std::vector<TDisplayColumn>{
        {"Property", {}, TColumnAlign::Left, propertyWidth},
        {"Value", {}, TColumnAlign::Left, valueWidth}});
}

}  // namespace vestrel::viewer
