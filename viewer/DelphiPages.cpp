// The pages of Delphi and C++Builder files (units, required packages, classes, package flags)
// and the .NET metadata tree.
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ListBox.h"
#include "Main.h"
#include "delphi/Edition.h"

namespace vestrel::viewer {

namespace {

// Puts the box above an optional status bar on a new page, which becomes the Qt parent of both and
// deletes them with itself. The page has no parent yet, so the caller must give it one. With a
// null status the box stands alone.
QWidget* ListPage(TListBox* box, QStatusBar* status) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    box->setParent(page);
    layout->addWidget(box, 1);
    if (status) {
        status->setParent(page);
        layout->addWidget(status);
    }
    return page;
}

// Calls text(i) for each index from 0 to count - 1 and stores the index beside the string, so that
// a row can be traced back to its entry in the reader.
template <class Text>
void FillBox(TListBox* box, TStatusBar* status, std::int32_t count, Text text) {
    std::vector<TListBoxModel::Item> items;
    // A negative count cast to size_t would be a huge number and make reserve throw; clamped to 0
    // it gives an empty list, as the loop does not run either.
    items.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) items.push_back({QString::fromStdString(text(i)), i});
    box->SetItems(std::move(items));
    if (status) status->SetText(0, QStringLiteral("%1 item(s)").arg(count));
}

}  // namespace

// Sets the members that FillUnits writes to, so the page must be created before it is filled. The
// package, class and flag pages follow the same order.
QWidget* Twnd_pe_Main::CreateUnitPage() {
    UnitBox = new TListBox(QStringLiteral("UnitBox"), 3, true);
    sbUnit = new TStatusBar(QStringLiteral("sbUnit"), 1, 0, nullptr);
    return ListPage(UnitBox, sbUnit);
}

QWidget* Twnd_pe_Main::CreatePackagePage() {
    PkgBox = new TListBox(QStringLiteral("PkgBox"), 3, true);
    sbPkg = new TStatusBar(QStringLiteral("sbPkg"), 1, 0, nullptr);
    return ListPage(PkgBox, sbPkg);
}

QWidget* Twnd_pe_Main::CreateClassPage() {
    ClassBox = new TListBox(QStringLiteral("ClassBox"), 3, true);
    sbClass = new TStatusBar(QStringLiteral("sbClass"), 1, 0, nullptr);
    return ListPage(ClassBox, sbClass);
}

// This page has no status bar, so FillFlags passes null for it too.
QWidget* Twnd_pe_Main::CreateFlagPage() {
    FlagBox = new TListBox(QStringLiteral("FlagBox"), 1, false);
    return ListPage(FlagBox, nullptr);
}

QWidget* Twnd_pe_Main::CreateMetadataPage() {
    MDTree = new QTreeWidget;
    MDTree->setObjectName(QStringLiteral("MDTree"));
    MDTree->setHeaderHidden(true);
    MDTree->setColumnCount(1);
    MDTree->setIndentation(19);
    MDTree->setRootIsDecorated(false);
    // Lets Qt measure one row and reuse its height, which holds only while all rows are equally
    // tall.
    MDTree->setUniformRowHeights(true);
    MDTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MDTree->setStyleSheet(QStringLiteral("QTreeView { background: white; }"));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    MDTree->setParent(page);
    layout->addWidget(MDTree);
    return page;
}

void Twnd_pe_Main::FillUnits() {
    FillBox(UnitBox, sbUnit, FReader->UnitCount(), [this](int i) { return FReader->Units(i); });
}

void Twnd_pe_Main::FillPackages() {
    FillBox(PkgBox, sbPkg, FReader->PackageCount(), [this](int i) { return FReader->Packages(i); });
}

void Twnd_pe_Main::FillClasses() {
    FillBox(ClassBox, sbClass, FReader->ClassCount(), [this](int i) { return FReader->Classes(i).Name; });
}

// The lambda refers to the local lines, which is sound because FillBox calls it only before
// returning.
void Twnd_pe_Main::FillFlags() {
    const auto lines = PackageFlagLines(FReader->PackageDescription(), FReader->PackageFlags(),
                                        FReader->GDAL());
    FillBox(FlagBox, nullptr, static_cast<std::int32_t>(lines.size()),
            [&lines](int i) { return lines[static_cast<std::size_t>(i)]; });
}

// Clearing deletes the old nodes. The new ones are built outside the tree and inserted in one
// call, with repainting off until the end, so a large metadata set does not redraw node by node.
void Twnd_pe_Main::FillMetadataTree() {
    MDTree->setUpdatesEnabled(false);
    MDTree->clear();
    QList<QTreeWidgetItem*> tables;
    for (std::int32_t i = 0; i < FReader->MetadataTableCount(); ++i) {
        const TMetadataTable& table = FReader->MetadataTables(i);
        auto* node = new QTreeWidgetItem(QStringList{QString::fromStdString(table.Name)});
        node->setToolTip(0, node->text(0));
        for (const std::string& member : table.Members) {
            // Passing node as parent attaches the child and hands over its ownership, so only the
            // table nodes go into the list.
            auto* child = new QTreeWidgetItem(node, QStringList{QString::fromStdString(member)});
            child->setToolTip(0, child->text(0));
        }
        tables.push_back(node);
    }
    MDTree->insertTopLevelItems(0, tables);
    MDTree->setUpdatesEnabled(true);
}

}  // namespace vestrel::viewer
