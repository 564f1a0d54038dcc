/*
 * Keeps three positions, top_ (a row), cursor_ and anchor_ (byte offsets), and derives painting,
 * hit testing and copying from them. Keys and the mouse go through SetCursor, which updates the
 * selection, scrolls as little as needed and emits CursorMoved. Scrolling goes through SetTopRow,
 * which clamps top_ and then sets the bar; a move of the bar itself comes back through
 * ScrollBarMoved. HexX and CharX give the column positions to both paintEvent and OffsetAt, so a
 * change to the layout has to be made there and in BytesText together.
 */
#include "HexView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "Main.h"
#include "Orvane_PE.h"

namespace vestrel::viewer {

namespace {

// The scroll bar's largest value; past it, a step of the bar is more than one row.
constexpr std::uint64_t kScrollRange = 1u << 30;
// The blank margin, in pixels, left of the offsets and right of the characters.
constexpr int kMargin = 4;
const char kHexDigits[] = "0123456789ABCDEF";

QChar ShownChar(std::uint8_t b) {
    return b >= 0x20 && b <= 0x7E ? QChar(static_cast<char16_t>(b)) : QChar(u'.');
}

// a * b / c without overflow for values up to 2^64 (c > 0).
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // The product is formed in 128 bits. The quotient fits 64 bits here because both callers pass
    // a first factor no larger than the divisor.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

}  // namespace

THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("HexView"));
    setFont(FixedFont());
    viewport()->setFont(FixedFont());
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each column position is a multiple of the width of "0", so the font has to be monospaced.
    // Both metrics are kept at 1 or more because they are used as divisors.
    const QFontMetrics fm(FixedFont());
    charWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    lineHeight_ = std::max(1, fm.height());
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &THexView::ScrollBarMoved);
}

// The reader is borrowed: it has to stay alive until another SetReader or SetBytes replaces it,
// since Bytes() asks it again on each call.
void THexView::SetReader(const TPEReader* reader) {
    reader_ = reader;
    bytes_ = {};
    Reset();
}

// Clears reader_, because Bytes() prefers a reader over the fixed view.
void THexView::SetBytes(ByteView bytes) {
    reader_ = nullptr;
    bytes_ = bytes;
    Reset();
}

// Runs after the source has been swapped, as the scroll range is computed from the new size. The
// signal goes out for an empty source too, with offset 0.
void THexView::Reset() {
    top_ = cursor_ = anchor_ = 0;
    selecting_ = dragging_ = false;
    UpdateScrollBar();
    viewport()->update();
    emit CursorMoved(cursor_);
}

ByteView THexView::Bytes() const { return reader_ ? reader_->View() : bytes_; }

std::uint64_t THexView::RowCount() const {
    // Rounds up, so a partly filled last row counts: 17 bytes give (17 + 15) / 16 = 2 rows, and no
    // bytes give 0.
    return (Size() + kBytesPerRow - 1) / kBytesPerRow;
}

// Counts whole rows only, and at least one, so that paging moves even in a very low viewport.
int THexView::VisibleRows() const { return std::max(1, viewport()->height() / lineHeight_); }

std::uint64_t THexView::MaxTopRow() const {
    const std::uint64_t rows = RowCount(), shown = static_cast<std::uint64_t>(VisibleRows());
    return rows > shown ? rows - shown : 0;
}

// Has to run whenever the size of the data or of the viewport changes, and after top_ is set. It
// also pulls top_ back when the last page has moved up.
void THexView::UpdateScrollBar() {
    const std::uint64_t maxTop = MaxTopRow();
    top_ = std::min(top_, maxTop);
    const std::uint64_t range = std::min(maxTop, kScrollRange);
    // Setting the range or value emits valueChanged. Without this flag ScrollBarMoved would write
    // the rounded bar value back into top_: with 2^32 rows to scroll, a bar step is 4 rows, so row
    // 5 becomes step 1 and would return as row 4.
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(range));
    bar->setPageStep(static_cast<int>(std::min<std::uint64_t>(range ? range : 1,
                                                              static_cast<std::uint64_t>(VisibleRows()))));
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(maxTop <= kScrollRange ? top_ : MulDiv(top_, range, maxTop)));
    syncing_ = false;

    // CharX of the column after the last one is the right edge of the characters.
    const int width = CharX(kBytesPerRow) + kMargin;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
}

void THexView::ScrollBarMoved(int value) {
    if (syncing_) return;
    const std::uint64_t maxTop = MaxTopRow();
    const auto v = static_cast<std::uint64_t>(std::max(value, 0));
    // The inverse of the scaling in UpdateScrollBar. The bar's largest value gives exactly maxTop,
    // so the end of the file can be reached by dragging.
    top_ = maxTop <= kScrollRange ? v : MulDiv(v, maxTop, kScrollRange);
    viewport()->update();
}

void THexView::SetTopRow(std::uint64_t row) {
    top_ = std::min(row, MaxTopRow());
    UpdateScrollBar();
    viewport()->update();
}

// Horizontal scrolling needs a full repaint as well, since paintEvent shifts the drawing by the
// bar's value.
void THexView::scrollContentsBy(int, int) { viewport()->update(); }

void THexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

std::uint64_t THexView::SelectionStart() const {
    return selecting_ ? std::min(anchor_, cursor_) : cursor_;
}

std::uint64_t THexView::SelectionLength() const {
    if (!selecting_ || Size() == 0) return 0;
    // Both ends are included, so an anchor equal to the cursor selects one byte while selecting_
    // is set.
    return std::max(anchor_, cursor_) - std::min(anchor_, cursor_) + 1;
}

// Scrolls only as far as needed. With 20 rows shown from row 0, row 25 gives top row 25 - 20 + 1 =
// 6, which puts it last in sight.
void THexView::EnsureVisible(std::uint64_t offset) {
    const std::uint64_t row = offset / kBytesPerRow;
    const auto shown = static_cast<std::uint64_t>(VisibleRows());
    if (row < top_)
        SetTopRow(row);
    else if (row >= top_ + shown)
        SetTopRow(row - shown + 1);
}

void THexView::SetCursor(std::uint64_t offset, bool extend) {
    const std::uint64_t size = Size();
    offset = size ? std::min(offset, size - 1) : 0;
    // The first extending move fixes the anchor at the old cursor, so this comes before cursor_ is
    // overwritten. From 0x10 extended to 0x13 the selection is 4 bytes; further extending moves
    // keep the anchor.
    if (extend && !selecting_) {
        anchor_ = cursor_;
        selecting_ = true;
    } else if (!extend) {
        selecting_ = false;
    }
    cursor_ = offset;
    if (!extend) anchor_ = offset;
    EnsureVisible(offset);
    viewport()->update();
    emit CursorMoved(cursor_);
}

void THexView::Select(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t size = Size();
    if (size == 0) return;
    // The range cut to the file: one past its end selects nothing, the cursor on the last byte.
    length = offset < size ? std::min(length, size - offset) : 0;
    // Clamped only after the length is cut. The other way round, an offset past the end would
    // select the last byte.
    offset = std::min(offset, size - 1);
    // The anchor is the last selected byte and the cursor the first, so a later Shift+arrow moves
    // the start of the selection.
    anchor_ = offset + (length ? length - 1 : 0);
    cursor_ = offset;
    selecting_ = length > 0;
    SetTopRow(offset / kBytesPerRow);
    viewport()->update();
    emit CursorMoved(cursor_);
}

void THexView::SelectAll() {
    if (Size() == 0) return;
    anchor_ = 0;
    // The cursor goes to the last byte, so the view scrolls to the end of the file.
    cursor_ = Size() - 1;
    selecting_ = true;
    EnsureVisible(cursor_);
    viewport()->update();
    emit CursorMoved(cursor_);
}

int THexView::OffsetDigits() const {
    // Enough for the last offset, at least eight.
    int digits = 8;
    // Adds a digit for each four bits above the low 32: a last offset of 0x123456789 leaves 1
    // after the shift and gives nine digits.
    for (std::uint64_t s = Size() ? (Size() - 1) >> 32 : 0; s; s >>= 4) ++digits;
    return digits;
}

// Byte column `column` of the hex part (a wider gap after the eighth), and of the characters.
int THexView::HexX(int column) const {
    // With eight digits and characters 8 pixels wide, column 0 is at 4 + 10 * 8 = 84 and column 8
    // at 4 + (10 + 24 + 1) * 8 = 284.
    return kMargin + (OffsetDigits() + 2 + column * 3 + (column >= 8 ? 1 : 0)) * charWidth_;
}

int THexView::MinimumWidthForRows() const {
    return CharX(kBytesPerRow) + kMargin + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

// Starts one character past the end of the hex part. Column kBytesPerRow is valid here and gives
// the right edge.
int THexView::CharX(int column) const { return HexX(kBytesPerRow) + (1 + column) * charWidth_; }

QString THexView::OffsetText(std::uint64_t row) const {
    return QStringLiteral("%1").arg(row * kBytesPerRow, OffsetDigits(), 16, QLatin1Char('0')).toUpper();
}

QString THexView::BytesText(std::uint64_t row) const {
    const ByteView v = Bytes();
    QString out;
    out.reserve(kBytesPerRow * 3 + 1);
    const std::uint64_t start = row * kBytesPerRow;
    for (int i = 0; i < kBytesPerRow && v.contains(start + static_cast<std::uint64_t>(i), 1); ++i) {
        // The blanks have to match the gaps in HexX: the row is drawn as one string, while the
        // selection and the cursor are placed by column.
        if (i > 0) out += i == 8 ? QStringLiteral("  ") : QStringLiteral(" ");
        const std::uint8_t b = v.z8(start + static_cast<std::uint64_t>(i));
        out += QLatin1Char(kHexDigits[b >> 4]);
        out += QLatin1Char(kHexDigits[b & 15]);
    }
    return out;
}

QString THexView::CharsText(std::uint64_t row) const {
    const ByteView v = Bytes();
    QString out;
    const std::uint64_t start = row * kBytesPerRow;
    for (int i = 0; i < kBytesPerRow && v.contains(start + static_cast<std::uint64_t>(i), 1); ++i)
        out += ShownChar(v.z8(start + static_cast<std::uint64_t>(i)));
    return out;
}

QString THexView::SelectionHex() const {
    const ByteView v = Bytes();
    const std::uint64_t start = SelectionStart();
    // Limits the text's memory; the bytes beyond kMaxCopy are left out of the copy, though they
    // stay selected.
    const std::uint64_t n = std::min(SelectionLength(), kMaxCopy);
    QString out;
    out.reserve(static_cast<qsizetype>(n * 3));
    for (std::uint64_t i = 0; i < n; ++i) {
        // Lines break every 16 bytes from the start of the selection, not at the rows of the view.
        if (i > 0) out += i % kBytesPerRow == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
        const std::uint8_t b = v.z8(start + i);
        out += QLatin1Char(kHexDigits[b >> 4]);
        out += QLatin1Char(kHexDigits[b & 15]);
    }
    return out;
}

void THexView::CopySelection() const {
    // With nothing selected the clipboard keeps what it had.
    if (SelectionLength() == 0) return;
    QApplication::clipboard()->setText(SelectionHex());
}

std::int64_t THexView::OffsetAt(QPoint pos) const {
    if (Size() == 0) return -1;
    const int x = pos.x() + horizontalScrollBar()->value();
    const std::uint64_t row = top_ + static_cast<std::uint64_t>(std::max(pos.y(), 0) / lineHeight_);
    int column = -1;
    // Each byte's area starts half a character before its digits and runs to the next byte's area.
    // The search goes from the right, so the first match is the nearest column starting at or
    // before x. At 8 pixels a character, x = 300 lies past 280 (column 8) but before 304 (column
    // 9), so it gives 8.
    if (x >= HexX(0) - charWidth_ / 2 && x < HexX(kBytesPerRow)) {
        for (int c = kBytesPerRow - 1; c >= 0; --c)
            if (x >= HexX(c) - charWidth_ / 2) {
                column = c;
                break;
            }
    } else if (x >= CharX(0) && x < CharX(kBytesPerRow)) {
        column = (x - CharX(0)) / charWidth_;
    }
    if (column < 0) return -1;
    const std::uint64_t offset = row * kBytesPerRow + static_cast<std::uint64_t>(column);
    // A point below the last row, or past the last byte of a short row, gives the last byte.
    return static_cast<std::int64_t>(std::min(offset, Size() - 1));
}

void THexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.base());
    // The background is filled before this shift, in viewport coordinates; from here on x is a
    // content position, as HexX and CharX give it.
    p.translate(-horizontalScrollBar()->value(), 0);
    const ByteView v = Bytes();
    if (v.empty()) return;
    const QFontMetrics fm(viewport()->font());
    const int ascent = fm.ascent();
    const std::uint64_t selStart = SelectionStart(), selLen = SelectionLength();
    QColor selection = pal.color(QPalette::Highlight);
    selection.setAlpha(80);
    const QColor offsetColour = pal.color(QPalette::PlaceholderText);
    const std::uint64_t rows = RowCount();
    // One row more than fits whole, for the row cut off at the bottom edge.
    const int shown = VisibleRows() + 1;

    // Separators between the three parts.
    p.setPen(pal.color(QPalette::Mid));
    const int sep1 = HexX(0) - charWidth_, sep2 = CharX(0) - charWidth_ / 2;
    p.drawLine(sep1, 0, sep1, viewport()->height());
    p.drawLine(sep2, 0, sep2, viewport()->height());

    for (int i = 0; i < shown && top_ + static_cast<std::uint64_t>(i) < rows; ++i) {
        const std::uint64_t row = top_ + static_cast<std::uint64_t>(i);
        const int y = i * lineHeight_;
        const std::uint64_t start = row * kBytesPerRow;
        // The selected bytes of this row, and the cursor.
        for (int c = 0; c < kBytesPerRow; ++c) {
            const std::uint64_t off = start + static_cast<std::uint64_t>(c);
            if (off >= v.size()) break;
            // Compares the distance from the start, which avoids computing an end offset that
            // might overflow.
            const bool selected = selLen && off >= selStart && off - selStart < selLen;
            if (selected) {
                // A byte's fill includes the blank after it, which joins neighbours. Columns 7 and
                // 15 stop at their digits, leaving the middle gap and the right edge free. The
                // text is drawn later, over the fill.
                p.fillRect(QRect(HexX(c), y, charWidth_ * (c == 7 || c == 15 ? 2 : 3), lineHeight_),
                           selection);
                p.fillRect(QRect(CharX(c), y, charWidth_, lineHeight_), selection);
            }
            if (off == cursor_) {
                p.setPen(pal.color(QPalette::Highlight));
                p.drawRect(QRect(HexX(c), y, charWidth_ * 2 - 1, lineHeight_ - 1));
                p.drawRect(QRect(CharX(c), y, charWidth_ - 1, lineHeight_ - 1));
            }
        }
        p.setPen(offsetColour);
        p.drawText(kMargin, y + ascent, OffsetText(row));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(HexX(0), y + ascent, BytesText(row));
        p.drawText(CharX(0), y + ascent, CharsText(row));
    }
}

void THexView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const std::uint64_t size = Size();
    // Without bytes there is nowhere to move, and size - 1 below would wrap.
    if (size == 0) return QAbstractScrollArea::keyPressEvent(event);
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const std::uint64_t page = static_cast<std::uint64_t>(VisibleRows()) * kBytesPerRow;
    const std::uint64_t c = cursor_;
    const auto back = [c](std::uint64_t n) { return c > n ? c - n : 0; };
    std::uint64_t to;
    // Right, PageDown and End may give an offset past the file, which SetCursor clamps. Down stays
    // put instead when no byte lies below: in a file of 0x25 bytes, 0x18 + 0x10 = 0x28 is outside.
    // PageUp near the top goes to the same column of the first row.
    switch (event->key()) {
        case Qt::Key_Left: to = back(1); break;
        case Qt::Key_Right: to = c + 1; break;
        case Qt::Key_Up: to = c >= kBytesPerRow ? c - kBytesPerRow : c; break;
        case Qt::Key_Down: to = c + kBytesPerRow < size ? c + kBytesPerRow : c; break;
        case Qt::Key_PageUp: to = c >= page ? c - page : c % kBytesPerRow; break;
        case Qt::Key_PageDown: to = c + page; break;
        case Qt::Key_Home: to = ctrl ? 0 : c - c % kBytesPerRow; break;
        case Qt::Key_End: to = ctrl ? size - 1 : c - c % kBytesPerRow + kBytesPerRow - 1; break;
        default: return QAbstractScrollArea::keyPressEvent(event);
    }
    // A page moves the view with the cursor, so that the cursor keeps its row on the screen.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // The view moves before SetCursor, so that EnsureVisible normally finds the row already in
        // sight and does not scroll again.
        const std::uint64_t rowsMoved = VisibleRows();
        SetTopRow(event->key() == Qt::Key_PageUp ? (top_ > rowsMoved ? top_ - rowsMoved : 0)
                                                 : top_ + rowsMoved);
    }
    SetCursor(to, extend);
}

void THexView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const std::int64_t off = OffsetAt(event->position().toPoint());
    // A click beside the bytes changes neither cursor nor selection and starts no drag.
    if (off < 0) return;
    SetCursor(static_cast<std::uint64_t>(off), event->modifiers() & Qt::ShiftModifier);
    dragging_ = true;
}

void THexView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    QPoint pos = event->position().toPoint();
    // Dragging past the top or bottom scrolls a row at a time.
    if (pos.y() < 0 && top_ > 0) SetTopRow(top_ - 1);
    if (pos.y() >= viewport()->height()) SetTopRow(top_ + 1);
    // Held inside the viewport, so the byte looked up is in the row at the edge just scrolled in.
    pos.setY(std::clamp(pos.y(), 0, viewport()->height() - 1));
    const std::int64_t off = OffsetAt(pos);
    // Staying on the same byte is ignored; otherwise a slight movement during a click would turn
    // it into a one-byte selection.
    if (off >= 0 && static_cast<std::uint64_t>(off) != cursor_) SetCursor(static_cast<std::uint64_t>(off), true);
}

void THexView::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void THexView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 40;  // three rows a notch
    if (steps > 0)
        SetTopRow(top_ > static_cast<std::uint64_t>(steps) ? top_ - static_cast<std::uint64_t>(steps) : 0);
    else if (steps < 0)
        SetTopRow(top_ + static_cast<std::uint64_t>(-steps));
    // The base class is not called: it would scroll through the bar, whose step can be more than
    // one row.
    event->accept();
}

void THexView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click inside the selection keeps it, so the menu can act on it; on another byte it
    // moves the cursor and drops the selection. The menu key leaves both alone.
    if (event->reason() == QContextMenuEvent::Mouse) {
        const std::int64_t off = OffsetAt(event->pos());
        const bool inSelection = SelectionLength() && off >= 0 &&
                                 static_cast<std::uint64_t>(off) >= SelectionStart() &&
                                 static_cast<std::uint64_t>(off) - SelectionStart() < SelectionLength();
        if (off >= 0 && !inSelection) SetCursor(static_cast<std::uint64_t>(off), false);
    }
    emit ContextMenuRequested(event->globalPos());
}

}  // namespace vestrel::viewer
