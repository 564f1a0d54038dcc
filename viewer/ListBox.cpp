/*
 * Implements a list box of tagged text items and the model behind it. Items enter through
 * SetItems, which sorts them if the model is a sorted one and swaps them in with one model reset;
 * the tag travels with its text, so a caller can get from a selected row back to its source. The
 * view recomputes its grid on every resize to fit the requested number of columns, and offers the
 * selected texts for copying.
 */
#include "ListBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QResizeEvent>
#include <algorithm>

namespace vestrel::viewer {

namespace {
constexpr int kItemHeight = 15;
}

void TListBoxModel::SetItems(std::vector<Item> items) {
    // The sort runs on the incoming vector before the reset starts. It is stable, so names that
    // differ just in case, or not at all, keep the order in which they were given.
    if (sorted_)
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
        });
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

bool TListBoxModel::Contains(const QString& text) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) {
        return QString::compare(i.Text, text, Qt::CaseInsensitive) == 0;
    });
}

int TListBoxModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant TListBoxModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Item& item = items_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return item.Text;
    if (role == ItemTagRole) return item.Tag;
    return {};
}

// The column count is raised to at least 1 because UpdateGrid divides by it. The model is a child
// of the box and is deleted with it.
TListBox::TListBox(const QString& name, int columns, bool sorted, QWidget* parent)
    : QListView(parent), model_(new TListBoxModel(sorted, this)), columns_(std::max(columns, 1)) {
    setObjectName(name);
    setModel(model_);
    setEditTriggers(NoEditTriggers);
    setUniformItemSizes(true);
    setSelectionMode(ExtendedSelection);
    setViewMode(ListMode);
    setMovement(Static);
    setFlow(TopToBottom);
    // With a top-to-bottom flow, wrapping starts a new column once the height is used up; a single
    // column just scrolls.
    setWrapping(columns_ > 1);
    setResizeMode(Adjust);
    setHorizontalScrollMode(ScrollPerPixel);
    UpdateGrid();

    auto* copy = new QAction(tr("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to the box that has the focus, so several lists in one window do not
    // compete for the same keys.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &TListBox::CopySelection);
    addAction(copy);
}

void TListBox::SetTexts(const QStringList& texts) {
    std::vector<TListBoxModel::Item> items;
    items.reserve(static_cast<std::size_t>(texts.size()));
    int tag = 0;
    // Tags number the texts as given: "b", "a" in a sorted box appear as "a" with tag 1 and "b"
    // with tag 0.
    for (const QString& t : texts) items.push_back({t, tag++});
    SetItems(std::move(items));
}

QStringList TListBox::Texts() const {
    QStringList out;
    for (const auto& i : model_->Items()) out << i.Text;
    return out;
}

int TListBox::SelectedRow() const {
    if (!selectionModel()) return -1;
    const QModelIndex current = currentIndex();
    // The current item may be deselected, so it counts only while selected; otherwise the first
    // selected index is taken.
    if (current.isValid() && selectionModel()->isSelected(current)) return current.row();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SelectRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    setCurrentIndex(index);
    // Drops any other selection, which matters because the default mode allows several rows.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

QString TListBox::SelectedItemsText() const {
    if (!selectionModel()) return {};
    QModelIndexList rows = selectionModel()->selectedIndexes();
    // The selection model lists indexes in no promised order; sorting by row makes the copied text
    // follow the display.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& r : rows) text += r.data().toString() + QLatin1Char('\n');
    return text;
}

void TListBox::CopySelection() const {
    const QString text = SelectedItemsText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TListBox::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    UpdateGrid();
}

// Each column takes a third (or the whole) of the visible width; the height is fixed, and no
// less than the font needs.
void TListBox::UpdateGrid() {
    const int height = std::max(kItemHeight, fontMetrics().height() + 1);
    // A viewport of 600 pixels with 3 columns gives 200 each; one of 45 gives 15, which is raised
    // to 20.
    const int width = std::max(viewport()->width() / columns_, 20);
    // An empty size turns the grid off, so a single column takes its item sizes from the view.
    if (columns_ > 1)
        setGridSize(QSize(width, height));
    else
        setGridSize(QSize());
    setSpacing(0);
}

}  // namespace vestrel::viewer
