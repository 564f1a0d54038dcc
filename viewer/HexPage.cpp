// The Hex page: the whole file's bytes, its regions and going to an address.
#include "HexPage.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

#include "HexView.h"
#include "Main.h"
#include "ReportView.h"
#include "display/DisplayTable.h"

namespace vestrel::viewer {

namespace {

// The whole string is upper-cased, prefix included, so the small x is put back afterwards.
// `digits` is a least width: 0x1a2b gives 0x00001A2B with the default of 8.
QString Hex(std::uint64_t v, int digits = 8) {
    return QStringLiteral("0x%1").arg(v, digits, 16, QLatin1Char('0')).toUpper().replace(
        QStringLiteral("0X"), QStringLiteral("0x"));
}

QString RegionCaption(const TFileRegion& g) {
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(g.Name),
                                         QLatin1String(RegionKindName(g.Kind).data(),
                                                       static_cast<qsizetype>(RegionKindName(g.Kind).size())));
}

// The kinds drawn in the narrow lane at the band's right edge, where they don't cover the colours
// of the regions in the wide lane.
bool Nested(const TFileRegion& g) {
    return g.Kind == TRegionKind::rkDirectory || g.Kind == TRegionKind::rkCertificates;
}

}  // namespace

QColor RegionColour(const TFileRegion& g) {
    switch (g.Kind) {
        case TRegionKind::rkHeaders: return {0x8F, 0xA8, 0xC8};
        case TRegionKind::rkSection: {
            static const QColor kSections[] = {{0x6C, 0xB4, 0x6C}, {0xE0, 0xC0, 0x50},
                                               {0x5C, 0xB8, 0xC8}, {0xD0, 0x80, 0x70},
                                               {0xA0, 0x90, 0xD0}, {0xB8, 0xC8, 0x60}};
            // A negative index counts as 0 before the cast, which would otherwise make it huge.
            // The colours repeat after the sixth: index 7 gets the same one as index 1.
            return kSections[static_cast<std::size_t>(std::max(g.Index, 0)) % std::size(kSections)];
        }
        case TRegionKind::rkOverlay: return {0xE8, 0x98, 0x50};
        case TRegionKind::rkDirectory: return {0x40, 0x60, 0xA0};
        case TRegionKind::rkCertificates: return {0xB0, 0x50, 0xB0};
    }
    return Qt::gray;
}

// ---- the band --------------------------------------------------------------------------------

TRegionBand::TRegionBand(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RegionBand"));
    setFixedWidth(18);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt reports moves only while a button is held, and the tooltip would not
    // follow a hovering mouse.
    setMouseTracking(true);
}

// The band keeps the pointer and copies nothing: the vector must live as long as the band uses it,
// and a change to its contents needs another call to repaint.
void TRegionBand::SetRegions(const std::vector<TFileRegion>* regions, std::uint64_t fileSize) {
    regions_ = regions;
    size_ = fileSize;
    update();
}

void TRegionBand::SetShown(std::uint64_t start, std::uint64_t end) {
    shownStart_ = start;
    shownEnd_ = end;
    update();
}

// Scales an offset to the band's height: in a file of 1000 bytes on a band 200 pixels high, offset
// 250 lies at y 50. An offset equal to the file size gives height(), one past the last pixel row.
int TRegionBand::YOf(std::uint64_t offset) const {
    if (size_ == 0) return 0;
    return static_cast<int>(static_cast<double>(offset) / static_cast<double>(size_) * height());
}

// The way back from YOf. A drag can leave the widget, so y is clamped first, and the result stops
// at the last byte: with 1000 bytes and a height of 200, y 200 gives 999, not 1000.
std::uint64_t TRegionBand::OffsetAtY(int y) const {
    if (size_ == 0 || height() <= 0) return 0;
    const double share = std::clamp(static_cast<double>(y) / height(), 0.0, 1.0);
    return std::min(static_cast<std::uint64_t>(share * static_cast<double>(size_)), size_ - 1);
}

int TRegionBand::RegionAtY(int y) const {
    if (!regions_ || size_ == 0) return -1;
    return RegionAt(*regions_, OffsetAtY(y));
}

void TRegionBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window).darker(110));
    if (!regions_ || size_ == 0) return;
    const int inner = width() - 6;
    for (const TFileRegion& g : *regions_) {
        // A region gets at least one pixel, or a small one in a big file would vanish. Regions are
        // painted in list order, so a later one covers an earlier one in the same lane.
        const int y0 = YOf(g.Offset), y1 = std::max(YOf(g.End()), y0 + 1);
        const QRect r = Nested(g) ? QRect(inner, y0, 6, y1 - y0) : QRect(0, y0, inner, y1 - y0);
        p.fillRect(r, RegionColour(g));
    }
    // What the hex view shows.
    const int s0 = YOf(shownStart_), s1 = std::max(YOf(shownEnd_), s0 + 2);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // drawRect with a one-pixel pen paints one pixel more than the rectangle's width and height,
    // hence the two subtractions.
    p.drawRect(QRect(0, s0, width() - 1, s1 - s0 - 1));
}

void TRegionBand::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && size_ > 0)
        emit Jump(OffsetAtY(event->position().toPoint().y()));
}

void TRegionBand::mouseMoveEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    const int i = RegionAtY(y);
    // RegionAtY gives -1 when there is no region list, so regions_ is dereferenced only when it is
    // set.
    setToolTip(i < 0 ? QString()
                     : RegionCaption((*regions_)[static_cast<std::size_t>(i)]) + QLatin1Char(' ') +
                           Hex(OffsetAtY(y)));
    if (event->buttons() & Qt::LeftButton) emit Jump(OffsetAtY(y));
}

// ---- Go to -----------------------------------------------------------------------------------

TGoToDialog::TGoToDialog(const TPEReader& reader, QWidget* parent)
    : QDialog(parent), reader_(reader) {
    setObjectName(QStringLiteral("GoToDialog"));
    setWindowTitle(QStringLiteral("Go to"));
    auto* form = new QFormLayout(this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("GoToEdit"));
    edit_->setFont(FixedFont());
    edit_->setPlaceholderText(QStringLiteral("400, 0x400, rva:1000, va:0x401000"));
    form->addRow(QStringLiteral("Address:"), edit_);
    auto* hint = new QLabel(QStringLiteral(
        "A number is a file offset; \"rva:\" takes an RVA and \"va:\" a virtual address.\n"
        "Numbers are hexadecimal, with or without 0x."), this);
    form->addRow(hint);
    // Adds one result row and returns its label. Row() looks the labels up by these same captions,
    // so the two places must agree.
    const auto value = [this, form](const char* caption) {
        auto* label = new QLabel(this);
        label->setFont(FixedFont());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QLatin1String(caption), label);
        return label;
    };
    offset_ = value("File offset");
    rva_ = value("RVA");
    va_ = value("VA");
    section_ = value("Section");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    go_ = buttons->addButton(QStringLiteral("Go"), QDialogButtonBox::AcceptRole);
    go_->setDefault(true);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edit_, &QLineEdit::textChanged, this, &TGoToDialog::Update);
    // Sets the rows and the Go button for the empty text; it has to come after all the labels and
    // go_ are made, as Update writes to each of them.
    Update();
}

void TGoToDialog::SetText(const QString& text) {
    edit_->setText(text);
    // setText sends textChanged only when the text differs, so this call covers a text equal to
    // the old one.
    Update();
}

QString TGoToDialog::Row(const QString& caption) const {
    if (caption == QLatin1String("File offset")) return offset_->text();
    if (caption == QLatin1String("RVA")) return rva_->text();
    if (caption == QLatin1String("VA")) return va_->text();
    if (caption == QLatin1String("Section")) return section_->text();
    return {};
}

// Resolves the text anew at every change. The section row carries the reason when the text can't
// be parsed or no section holds the place; otherwise it shows the section's number counted from 1,
// so index 0 reads "#1".
void TGoToDialog::Update() {
    place_ = ResolveAddress(reader_, edit_->text().toStdString());
    const QString none = QStringLiteral("-");
    const QString reason = QString::fromStdString(place_.Reason);
    offset_->setText(place_.Offset ? Hex(*place_.Offset) : none);
    rva_->setText(place_.Rva ? Hex(*place_.Rva) : none);
    va_->setText(place_.Va ? Hex(*place_.Va, reader_.Is64bit() ? 16 : 8) : none);
    if (!place_.Parsed)
        section_->setText(reason);
    else if (place_.Section >= 0)
        section_->setText(QStringLiteral("%1 (#%2)%3")
                              .arg(QString::fromStdString(place_.SectionName))
                              .arg(place_.Section + 1)
                              .arg(reason.isEmpty() ? QString() : QStringLiteral(", ") + reason));
    else
        section_->setText(QStringLiteral("none: ") + reason);
    // Go can be pressed only for a place inside the file, the same condition that THexPage::GoTo
    // checks again.
    go_->setEnabled(place_.InFile);
}

// ---- the page --------------------------------------------------------------------------------

THexPage::THexPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(split);
    auto* row = new QHBoxLayout(left);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    band_ = new TRegionBand(left);
    view_ = new THexView(left);
    row->addWidget(band_);
    row->addWidget(view_, 1);
    list_ = new TReportView(QStringLiteral("RegionList"), split);
    split->addWidget(left);
    split->addWidget(list_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split_ = split;
    layout->addWidget(split, 1);
    status_ = new TStatusBar(QStringLiteral("sbHex"), 1, 0, this);
    layout->addWidget(status_);

    connect(view_, &THexView::CursorMoved, this, &THexPage::CursorMoved);
    connect(view_, &THexView::ContextMenuRequested, this, &THexPage::ShowContextMenu);
    // A jump goes to the start of the row holding the offset: with 16 bytes to a row, 0x1237 would
    // become 0x1230. The length 0 selects no bytes.
    connect(band_, &TRegionBand::Jump, this, [this](std::uint64_t off) {
        view_->Select(off - off % THexView::kBytesPerRow, 0);
        view_->setFocus();
    });
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The clicked row is a row of the view, which may be ordered differently from the table.
        // SourceRow turns it into the table's row, which is used as the index into regions_, so
        // MakeRegionTable and FileRegions must list the regions in the same order.
        const int i = list_->SourceRow(index.row());
        if (i < 0 || i >= static_cast<int>(regions_.size())) return;
        const TFileRegion& g = regions_[static_cast<std::size_t>(i)];
        view_->Select(g.Offset, g.Size);
    });
    // The band follows the scrolling.
    const auto shown = [this] {
        const std::uint64_t start = view_->TopRow() * THexView::kBytesPerRow;
        band_->SetShown(start, start + static_cast<std::uint64_t>(view_->VisibleRows()) *
                                           THexView::kBytesPerRow);
    };
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, shown);
    // A cursor move refreshes the frame too, even when the scroll bar's value stays the same.
    connect(view_, &THexView::CursorMoved, this, shown);
}

void THexPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The list gets what the hex rows leave, once, when the page first has its width.
    if (!sized_ && width() > 0) {
        sized_ = true;
        // The list gets the rest of the width but asks for at least 120 pixels: at a width of 1000
        // with 640 for the hex side it gets 360. sized_ keeps later showings from undoing a
        // splitter the user has moved.
        const int hex = view_->MinimumWidthForRows() + band_->width() + 8;
        split_->setSizes({hex, std::max(width() - hex, 120)});
    }
}

// Shows another file, or nothing for nullptr. The page doesn't own the reader, which must stay
// alive until the next Fill. The band is given the address of the member regions_, so that pointer
// holds for the page's life. The view comes last, so that a CursorMoved sent from there would find
// the new reader_ and regions_.
void THexPage::Fill(const TPEReader* reader) {
    reader_ = reader;
    regions_ = reader ? FileRegions(*reader) : std::vector<TFileRegion>{};
    list_->SetTable(reader ? MakeRegionTable(*reader) : nullptr);
    band_->SetRegions(&regions_, reader ? reader->View().size() : 0);
    band_->setVisible(!regions_.empty());
    list_->setVisible(!regions_.empty());
    view_->SetReader(reader);
}

void THexPage::CursorMoved(std::uint64_t offset) {
    if (!reader_ || view_->Size() == 0) {
        status_->SetText(0, QString());
        return;
    }
    QString text = QStringLiteral("Offset %1").arg(Hex(offset));
    // Offsets without an RVA, or outside every region, simply leave that part out of the status
    // text.
    const TAddressPlace place = PlaceOfOffset(*reader_, offset);
    if (place.Rva) text += QStringLiteral("  RVA %1").arg(Hex(*place.Rva));
    const int i = RegionAt(regions_, offset);
    if (i >= 0) text += QStringLiteral("  ") + RegionCaption(regions_[static_cast<std::size_t>(i)]);
    if (const std::uint64_t n = view_->SelectionLength())
        text += QStringLiteral("  %1 byte(s) selected from %2").arg(n).arg(Hex(view_->SelectionStart()));
    status_->SetText(0, text);
}

bool THexPage::GoTo(const QString& text) {
    if (!reader_) return false;
    // The place is looked up again from the text rather than taken from the dialog. Dereferencing
    // Offset below relies on InFile being set only together with an offset; on failure the cursor
    // stays where it was.
    const TAddressPlace place = ResolveAddress(*reader_, text.toStdString());
    if (!place.InFile) return false;
    view_->Select(*place.Offset, 0);
    view_->setFocus();
    return true;
}

void THexPage::ShowGoToDialog() {
    if (!reader_) return;
    TGoToDialog dialog(*reader_, this);
    // The dialog starts with the cursor's own offset, already selected, so that typing replaces
    // it.
    dialog.SetText(Hex(view_->Cursor()));
    dialog.Edit()->selectAll();
    if (dialog.exec() == QDialog::Accepted) GoTo(dialog.Edit()->text());
}

void THexPage::ShowContextMenu(QPoint globalPos) {
    QMenu menu(this);
    // Copied now and captured by value, so the entry uses the offset the menu was opened at.
    const std::uint64_t cursor = view_->Cursor();
    QAction* disassemble = menu.addAction(QStringLiteral("Disassemble here"), this, [this, cursor] {
        if (OnDisassemble) OnDisassemble(cursor);
    });
    disassemble->setEnabled(view_->Size() > 0);
    QAction* copy = menu.addAction(QStringLiteral("Copy as hex"), view_, &THexView::CopySelection);
    // The shortcuts set in this menu live only as long as the menu; Ctrl+G for the whole window is
    // the action made in CreateHexPage.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(view_->SelectionLength() > 0);
    menu.addAction(QStringLiteral("Select all"), view_, &THexView::SelectAll)
        ->setShortcut(QKeySequence::SelectAll);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Go to..."), this, &THexPage::ShowGoToDialog)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    menu.exec(globalPos);
}

// ---- the window's side -----------------------------------------------------------------------

QWidget* Twnd_pe_Main::CreateHexPage() {
    auto* page = new THexPage;
    // The page knows nothing of the window; this callback is its way to the disassembly on the
    // other page.
    page->OnDisassemble = [this](std::uint64_t offset) { DisassembleAt(offset); };
    auto* goTo = new QAction(QStringLiteral("Go to..."), this);
    goTo->setObjectName(QStringLiteral("acGoTo"));
    goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(goTo, &QAction::triggered, this, [this, page] {
        // The action belongs to the window, so it can fire from another page or with no file open.
        // The Hex page is brought to the front before its dialog appears.
        if (!ClientPanel->isVisible() || !HasHexPage()) return;
        pc->setCurrentWidget(tsHex);
        page->ShowGoToDialog();
    });
    addAction(goTo);
    return page;
}

void Twnd_pe_Main::FillHex() {
    // The cast is unchecked: tsHex must be the widget CreateHexPage returned. An empty or absent
    // file passes nullptr, which clears the page.
    static_cast<THexPage*>(tsHex)->Fill(HasHexPage() ? FReader.get() : nullptr);
}

bool Twnd_pe_Main::HasHexPage() const { return FReader && !FReader->View().empty(); }

void Twnd_pe_Main::ShowInHex(std::uint64_t offset, std::uint64_t length) {
    // The request is dropped when the Hex tab is hidden, so a caller can't bring up a page that
    // isn't offered.
    if (!HasHexPage() || !pc->isTabVisible(pc->indexOf(tsHex))) return;
    pc->setCurrentWidget(tsHex);
    THexView* view = static_cast<THexPage*>(tsHex)->View();
    view->Select(offset, length);
    view->setFocus();
}

}  // namespace vestrel::viewer
