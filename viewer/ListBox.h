// A list box: plain text items of fixed height, kept sorted without regard to case (unless it
// keeps insertion order), in one column or in several columns whose items run down one column
// and on into the next. Each item carries a tag (the index of what it was made from).
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <vector>

namespace vestrel::viewer {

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

class TListBox final : public QListView {
    Q_OBJECT
public:
    TListBox(const QString& name, int columns, bool sorted, QWidget* parent = nullptr);

    void SetItems(std::vector<TListBoxModel::Item> items) { model_->SetItems(std::move(items)); }
    void SetTexts(const QStringList& texts);
    void Clear() { model_->SetItems({}); }
    TListBoxModel* Model() const { return model_; }
    int Count() const { return model_->rowCount(); }
    QString ItemText(int row) const { return model_->Items()[static_cast<std::size_t>(row)].Text; }
    QStringList Texts() const;
    // The selected item's row, or -1.
    int SelectedRow() const;
    void SelectRow(int row);

    QString SelectedItemsText() const;
    void CopySelection() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateGrid();

    TListBoxModel* model_;
    int columns_;
};

}  // namespace vestrel::viewer
