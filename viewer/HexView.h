// A hex view of a whole file: offset, 16 bytes and their characters per row. Only the rows in
// sight are painted, each straight from the reader's view of the file: no copy of the bytes and
// no object per row, so a file of any size scrolls with the same memory. Offsets are 64-bit;
// the scroll bar (an int) is scaled when the rows outnumber its range.
//
// Keys: arrows, PgUp/PgDn, Home/End (the row; with Ctrl the file), Shift extends the
// selection, Ctrl+A selects everything, Ctrl+C copies the selection as hex. Mouse: click puts
// the cursor, Shift+click and dragging select.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>

#include "core/ByteView.h"

namespace vestrel {
class TPEReader;
}

namespace vestrel::viewer {

class THexView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBytesPerRow = 16;
    // Ctrl+C copies at most this many bytes of a larger selection.
    static constexpr std::uint64_t kMaxCopy = 16u << 20;

    explicit THexView(QWidget* parent = nullptr);

    // Shows the bytes of the reader's open file (read anew at every paint, so the view never
    // holds bytes of a file the reader has let go); nullptr shows nothing.
    void SetReader(const TPEReader* reader);
    // Shows a fixed view of bytes that outlives the widget's use of it.
    void SetBytes(ByteView bytes);
    ByteView Bytes() const;
    std::uint64_t Size() const { return Bytes().size(); }
    std::uint64_t RowCount() const;

    std::uint64_t Cursor() const { return cursor_; }
    // The selection [SelectionStart, SelectionStart + SelectionLength); length 0: none.
    std::uint64_t SelectionStart() const;
    std::uint64_t SelectionLength() const;
    // Moves the cursor (clamped to the file), extending the selection from where it was when
    // `extend`, and scrolls it into sight.
    void SetCursor(std::uint64_t offset, bool extend);
    // Selects [offset, offset + length) cut to the file, the cursor on its first byte, with
    // the first row at the top of the view (as far as the end of the file allows).
    void Select(std::uint64_t offset, std::uint64_t length);
    void SelectAll();

    std::uint64_t TopRow() const { return top_; }
    void SetTopRow(std::uint64_t row);
    int VisibleRows() const;

    // The texts of row `row`: "00000400", "4D 5A 90 00 ...  ..." (a wider gap after the eighth
    // byte) and "MZ.." (bytes 0x20 to 0x7E as they are, a dot for the others).
    QString OffsetText(std::uint64_t row) const;
    QString BytesText(std::uint64_t row) const;
    QString CharsText(std::uint64_t row) const;
    // The selection as hex, bytes separated by blanks, 16 to a line (what Ctrl+C copies).
    QString SelectionHex() const;
    void CopySelection() const;

    // The width that shows whole rows (offset, bytes, characters) with the scroll bar.
    int MinimumWidthForRows() const;

    // The byte under a point of the viewport, -1 when it is beside the bytes.
    std::int64_t OffsetAt(QPoint pos) const;

signals:
    void CursorMoved(std::uint64_t offset);
    // A right click (or the menu key) at `globalPos`, the cursor already on the byte clicked.
    void ContextMenuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    std::uint64_t MaxTopRow() const;
    void UpdateScrollBar();
    void ScrollBarMoved(int value);
    void EnsureVisible(std::uint64_t offset);
    int OffsetDigits() const;
    int HexX(int column) const;
    int CharX(int column) const;

    void Reset();
    const TPEReader* reader_ = nullptr;
    ByteView bytes_;
    std::uint64_t top_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t anchor_ = 0;
    bool selecting_ = false;  // anchor_ .. cursor_ is selected
    bool dragging_ = false;
    bool syncing_ = false;    // the scroll bar is being set from top_
    int charWidth_ = 8;
    int lineHeight_ = 16;
};

}  // namespace vestrel::viewer
