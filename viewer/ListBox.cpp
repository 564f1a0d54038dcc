/*
 * Feeds a list view through two layers: a source model that holds the items and a filtering proxy
 * between it and the view. SelectRow and SelectedRow speak in source rows and map them through the
 * proxy, while indexes that come from the view or its selection belong to the proxy. A text from
 * the filter field goes to the proxy first; the counts of kept and total items are then read back
 * for the field and sent out as a signal. The filter strip lives in a margin above the viewport,
 * so toggling it or resizing the list places the strip and recomputes the grid.
 */
#include "ListBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QResizeEvent>
#include <algorithm>

#include "FilterField.h"

namespace vestrel::viewer {

namespace {
constexpr int kItemHeight = 15;
}

void TListBoxModel::SetItems(std::vector<Item> items) {
    // The sort is stable, so texts that differ in case alone, such as "Foo" and "foo", keep the
    // order they came in. Tags move with their texts, so a tag still names its origin when the row
    // no longer does.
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

void TListFilterModel::SetFilterText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // Folded once here, because filterAcceptsRow runs for each row and would otherwise fold the
    // same text again and again.
    needle_ = text.toCaseFolded();
    invalidate();  // one new layout, not one per removed range
}

bool TListFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (needle_.isEmpty()) return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data().toString().toCaseFolded().contains(needle_);
}

TListBox::TListBox(const QString& name, int columns, bool sorted, QWidget* parent)
    : QListView(parent), model_(new TListBoxModel(sorted, this)),
      proxy_(new TListFilterModel(this)), columns_(std::max(columns, 1)) {
    setObjectName(name);
    proxy_->setSourceModel(model_);
    setModel(proxy_);
    setEditTriggers(NoEditTriggers);
    setUniformItemSizes(true);
    setSelectionMode(ExtendedSelection);
    setViewMode(ListMode);
    setMovement(Static);
    setFlow(TopToBottom);
    // With a top-to-bottom flow, wrapping is what starts the next column once the visible height
    // is used up.
    setWrapping(columns_ > 1);
    setResizeMode(Adjust);
    setHorizontalScrollMode(ScrollPerPixel);
    UpdateGrid();

    auto* copy = new QAction(tr("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    // Two list boxes can share a window, as on the import page; a window-wide Copy shortcut would
    // be ambiguous between them.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &TListBox::CopySelection);
    addAction(copy);

    filter_ = new TFilterField(this);
    connect(filter_, &TFilterField::TextChanged, this, [this](const QString& text) {
        proxy_->SetFilterText(text);
        // Must follow SetFilterText: both FilterOn and ShownCount read the proxy, and would give
        // the previous text's state before it.
        filter_->SetCount(FilterOn() ? FilterCountText(ShownCount(), Count()) : QString());
        emit FilterChanged(ShownCount(), Count(), FilterOn());
    });
    connect(filter_, &TFilterField::Toggled, this, &TListBox::PlaceFilter);
}

void TListBox::SetItems(std::vector<TListBoxModel::Item> items) {
    ClearFilter();
    model_->SetItems(std::move(items));
}

void TListBox::ShowFilter() { filter_->Open(); }
void TListBox::ClearFilter() { filter_->Close(); }
QLineEdit* TListBox::FilterField() const { return filter_->Edit(); }

QString TListBox::AllItemsText() const {
    QString text;
    for (int r = 0; r < proxy_->rowCount(); ++r) text += proxy_->index(r, 0).data().toString() + QLatin1Char('\n');
    return text;
}

QMenu* TListBox::CreateContextMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    menu->setObjectName(objectName() + QStringLiteral("Menu"));
    menu->addAction(tr("Copy"), this, &TListBox::CopySelection)
        ->setEnabled(selectionModel() && selectionModel()->hasSelection());
    menu->addAction(tr("Copy all"), this, [this] { QApplication::clipboard()->setText(AllItemsText()); });
    if (range_ && showInHex_ && index.isValid())
        if (const std::optional<TFileRange> range = range_(index.data(ItemTagRole).toInt())) {
            menu->addSeparator();
            // Copied by value into the action, which runs after this function and its local
            // optional are gone.
            const TFileRange at = *range;
            menu->addAction(tr("Show in hex"), this, [this, at] { showInHex_(at.Offset, at.Length); });
        }
    return menu;
}

void TListBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu(indexAt(viewport()->mapFrom(this, event->pos())));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TListBox::SetTexts(const QStringList& texts) {
    std::vector<TListBoxModel::Item> items;
    items.reserve(static_cast<std::size_t>(texts.size()));
    int tag = 0;
    // Tags number the texts as given, before sorting: "b", "a" in a sorted box ends as "a" with
    // tag 1 in row 0 and "b" with tag 0 in row 1.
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
    // The current item need not be selected (Ctrl+click can deselect it), so it counts only while
    // it is; otherwise the first selected index stands in.
    if (current.isValid() && selectionModel()->isSelected(current))
        return proxy_->mapToSource(current).row();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : proxy_->mapToSource(selected.first()).row();
}

void TListBox::SelectRow(int row) {
    const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
    if (!index.isValid()) return;  // filtered out
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

QString TListBox::SelectedItemsText() const {
    if (!selectionModel()) return {};
    // Selected indexes come in no promised order, so they are sorted by shown row to make the
    // copied lines read as on screen.
    QModelIndexList rows = selectionModel()->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& r : rows) text += r.data().toString() + QLatin1Char('\n');
    return text;
}

void TListBox::CopySelection() const {
    const QString text = SelectedItemsText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TListBox::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    PlaceFilter();
    UpdateGrid();
}

void TListBox::PlaceFilter() {
    const int strip = filter_->StripHeight();
    // Changing the margin lays out the viewport again and can lead back here through resizeEvent;
    // the comparison ends that loop once the margin fits.
    if (viewportMargins().top() != strip) setViewportMargins(0, strip, 0, 0);
    const QRect items = viewport()->geometry();
    if (strip > 0) filter_->setGeometry(items.left(), items.top() - strip, items.width(), strip);
    UpdateGrid();
}

// Each column takes a third (or the whole) of the visible width; the height is fixed, and no
// less than the font needs.
void TListBox::UpdateGrid() {
    const int height = std::max(kItemHeight, fontMetrics().height() + 1);
    // Integer division: 300 pixels in 3 columns give 100 each, while 45 would give 15 and is
    // raised to 20.
    const int width = std::max(viewport()->width() / columns_, 20);
    if (columns_ > 1)
        setGridSize(QSize(width, height));
    else
        setGridSize(QSize());
    setSpacing(0);
}

}  // namespace vestrel::viewer
