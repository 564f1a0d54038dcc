// The resource browser: the two-level tree (type, then resource), the property list, the hex,
// text and image views, "View as" and saving.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "DisplayTableModel.h"
#include "ListBox.h"
#include "Main.h"
#include "ReportView.h"
#include "ResourceImages.h"
#include "ResourceTreeModel.h"
#include "WaitCursor.h"
#include "display/DisplayTable.h"
#include "resources/ResourceDecoders.h"
#include "resources/ResourceKind.h"

namespace vestrel::viewer {

namespace {

const QString kNoResourceCaption = QStringLiteral("No resource loaded ");

// The stack's pages: the caption, then the three views.
enum TResourcePage : int { rpCaption = 0, rpHex = 1, rpMemo = 2, rpImage = 3 };

}  // namespace

// Builds the page and sets the window's members that the other methods here work on. The page has
// no parent yet; placing it is up to the caller.
QWidget* Twnd_pe_Main::CreateResourcePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // Upper area: the tree, and the property list on its right.
    auto* upper = new QWidget(page);
    auto* row = new QHBoxLayout(upper);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    ResTree = new QTreeView(upper);
    ResTree->setObjectName(QStringLiteral("ResTree"));
    ResModel = new TResourceTreeModel(ResTree);
    // The selection model connected at the end of this method belongs to this model. Setting
    // another model later would bring a new selection model without that connection;
    // FillResourceTree changes the reader inside the model instead.
    ResTree->setModel(ResModel);
    ResTree->setHeaderHidden(true);
    ResTree->setIndentation(19);
    ResTree->setUniformRowHeights(true);
    ResTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResTree->setContextMenuPolicy(Qt::CustomContextMenu);
    ResTree->setStyleSheet(QStringLiteral("QTreeView { background: white; }"));
    ResPropList = new TReportView(QStringLiteral("ResPropList"), upper);
    ResPropList->setFixedWidth(429);
    // Replaces the ExtendedSelection the list sets for itself.
    ResPropList->setSelectionMode(QAbstractItemView::SingleSelection);
    row->addWidget(ResTree, 1);
    row->addWidget(ResPropList);
    layout->addWidget(upper, 1);

    // The view panel at the bottom.
    ResPanel = new QFrame(page);
    ResPanel->setObjectName(QStringLiteral("ResPanel"));
    static_cast<QFrame*>(ResPanel)->setFrameShape(QFrame::Panel);
    static_cast<QFrame*>(ResPanel)->setFrameShadow(QFrame::Sunken);
    ResPanel->setFixedHeight(251);
    ResStack = new QStackedLayout(ResPanel);
    ResStack->setContentsMargins(1, 1, 1, 1);
    ResCaption = new QLabel(kNoResourceCaption, ResPanel);
    ResCaption->setAlignment(Qt::AlignCenter);
    // The pages are added in the order of TResourcePage, as the stack is switched by those
    // numbers: caption 0, hex 1, memo 2, image 3. A new page needs its place in both.
    ResStack->addWidget(ResCaption);

    HexPanel = new QWidget(ResPanel);
    HexPanel->setObjectName(QStringLiteral("HexPanel"));
    auto* hexLayout = new QVBoxLayout(HexPanel);
    hexLayout->setContentsMargins(0, 0, 0, 0);
    hexLayout->setSpacing(0);
    HeaderControl1 = new QHeaderView(Qt::Horizontal, HexPanel);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    auto* headerModel = new QStandardItemModel(0, 4, HeaderControl1);
    headerModel->setHorizontalHeaderLabels(
        {QStringLiteral("Offset"), QStringLiteral(" 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F"),
         QStringLiteral("123456789ABCDEF"), QString()});
    HeaderControl1->setModel(headerModel);
    HeaderControl1->setFont(FixedFont());
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setSectionResizeMode(QHeaderView::Fixed);
    HeaderControl1->setStretchLastSection(true);
    HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A header strip over no rows would take all the height it is offered.
    HeaderControl1->setFixedHeight(QFontMetrics(FixedFont()).height() + 8);
    // Sections follow the fixed-pitch columns of the lines below them.
    const int charWidth = QFontMetrics(FixedFont()).horizontalAdvance(QLatin1Char('0'));
    // A minimum in pixels, or the room the characters need if that is more. At 8 pixels a
    // character the sections get 80, 392 and 136; at 6 they stay at 65, 350 and 120.
    HeaderControl1->resizeSection(0, std::max(65, 10 * charWidth));
    HeaderControl1->resizeSection(1, std::max(350, 49 * charWidth));
    HeaderControl1->resizeSection(2, std::max(120, 17 * charWidth));
    HexBox = new TListBox(QStringLiteral("HexBox"), 1, false, HexPanel);
    HexBox->setFont(FixedFont());
    HexBox->setFrameShape(QFrame::NoFrame);
    HexBox->setTextElideMode(Qt::ElideNone);
    hexLayout->addWidget(HeaderControl1);
    hexLayout->addWidget(HexBox, 1);
    ResStack->addWidget(HexPanel);

    MemoPanel = new QWidget(ResPanel);
    MemoPanel->setObjectName(QStringLiteral("MemoPanel"));
    auto* memoLayout = new QVBoxLayout(MemoPanel);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(MemoPanel);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFont(FixedFont());
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoLayout->addWidget(Memo);
    ResStack->addWidget(MemoPanel);

    ImagePanel = new QWidget(ResPanel);
    ImagePanel->setObjectName(QStringLiteral("ImagePanel"));
    auto* imageLayout = new QVBoxLayout(ImagePanel);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    ImageScroll = new QScrollArea(ImagePanel);
    ImageScroll->setFrameShape(QFrame::NoFrame);
    ImageScroll->setAlignment(Qt::AlignCenter);
    // Made without a parent; the scroll area takes ownership in setWidget().
    Image = new QLabel;
    Image->setObjectName(QStringLiteral("Image"));
    Image->setAlignment(Qt::AlignCenter);
    ImageScroll->setWidget(Image);
    // The label keeps its own size and scrolls when it is larger than the panel, so ViewResourceAs
    // has to resize it for a new picture.
    ImageScroll->setWidgetResizable(false);
    imageLayout->addWidget(ImageScroll);
    ResStack->addWidget(ImagePanel);
    layout->addWidget(ResPanel);

    // Popup menu.
    PopupMenu1 = new QMenu(ResTree);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmViewas = PopupMenu1->addMenu(QStringLiteral("View as"));
    pmViewas->setObjectName(QStringLiteral("pmViewas"));
    const auto viewItem = [this](const char* name, const char* caption, int view) {
        QAction* a = pmViewas->addAction(QLatin1String(caption), this, [this, view] { cmViewResAs(view); });
        a->setObjectName(QLatin1String(name));
        a->setData(view);
        return a;
    };
    Hex1 = viewItem("Hex1", "Hex", rvHex);
    ext1 = viewItem("ext1", "Text", rvText);
    Bitmap1 = viewItem("Bitmap1", "Bitmap", rvBitmap);
    Icon1 = viewItem("Icon1", "Icon", rvIcon);
    PopupMenu1->addSeparator();
    Saveresource2 = PopupMenu1->addAction(QStringLiteral("Save resource..."), this,
                                          &Twnd_pe_Main::acSaveResAccept);
    Saveresource2->setObjectName(QStringLiteral("Saveresource2"));
    // The chosen resource's bytes on the hex page.
    QAction* showInHex = PopupMenu1->addAction(QStringLiteral("Show in hex"), this, [this] {
        // The selection is looked up when the entry is chosen, not when the menu is built. Without
        // a resource or a place in the file nothing happens.
        const int index = SelectedResourceIndex();
        if (index < 0) return;
        if (const std::optional<TFileRange> range = ResourceRange(*FReader, FReader->Resources(index)))
            ShowFileRange(range->Offset, range->Length);
    });
    showInHex->setObjectName(QStringLiteral("ResShowInHex"));
    // The entries are enabled or disabled right before the menu shows, so a change of selection
    // need not update them.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &Twnd_pe_Main::PopupMenu1Popup);
    connect(ResTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ResTree->viewport()->mapToGlobal(at)); });
    connect(ResTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { ResTreeChange(current); });
    return page;
}

// Types appear in the order of their first item, resources in item order (the model).
void Twnd_pe_Main::FillResourceTree() {
    {
        // A change of the current node reported during the swap would run ResTreeChange in the
        // middle of it. The blocking ends with the inner scope, and the call below then puts the
        // panel in its empty state.
        const QSignalBlocker block(ResTree->selectionModel());
        ResModel->SetReader(FReader.get());
    }
    ResTreeChange({});
}

// Gives -1 unless the current node is also selected, since a tree can have a current node without
// a selection, and unless the index lies within the reader's resources. Whether the node is a
// resource or a type is left to SelectedIsResource.
int Twnd_pe_Main::SelectedResourceIndex() const {
    const QModelIndex node = ResTree->currentIndex();
    if (!node.isValid() || !ResTree->selectionModel()->isSelected(node)) return -1;
    const int index = ResModel->ResourceIndex(node);
    return index >= 0 && index < FReader->ResourceCount() ? index : -1;
}

bool Twnd_pe_Main::SelectedIsResource() const {
    const QModelIndex node = ResTree->currentIndex();
    return TResourceTreeModel::IsResource(node) && SelectedResourceIndex() >= 0;
}

void Twnd_pe_Main::HideResourceViews() { ResStack->setCurrentIndex(rpCaption); }

QString Twnd_pe_Main::ResourcePanelCaption() const {
    switch (ResStack->currentIndex()) {
        case rpMemo: return MemoPanelCaption;
        case rpCaption: return kNoResourceCaption;
        default: return {};
    }
}

int Twnd_pe_Main::ShownResourceView() const {
    switch (ResStack->currentIndex()) {
        case rpHex: return rvHex;
        case rpMemo: return rvText;
        // Bitmaps and icons share the image page, so the page number cannot tell them apart;
        // ViewResourceAs leaves the view in this property.
        case rpImage: return Image->property("view").toInt();
        default: return -1;
    }
}

// Goes back to the caption page first, so that the previous resource is not left on show beside
// the new node. A resource gets its properties and its default view; a type gets its count and
// cannot be saved.
void Twnd_pe_Main::ResTreeChange(const QModelIndex& node) {
    HideResourceViews();
    if (!node.isValid()) {
        mmSaveRes->setEnabled(false);
        return;
    }
    const int index = ResModel->ResourceIndex(node);
    if (TResourceTreeModel::IsResource(node) && index >= 0 && index < FReader->ResourceCount()) {
        const TResourceItem& item = FReader->Resources(index);
        DisplayResProps(item);
        // Paints the properties at once, before ShowResource starts decoding, which may take a
        // while.
        ResPropList->repaint();
        ShowResource(item);
        mmSaveRes->setEnabled(true);
    } else {
        mmSaveRes->setEnabled(false);
        DisplayResProps(node);
    }
}

void Twnd_pe_Main::DisplayResProps(const QModelIndex& node) {
    auto rows = MakePropertyTable(100, 300);
    // Counts the node's children: a type with 12 resources shows 12.
    rows->AddRow({"Count", std::to_string(ResModel->rowCount(node))});
    ResPropList->SetTable(std::move(rows));
}

void Twnd_pe_Main::DisplayResProps(const TResourceItem& item) {
    ResPropList->SetTable(MakeResourcePropertyTable(item, ResourceRange(*FReader, item)));
}

// The default view by type; bitmaps and script-like resources of a packed file are usually
// compressed, so they open as hex there.
void Twnd_pe_Main::ShowResource(const TResourceItem& item) {
    const TWaitCursor wait;
    // One name, packer or protector, is enough to count as packed.
    const bool packed = !FReader->Packer().empty() || !FReader->Protector().empty();
    const TResourceKind kind = ResourceKindOf(item);
    // Hex stays for whatever the tests below do not pick. Icons, cursors and their groups open as
    // pictures in a packed file too.
    int view = rvHex;
    if (kind == TResourceKind::Icon || kind == TResourceKind::Cursor ||
        kind == TResourceKind::IconGroup || kind == TResourceKind::CursorGroup)
        view = rvIcon;
    else if (kind == TResourceKind::Bitmap && !packed) view = rvBitmap;
    else if (IsTextKind(kind) && !packed) view = rvText;
    try {
        ViewResourceAs(view, item);
    } catch (...) {
        // ViewResourceAs turns picture failures into hex by itself, so this serves the text
        // decoder above all. An error in the hex view itself leaves this method.
        ViewResourceAs(rvHex, item);
    }
}

// Fills one view and brings its page to the front last, so an exception on the way does not put a
// half-filled page on show. ResTreeChange and cmViewResAs go to the caption page before they get
// here.
void Twnd_pe_Main::ViewResourceAs(int view, const TResourceItem& item) {
    ClearDetailViews();
    const ByteView file = FReader->View();
    const TResourceRawStream stream(file, item);
    switch (view) {
        case rvHex: {
            // The message does not end the view: the dump is made and shown after it.
            if (stream.Size() > kHexDumpLimit)
                ShowMessage(QString::fromLatin1(kHexDumpTooBigText), true);
            TStringList lines;
            HexDump(stream.Bytes(), lines);
            QStringList texts;
            texts.reserve(static_cast<qsizetype>(lines.size()));
            for (const auto& l : lines) texts << QString::fromStdString(l);
            HexBox->SetTexts(texts);
            HexBox->scrollToTop();
            ResStack->setCurrentIndex(rpHex);
            break;
        }
        case rvText: {
            TStringList lines;
            // An exception from the decoder passes through: ShowResource answers it with hex,
            // cmViewResAs with a message.
            ResourceItemToText(file, item, lines);
            QStringList texts;
            texts.reserve(static_cast<qsizetype>(lines.size()));
            for (const auto& l : lines) texts << QString::fromStdString(l);
            Memo->setPlainText(texts.join(QLatin1Char('\n')));
            Memo->moveCursor(QTextCursor::Start);
            MemoPanelCaption = QStringLiteral("%1 line(s)").arg(lines.size());
            ResStack->setCurrentIndex(rpMemo);
            break;
        }
        case rvBitmap:
        case rvIcon: {
            QImage picture;
            // A single picture counts as one; IconGroupImage overwrites this with the number it
            // drew.
            int images = 1;
            try {
                const TResourceKind kind = ResourceKindOf(item);
                const bool group = kind == TResourceKind::IconGroup || kind == TResourceKind::CursorGroup;
                // The bitmap view is tried on whatever resource was chosen; for the icon view the
                // kind decides between a whole group and a single image.
                picture = view == rvBitmap ? BitmapResourceImage(*FReader, item)
                          : group          ? IconGroupImage(*FReader, item, &images)
                                           : IconResourceImage(file, item);
            } catch (...) {
                // A picture that cannot be read turns into hex without a message, for a view
                // picked from the menu too. The hex case does not come back here, so the call goes
                // one level deep.
                ViewResourceAs(rvHex, item);
                return;
            }
            Image->setPixmap(QPixmap::fromImage(picture));
            Image->resize(Image->sizeHint());
            Image->setProperty("view", view);
            Image->setProperty("images", images);
            ResStack->setCurrentIndex(rpImage);
            break;
        }
        default: break;
    }
}

void Twnd_pe_Main::PopupMenu1Popup() {
    // "View as" needs a resource node. Saving follows mmSaveRes, which ResTreeChange sets, so the
    // two commands agree.
    pmViewas->setEnabled(SelectedIsResource());
    Saveresource2->setEnabled(mmSaveRes->isEnabled());
    const int index = SelectedResourceIndex();
    // Found by the name given in CreateResourcePage; renaming it in one place would leave a null
    // pointer here.
    PopupMenu1->findChild<QAction*>(QStringLiteral("ResShowInHex"))
        ->setEnabled(index >= 0 && ResourceRange(*FReader, FReader->Resources(index)).has_value());
}

// Forced views have no fallback: a text decoder's error is reported.
void Twnd_pe_Main::cmViewResAs(int view) {
    // Comes before the index test, so with nothing selected the caption page shows.
    HideResourceViews();
    const int index = SelectedResourceIndex();
    if (index < 0) return;
    try {
        ViewResourceAs(view, FReader->Resources(index));
    } catch (const std::exception& e) {
        HideResourceViews();
        ShowMessage(QString::fromStdString(e.what()), false);
    }
}

void Twnd_pe_Main::acSaveResAccept() {
    const int index = SelectedResourceIndex();
    if (index < 0 || !SelectedIsResource()) return;
    // The name --extract-all gives it, with the extension of what is saved.
    const TResourceItem& item = FReader->Resources(index);
    // Remains the extension when ResourceFile throws, so the dialog still opens with a name.
    std::string extension = ".bin";
    try {
        extension = ResourceFile(*FReader, item).Extension;
    } catch (...) {
    }
    sd->selectFile(QString::fromStdString(ResourceFileName(item, extension)));
    if (sd->exec() != QDialog::Accepted || sd->selectedFiles().isEmpty()) return;
    SaveResource(FReader->Resources(index), sd->selectedFiles().first());
}

// Pictures are decoded from the chosen resource itself (a bitmap as a BMP file, an icon or
// cursor as a single-image icon file, a group as one .ico or .cur file of all its images),
// whatever the image view shows; script text is the text the text view holds; anything else is
// the resource's bytes.
void Twnd_pe_Main::SaveResource(const TResourceItem& ResItem, const QString& AFilename) {
    // The content is complete before the file is opened. Opening with Truncate empties an existing
    // file, so a resource that cannot be decoded must not get that far.
    QByteArray bytes;
    try {
        const TResourceKind kind = ResourceKindOf(ResItem);
        if (IsPictureKind(kind)) {
            const TResourcePicture picture = ResourcePicture(*FReader, ResItem, kind);
            // Copies the bytes, since the picture ends with this block.
            bytes = QByteArray(reinterpret_cast<const char*>(picture.Bytes.data()),
                               static_cast<qsizetype>(picture.Bytes.size()));
        } else if (kind == TResourceKind::ScriptText) {
            const QString text = Memo->toPlainText();
            // Splitting an empty text gives one empty line, so without this test it would be saved
            // as a lone line break. Otherwise the last line gets its CR LF too: two lines make two
            // line ends.
            if (!text.isEmpty())
                for (const QString& line : text.split(QLatin1Char('\n')))
                    bytes += line.toUtf8() + "\r\n";
        } else {
            const TResourceRawStream stream(FReader->View(), ResItem);
            bytes = QByteArray(stream.Bytes().data(), static_cast<qsizetype>(stream.Bytes().size()));
        }
    } catch (const std::exception& e) {
        ShowMessage(QString::fromStdString(e.what()), false);
        return;
    }
    QFile out(AFilename);
    // A short write counts as a failure, like a file that cannot be opened; the message takes its
    // reason from the file object.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        ShowMessage(QStringLiteral("Cannot write %1: %2").arg(AFilename, out.errorString()), false);
        return;
    }
}

}  // namespace vestrel::viewer
