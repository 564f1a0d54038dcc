// The Hex page: the whole file in a hex view, its regions as a coloured band beside it and as a
// list, the region under the cursor in the page's status bar, and the "Go to" dialog.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <vector>

#include "reader/FileMap.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;

namespace vestrel {
class TPEReader;
}

namespace vestrel::viewer {

class THexView;
class TReportView;
class TStatusBar;

// A thin vertical strip: the whole file to scale, top to bottom, each region in its colour
// (headers, sections, overlay; directories and the certificate table as a narrower strip on
// the right), the part in sight of the hex view marked. A click jumps there.
class TRegionBand final : public QWidget {
    Q_OBJECT
public:
    explicit TRegionBand(QWidget* parent = nullptr);
    void SetRegions(const std::vector<TFileRegion>* regions, std::uint64_t fileSize);
    void SetShown(std::uint64_t start, std::uint64_t end);
    // The file offset at height y, and the innermost region there (-1 when none).
    std::uint64_t OffsetAtY(int y) const;
    int RegionAtY(int y) const;
    QSize sizeHint() const override { return {18, 100}; }

signals:
    void Jump(std::uint64_t offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int YOf(std::uint64_t offset) const;
    const std::vector<TFileRegion>* regions_ = nullptr;
    std::uint64_t size_ = 0, shownStart_ = 0, shownEnd_ = 0;
};

// A region's colour, shared by the band and the list.
QColor RegionColour(const TFileRegion& region);

// "Go to": a file offset, "rva:" RVA or "va:" virtual address, hexadecimal; the place under
// its three names and its section (or why there is none) as the user types.
class TGoToDialog final : public QDialog {
    Q_OBJECT
public:
    TGoToDialog(const TPEReader& reader, QWidget* parent = nullptr);
    void SetText(const QString& text);
    const TAddressPlace& Place() const { return place_; }
    // The rows as shown: "File offset", "RVA", "VA", "Section".
    QString Row(const QString& caption) const;
    QLineEdit* Edit() const { return edit_; }

private:
    void Update();
    const TPEReader& reader_;
    QLineEdit* edit_;
    QLabel *offset_, *rva_, *va_, *section_;
    QPushButton* go_;
    TAddressPlace place_;
};

class THexPage final : public QWidget {
    Q_OBJECT
public:
    explicit THexPage(QWidget* parent = nullptr);
    // Shows the reader's open file (nullptr: none).
    void Fill(const TPEReader* reader);
    THexView* View() const { return view_; }
    TRegionBand* Band() const { return band_; }
    TReportView* RegionList() const { return list_; }
    TStatusBar* Status() const { return status_; }
    const std::vector<TFileRegion>& Regions() const { return regions_; }
    // Resolves `text` as the dialog does and moves the cursor there; false when the place has
    // no byte in the file.
    bool GoTo(const QString& text);
    // Runs the dialog (modal) and goes where it says.
    void ShowGoToDialog();
    // Called with the cursor's offset by the context menu's "Disassemble here".
    std::function<void(std::uint64_t)> OnDisassemble;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CursorMoved(std::uint64_t offset);
    void ShowContextMenu(QPoint globalPos);

    const TPEReader* reader_ = nullptr;
    THexView* view_;
    TRegionBand* band_;
    TReportView* list_;
    TStatusBar* status_;
    std::vector<TFileRegion> regions_;
    QSplitter* split_ = nullptr;
    bool sized_ = false;
};

}  // namespace vestrel::viewer
