// A list box: plain text items of fixed height, kept sorted without regard to case (unless it
// keeps insertion order), in one column or in several columns whose items run down one column
// and on into the next. Each item carries a tag (the index of what it was made from). A filter
// field (Ctrl+F on the window) keeps the items that hold a text; the rows this class speaks of
// are the items' rows, filtered out or not.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QSortFilterProxyModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "display/DisplayTable.h"

class QLineEdit;
class QMenu;

namespace vestrel::viewer {

class TFilterField;

inline constexpr int ItemTagRole = Qt::UserRole + 2;

class TListBoxModel final : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString Text;
        int Tag = -1;
    };
    TListBoxModel(bool sorted, QObject* parent) : QAbstractListModel(parent), sorted_(sorted) {}

    // Replaces every item in one reset (sorting them when the box is sorted).
    void SetItems(std::vector<Item> items);
    const std::vector<Item>& Items() const { return items_; }
    bool Contains(const QString& text) const;  // without regard to case

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool sorted_;
    std::vector<Item> items_;
};

// Keeps the items that hold a text, without regard to case, in the items' order.
class TListFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetFilterText(const QString& text);
    const QString& FilterText() const { return text_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString text_, needle_;
};

class TListBox final : public QListView {
    Q_OBJECT
public:
    TListBox(const QString& name, int columns, bool sorted, QWidget* parent = nullptr);

    // A new list comes without a filter.
    void SetItems(std::vector<TListBoxModel::Item> items);
    void SetTexts(const QStringList& texts);
    void Clear() { SetItems({}); }
    TListBoxModel* Model() const { return model_; }
    int Count() const { return model_->rowCount(); }
    QString ItemText(int row) const { return model_->Items()[static_cast<std::size_t>(row)].Text; }
    QStringList Texts() const;
    // The selected item's row, or -1.
    int SelectedRow() const;
    void SelectRow(int row);

    QString SelectedItemsText() const;
    void CopySelection() const;
    // Every item shown, one per line.
    QString AllItemsText() const;
    // Items shown.
    int ShownCount() const { return proxy_->rowCount(); }

    void ShowFilter();
    void ClearFilter();
    bool FilterOn() const { return !proxy_->FilterText().isEmpty(); }
    QLineEdit* FilterField() const;

    // Where the item with tag `tag` lies in the file, when it does; with it and `show` set, the
    // context menu has "Show in hex".
    void SetShowInHex(std::function<std::optional<TFileRange>(int tag)> range,
                      std::function<void(std::uint64_t, std::uint64_t)> show) {
        range_ = std::move(range);
        showInHex_ = std::move(show);
    }
    // The context menu for the item at `index` ("Copy", "Copy all", "Show in hex"); the caller
    // owns it.
    QMenu* CreateContextMenu(const QModelIndex& index);

signals:
    // The filter's text changed: `shown` of `total` items are kept; `on` while it holds a text.
    void FilterChanged(int shown, int total, bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateGrid();
    // Room for the filter strip above the items.
    void PlaceFilter();

    TListBoxModel* model_;
    TListFilterModel* proxy_;
    TFilterField* filter_;
    int columns_;
    std::function<std::optional<TFileRange>(int)> range_;
    std::function<void(std::uint64_t, std::uint64_t)> showInHex_;
};

}  // namespace vestrel::viewer
