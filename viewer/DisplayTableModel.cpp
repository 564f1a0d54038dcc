/*
 * Adapts a display table to Qt's item views and supplies an in-memory text table that can serve as
 * one. SetTable takes ownership of a table, caches its viewer column count and, when sorting is
 * on, builds a row permutation; data() then fetches cells on request and passes every row through
 * SourceRow before asking the table. The permutation belongs to the table it was built from, so
 * both change inside the same model reset. Sorting is decided when a table is set, so the flag has
 * to be set beforehand.
 */
#include "DisplayTableModel.h"

#include <algorithm>

namespace vestrel::viewer {

// Gives each kind of raw value its own QVariant type, so a view that sorts by RawValueRole
// compares numbers as numbers; an absent value becomes an invalid QVariant.
QVariant RawToVariant(const TRawValue& raw) {
    struct Visit {
        QVariant operator()(std::monostate) const { return {}; }
        QVariant operator()(std::int64_t v) const { return QVariant::fromValue<qlonglong>(v); }
        // Stays unsigned, because values above 2^63 - 1 would turn negative as qlonglong.
        QVariant operator()(std::uint64_t v) const { return QVariant::fromValue<qulonglong>(v); }
        QVariant operator()(double v) const { return v; }
        QVariant operator()(const std::string& v) const { return QString::fromStdString(v); }
        QVariant operator()(bool v) const { return v; }
    };
    return std::visit(Visit{}, raw);
}

TDisplayTableModel::TDisplayTableModel(QObject* parent) : QAbstractTableModel(parent) {}
TDisplayTableModel::~TDisplayTableModel() = default;

void TDisplayTableModel::SetTable(std::unique_ptr<TDisplayTable> table) {
    beginResetModel();
    // Destroys the previous table, so pointers obtained from Table() earlier end here.
    table_ = std::move(table);
    columns_ = table_ ? table_->ViewerColumnCount() : 0;
    // An empty order means that model rows equal table rows; it stays empty for unsorted, one-row
    // and column-less tables.
    order_.clear();
    if (sorted_ && table_ && table_->RowCount() > 1 && table_->ColumnCount() > 0) {
        const int rows = table_->RowCount();
        order_.resize(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) order_[static_cast<std::size_t>(i)] = i;
        // Unsigned numbers, the common case, are sorted as numbers; anything else by its raw
        // value (values of one kind compare as that kind).
        std::vector<std::uint64_t> keys(static_cast<std::size_t>(rows));
        bool numeric = true;
        // Stops at the first key that is not unsigned, which leaves the rest of keys unfilled;
        // they are then not used.
        for (int i = 0; i < rows && numeric; ++i) {
            const TRawValue v = table_->Raw(i, 0);
            if (const auto* u = std::get_if<std::uint64_t>(&v)) keys[static_cast<std::size_t>(i)] = *u;
            else numeric = false;
        }
        if (numeric) {
            // Sorts row numbers, not rows: keys 30, 10, 20 give the order 1, 2, 0, so model row 0
            // shows table row 1.
            std::stable_sort(order_.begin(), order_.end(), [&keys](int a, int b) {
                return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
            });
        } else {
            std::vector<TRawValue> raw(static_cast<std::size_t>(rows));
            // Reads the column again from the start, since the numeric pass may have stopped early
            // and kept no other kinds. Values of different kinds are ordered by their position
            // among the variant's alternatives.
            for (int i = 0; i < rows; ++i) raw[static_cast<std::size_t>(i)] = table_->Raw(i, 0);
            std::stable_sort(order_.begin(), order_.end(), [&raw](int a, int b) {
                return raw[static_cast<std::size_t>(a)] < raw[static_cast<std::size_t>(b)];
            });
        }
    }
    endResetModel();
}

int TDisplayTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_ ? 0 : table_->RowCount();
}

int TDisplayTableModel::columnCount(const QModelIndex& parent) const {
    // Qt asks for the children of a cell by passing a valid parent; a flat table has none.
    return parent.isValid() ? 0 : columns_;
}

QVariant TDisplayTableModel::data(const QModelIndex& index, int role) const {
    if (!table_ || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return QString::fromStdString(table_->Text(SourceRow(index.row()), index.column()));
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
    // The bound is the cached viewer column count, the same one columnCount reports.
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

int TDisplayTableModel::ColumnWidth(int column) const {
    return table_ && column >= 0 && column < columns_ ? table_->Column(column).Width : 0;
}

void TTextTable::AddRow(std::vector<std::string> cells, std::vector<TRawValue> raw) {
    // Brings the row to exactly one cell per column, padding with empty text or dropping extras,
    // so Text can index by column without a check.
    cells.resize(columns_.size());
    rows_.push_back({std::move(cells), std::move(raw)});
}

TRawValue TTextTable::Raw(int row, int col) const {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const auto c = static_cast<std::size_t>(col);
    // Raw values may cover just the leading columns; with one raw value, column 0 returns it and
    // column 1 falls back to its text.
    if (c < r.raw.size()) return r.raw[c];
    return r.cells[c];
}

std::string TTextTable::Text(int row, int col) const {
    return rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)];
}

std::unique_ptr<TTextTable> MakePropertyTable(int propertyWidth, int valueWidth) {
    return std::make_unique<TTextTable>(std::vector<TDisplayColumn>{
        {"Property", {}, TColumnAlign::Left, propertyWidth},
        {"Value", {}, TColumnAlign::Left, valueWidth}});
}

}  // namespace vestrel::viewer
