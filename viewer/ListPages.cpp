// The table pages: sections, data directories, exports, imports, debug entries, exception
// entries, load configuration, thread-local storage and version strings.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>

#include "DisplayTableModel.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "Orvane_VersionInfo.h"
#include "core/Format.h"

namespace vestrel::viewer {

namespace {

QString Items(std::int64_t count) { return QStringLiteral("%1 item(s)").arg(count); }

// A page holding `main` above a status bar (when given).
QWidget* Page(QWidget* main, QStatusBar* status = nullptr) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    main->setParent(page);
    // The stretch factor hands spare height to the main widget, leaving the status bar at its own
    // height.
    layout->addWidget(main, 1);
    if (status) {
        status->setParent(page);
        layout->addWidget(status);
    }
    return page;
}

// Copies a name/value list into a new table of two columns, one row per entry, so an empty list
// gives a table without rows. The caller owns the result and can still add to it, as
// FillLoadConfig does with the range, before a view takes it over.
std::unique_ptr<TTextTable> PropertyRows(const NameValueList& list) {
    auto rows = MakePropertyTable(200, 300);
    rows->Reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) rows->AddRow({list.Name(i), list.RowValue(i)});
    return rows;
}

}  // namespace

// ---- pages -----------------------------------------------------------------------------------

QWidget* Twnd_pe_Main::CreateSectionPage() {
    SecList = new TReportView(QStringLiteral("SecList"));
    // Three panels, matched by index in FillSections: 0 the item count, 1 the overlay's start, 2
    // its size. Page gives the bar its parent.
    sbSec = new TStatusBar(QStringLiteral("sbSec"), 3, 200, nullptr);
    return Page(SecList, sbSec);
}

QWidget* Twnd_pe_Main::CreateDirectoryPage() {
    DirList = new TReportView(QStringLiteral("DirList"));
    sbDir = new TStatusBar(QStringLiteral("sbDir"), 1, 0, nullptr);
    return Page(DirList, sbDir);
}

QWidget* Twnd_pe_Main::CreateExportPage() {
    ExportList = new TReportView(QStringLiteral("ExportList"));
    sbExp = new TStatusBar(QStringLiteral("sbExp"), 1, 0, nullptr);
    return Page(ExportList, sbExp);
}

// Builds two boxes side by side: choosing a module on the left makes ImportBoxClick refill the
// functions on the right. Both are sorted, so a row there says nothing about the position in the
// file's import table; the tags do.
QWidget* Twnd_pe_Main::CreateImportPage() {
    auto* boxes = new QWidget;
    auto* row = new QHBoxLayout(boxes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    ImportBox = new TListBox(QStringLiteral("ImportBox"), 1, true, boxes);
    ImportBox->setFixedWidth(163);
    // FuncBox shows the functions of one module at a time, so more than one chosen module would
    // have no meaning here.
    ImportBox->setSelectionMode(QAbstractItemView::SingleSelection);
    FuncBox = new TListBox(QStringLiteral("FuncBox"), 3, true, boxes);
    row->addWidget(ImportBox);
    row->addWidget(FuncBox, 1);
    // Listens to the selection rather than to mouse clicks, so moving with the keyboard lists the
    // functions too. The box's constructor has already set its model, which matters because
    // setting a model replaces the selection model connected to here.
    connect(ImportBox->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ImportBoxClick(); });
    sbImp = new TStatusBar(QStringLiteral("sbImp"), 1, 0, nullptr);
    return Page(boxes, sbImp);
}

QWidget* Twnd_pe_Main::CreateLoadConfigPage() {
    LCList = new TReportView(QStringLiteral("LCList"));
    return Page(LCList);
}

QWidget* Twnd_pe_Main::CreateDebugPage() {
    auto* lists = new QWidget;
    auto* column = new QVBoxLayout(lists);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    DebugList = new TReportView(QStringLiteral("DebugList"), lists);
    DebugList->setSelectionMode(QAbstractItemView::SingleSelection);
    CVList = new TReportView(QStringLiteral("CVList"), lists);
    CVList->setFixedHeight(105);
    column->addWidget(DebugList, 1);
    column->addWidget(CVList);
    // Every row whose selection changes, the deselected first: a new selection ends with its
    // own details, a cleared one keeps those of the row last deselected.
    connect(DebugList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // A selection holds one index per cell; testing for column 0 makes that one call
                // per row. The view's row goes through SourceRow, since DebugListSelectItem takes
                // the index of the debug entry.
                for (const QModelIndex& i : deselected.indexes())
                    if (i.column() == 0) DebugListSelectItem(DebugList->SourceRow(i.row()));
                for (const QModelIndex& i : selected.indexes())
                    if (i.column() == 0) DebugListSelectItem(DebugList->SourceRow(i.row()));
            });
    sbDebug = new TStatusBar(QStringLiteral("sbDebug"), 1, 0, nullptr);
    return Page(lists, sbDebug);
}

QWidget* Twnd_pe_Main::CreateTLSPage() {
    TLSList = new TReportView(QStringLiteral("TLSList"));
    return Page(TLSList);
}

QWidget* Twnd_pe_Main::CreateExceptionPage() {
    ExcList = new TReportView(QStringLiteral("ExcList"), nullptr, true);
    sbExc = new TStatusBar(QStringLiteral("sbExc"), 1, 0, nullptr);
    return Page(ExcList, sbExc);
}

// The strings of one string table (a choice above them when there are several), and the
// fixed fields below.
QWidget* Twnd_pe_Main::CreateVersionPage() {
    VerList = new TReportView(QStringLiteral("VerList"));
    QWidget* page = Page(VerList);
    // The cast relies on Page laying out its widgets in a QVBoxLayout; another layout there would
    // break it. The choice goes in at position 0, above the strings, and the fixed fields are
    // appended below them.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    auto* choice = new QWidget(page);
    // FillVersions finds this panel, the combo box and the fixed list by their object names, so a
    // name changed here must change there as well.
    choice->setObjectName(QStringLiteral("VerTablePanel"));
    auto* row = new QHBoxLayout(choice);
    row->setContentsMargins(4, 2, 4, 2);
    auto* tables = new QComboBox(choice);
    tables->setObjectName(QStringLiteral("VerTable"));
    row->addWidget(new QLabel(QStringLiteral("String table:"), choice));
    row->addWidget(tables, 1);
    layout->insertWidget(0, choice);
    auto* fixed = new TReportView(QStringLiteral("VerFixedList"), page);
    fixed->setFixedHeight(170);
    layout->addWidget(fixed);
    // Rebuilds the string list from the reader at the moment of the choice, so FReader must be set
    // by then. Index -1, which the combo box reports when it has no current item, leads to an
    // empty table, as does missing or invalid version information.
    connect(tables, &QComboBox::currentIndexChanged, this, [this](int index) {
        auto rows = MakePropertyTable(200, 300);
        const TVersionInformation* version = FReader->VersionInfo();
        if (version && version->Valid() && index >= 0 &&
            static_cast<std::size_t>(index) < version->StringTables().size())
            for (const TVersionStringValue& item : version->StringTables()[static_cast<std::size_t>(index)].Values)
                rows->AddRow({item.Name, item.Value});
        VerList->SetTable(std::move(rows));
    });
    return page;
}

// ---- fill steps ------------------------------------------------------------------------------

// The strings of the first string table, in stored order.
void Twnd_pe_Main::FillVersions() {
    auto rows = MakePropertyTable(200, 300);
    if (const TVersionInformation* version = FReader->VersionInfo(); version && version->Valid())
        for (int i = 0; i < version->ItemCount(); ++i) {
            const TVersionStringValue item = version->Items(i);
            rows->AddRow({item.Name, item.Value});
        }
    VerList->SetTable(std::move(rows));
    // The choice of table, when there is more than one; the first is the one shown.
    auto* tables = tsVersion->findChild<QComboBox*>(QStringLiteral("VerTable"));
    {
        // Clearing and refilling the combo box would emit currentIndexChanged and rebuild the
        // string list just set above. The blocker ends with this scope, so the user's later
        // choices do get through.
        const QSignalBlocker block(tables);
        tables->clear();
        if (const TVersionInformation* version = FReader->VersionInfo(); version && version->Valid())
            for (const TStringFileInfo& table : version->StringTables())
                tables->addItem(QString::fromStdString(Fmt("Language %4.4X, code page %4.4X",
                                                           table.Translation.Lang,
                                                           table.Translation.CodePage)));
    }
    // With no table or a single one there is nothing to choose, so the whole panel is hidden,
    // label included.
    tsVersion->findChild<QWidget*>(QStringLiteral("VerTablePanel"))->setVisible(tables->count() > 1);
    tsVersion->findChild<TReportView*>(QStringLiteral("VerFixedList"))->SetTable(MakeVersionFixedTable(*FReader));
}

void Twnd_pe_Main::FillSections() {
    const TPEReader& r = *FReader;
    SecList->SetTable(MakeSectionTable(r));
    sbSec->SetText(0, Items(r.SectionCount()));
    // A negative start means no overlay. Otherwise the overlay runs to the end of the file: a
    // start of 4096 in a file of 5000 bytes shows 0x00001000 and a size of 904.
    if (r.OverlayStart() >= 0) {
        sbSec->SetText(1, QString::fromStdString(Fmt("Overlay start: 0x%8.8X", r.OverlayStart())));
        sbSec->SetText(2, QString::fromStdString(Fmt("Overlay size: %d", r.Size() - r.OverlayStart())));
    } else {
        sbSec->SetText(1, QStringLiteral("No overlay"));
        // Blanked so that the size from a file shown earlier does not stay beside "No overlay".
        sbSec->SetText(2, QString());
    }
}

// The rows are the slots with a size; the status counts every slot.
void Twnd_pe_Main::FillDirectories() {
    DirList->SetTable(MakeDirectoryTable(*FReader, false));
    sbDir->SetText(0, Items(FReader->DirectoryCount()));
}

void Twnd_pe_Main::FillExports() {
    ExportList->SetTable(MakeExportTable(*FReader));
    sbExp->SetText(0, Items(FReader->ExportCount()));
}

// Each module's entry carries the module's index, so that choosing it lists the functions of
// that very module (two modules may share a name, or one name may start another).
void Twnd_pe_Main::FillImports() {
    const auto modules = MakeImportTable(*FReader);
    std::vector<TListBoxModel::Item> items;
    items.reserve(static_cast<std::size_t>(modules->RowCount()));
    for (int i = 0; i < modules->RowCount(); ++i)
        items.push_back({QString::fromStdString(modules->Text(i, 0)), i});
    // The box sorts what it is given: "user32.dll" from row 0 and "kernel32.dll" from row 1 appear
    // the other way round, with tags 0 and 1 still leading to the right module.
    ImportBox->SetItems(std::move(items));
    sbImp->SetText(0, Items(FReader->ImportCount()));
}

// Goes from the selected row to the item's tag, and from the tag to the module whose functions
// fill FuncBox. SelectedRow answers in unfiltered rows, which is what indexing Items needs even
// while a filter hides some modules.
void Twnd_pe_Main::ImportBoxClick() {
    const int row = ImportBox->SelectedRow();
    // When the selection is cleared, the functions listed last stay in place.
    if (row < 0) return;
    const int module = ImportBox->Model()->Items()[static_cast<std::size_t>(row)].Tag;
    // The tag is checked against the reader's present count before it is used as an index; an item
    // left at the default tag of -1 stops here too.
    if (module < 0 || module >= FReader->ImportCount()) return;
    const auto functions = MakeImportFunctionTable(*FReader, module);
    std::vector<TListBoxModel::Item> items;
    items.reserve(static_cast<std::size_t>(functions->RowCount()));
    for (int i = 0; i < functions->RowCount(); ++i)
        items.push_back({QString::fromStdString(functions->Text(i, 0)), i});
    FuncBox->SetItems(std::move(items));
}

void Twnd_pe_Main::FillDebug() {
    DebugList->SetTable(MakeDebugTable(*FReader));
    sbDebug->SetText(0, Items(FReader->DebugCount()));
}

void Twnd_pe_Main::DebugListSelectItem(int row) {
    // A row outside the debug entries leaves the details as they are instead of emptying them.
    if (row < 0 || row >= FReader->DebugCount()) return;
    CVList->SetTable(MakeDebugDetailTable(*FReader, row));
}

void Twnd_pe_Main::FillExceptions() {
    ExcList->SetTable(MakeExceptionTable(*FReader));
    sbExc->SetText(0, Items(FReader->ExceptionCount()));
}

// Every row lies in the directory: "Show in hex" shows the whole of it.
void Twnd_pe_Main::FillLoadConfig() {
    auto rows = PropertyRows(FReader->LoadConfig());
    // One range is set for the table as a whole rather than row by row, and before the move below,
    // after which rows is empty.
    rows->SetRange(LoadConfigRange(*FReader));
    LCList->SetTable(std::move(rows));
}

// The table gets no file range here, unlike the load configuration's.
void Twnd_pe_Main::FillTLS() { TLSList->SetTable(PropertyRows(FReader->TLS())); }

}  // namespace vestrel::viewer
