// The Layout page: a picture of the file to scale (headers, sections, overlay, certificate
// table), each part coloured by its entropy, above an entropy curve over the whole file. The
// curve is computed by a worker thread over a mapping of its own, with progress and cancel.
#pragma once

#include <QWidget>
#include <atomic>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "reader/FileMap.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vestrel {
class TPEReader;
}

namespace vestrel::viewer {

// Low entropy blue, high red; grey when not computed.
QColor EntropyColour(double entropy);

class TLayoutPicture final : public QWidget {
    Q_OBJECT
public:
    explicit TLayoutPicture(QWidget* parent = nullptr);
    // The parts of the bar with their entropies, and the file's size.
    void SetFile(std::vector<TFileRegion> parts, std::vector<double> entropies, std::uint64_t size);
    // The curve's points (empty while it is computed), and what to say meanwhile.
    void SetCurve(std::vector<double> curve, const QString& note);
    const std::vector<double>& Curve() const { return curve_; }
    const std::vector<TFileRegion>& Parts() const { return parts_; }

    void Paint(QPainter& p, QSize size) const;
    // The picture at the widget's size (a default size while it has none worth drawing).
    QSize PictureSize() const;
    QImage Picture() const;
    bool SavePicture(const QString& path) const;
    // The file offset under x.
    std::uint64_t OffsetAtX(int x, int width) const;
    QSize sizeHint() const override { return {900, 360}; }

signals:
    void Clicked(std::uint64_t offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<TFileRegion> parts_;
    std::vector<double> entropies_;
    std::vector<double> curve_;
    QString note_;
    std::uint64_t size_ = 0;
};

class TLayoutPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t kCurvePoints = 2048;
    static constexpr std::uint64_t kMinWindow = 256;

    explicit TLayoutPage(QWidget* parent = nullptr);
    ~TLayoutPage() override;
    // Shows the reader's open file and starts its curve (nullptr: none).
    void Fill(const TPEReader* reader);
    // Stops the worker (if any) and waits for it; what it found is dropped. (The page's Cancel
    // button, which also offers "Compute curve" to start again.)
    void Cancel();
    bool Computing() const { return computing_; }
    TLayoutPicture* Picture() const { return picture_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* RestartButton() const { return restart_; }
    // "Save picture...": asks for a file name and writes the PNG.
    void SavePictureAs();
    std::function<void(std::uint64_t)> OnJump;

private:
    void StartCurve(const std::string& path);
    void StopWorker();
    void CurveDone(int generation, std::vector<double> curve, bool cancelled, const QString& error);

    TLayoutPicture* picture_;
    QProgressBar* progress_;
    QPushButton *cancel_, *restart_, *save_;
    std::string path_;
    QLabel* note_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    int generation_ = 0;
    std::uint64_t fileSize_ = 0;
    bool computing_ = false;
};

}  // namespace vestrel::viewer
