// The Layout page: a picture of the file's regions coloured by entropy.
#include "LayoutPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "Main.h"
#include "Orvane_PE.h"
#include "display/DisplayTable.h"

namespace vestrel::viewer {

namespace {

// The picture's geometry: margins, the bar, the curve below it and the colour scale.
constexpr int kLeft = 34, kRight = 12, kTop = 26, kBarHeight = 56, kCurveTop = kTop + kBarHeight + 30,
              kBottom = 40;

// Only the digits are put in upper case, so the prefix stays "0x".
QString HexText(std::uint64_t v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper(); }

}  // namespace

QColor EntropyColour(double entropy) {
    // Tested first, because clamping does not remove a NaN. Grey marks a part that has no entropy
    // value.
    if (std::isnan(entropy)) return QColor(0xB0, 0xB0, 0xB0);
    const double t = std::clamp(entropy / 8.0, 0.0, 1.0);
    // The hue runs backwards from blue to red: entropy 0 gives 240 degrees, 4 gives 120 (green)
    // and 8 gives 0.
    return QColor::fromHsvF(static_cast<float>((1.0 - t) * 240.0 / 360.0), 0.65f, 0.95f);
}

// ---- the picture -----------------------------------------------------------------------------

TLayoutPicture::TLayoutPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LayoutPicture"));
    setMinimumSize(400, 240);
    setCursor(Qt::PointingHandCursor);
    // Move events then arrive without a button pressed, which the tooltip in mouseMoveEvent
    // depends on.
    setMouseTracking(true);
}

// The two vectors run in parallel: entropies[i] belongs to parts[i], and the tooltip looks it up
// by the part's index. The old curve is dropped, as it belongs to the previous file.
void TLayoutPicture::SetFile(std::vector<TFileRegion> parts, std::vector<double> entropies,
                             std::uint64_t size) {
    parts_ = std::move(parts);
    entropies_ = std::move(entropies);
    size_ = size;
    curve_.clear();
    update();
}

// With an empty curve the note is drawn in the middle of the curve's area instead.
void TLayoutPicture::SetCurve(std::vector<double> curve, const QString& note) {
    curve_ = std::move(curve);
    note_ = note;
    update();
}

std::uint64_t TLayoutPicture::OffsetAtX(int x, int width) const {
    const int w = width - kLeft - kRight;
    if (size_ == 0 || w <= 0) return 0;
    // The inverse of xOf in Paint, with the margins clamped to the ends of the file. At a width of
    // 1046, w is 1000, so x = 534 is half of the file: offset 1000 of 2000.
    const double share = std::clamp(static_cast<double>(x - kLeft) / w, 0.0, 1.0);
    // A share of 1.0 would give size_, one past the last byte.
    return std::min(static_cast<std::uint64_t>(share * static_cast<double>(size_)), size_ - 1);
}

// Lays everything out from the size passed in and not from the widget's, so the same code serves
// the screen and the saved image.
void TLayoutPicture::Paint(QPainter& p, QSize size) const {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int w = size.width() - kLeft - kRight;
    if (w <= 0 || size_ == 0) return;
    const auto xOf = [&](std::uint64_t off) {
        // Computed in floating point, since offset times width could overflow for a huge file.
        return kLeft + static_cast<int>(static_cast<double>(off) / static_cast<double>(size_) * w);
    };
    p.drawText(kLeft, kTop - 8,
               QStringLiteral("%1 bytes; each part coloured by its entropy (bits per byte)")
                   .arg(QLocale::c().toString(static_cast<qulonglong>(size_))));

    // The bar: parts in their order (the certificate table drawn over the overlay it lies in).
    const QRect bar(kLeft, kTop, w, kBarHeight);
    p.fillRect(bar, QColor(0xEE, 0xEE, 0xEE));
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const TFileRegion& g = parts_[i];
        // At least one pixel wide, so that a tiny part of a large file still shows.
        const int x0 = xOf(g.Offset), x1 = std::max(xOf(g.End()), x0 + 1);
        // The certificate table starts a third of the way down, at 26 + 18 = 44, which leaves the
        // top of the overlay and its name visible above it.
        const bool inner = g.Kind == TRegionKind::rkCertificates;
        const QRect r(x0, inner ? kTop + kBarHeight / 3 : kTop, x1 - x0,
                      inner ? kBarHeight * 2 / 3 : kBarHeight);
        p.fillRect(r, EntropyColour(i < entropies_.size() ? entropies_[i] : NAN));
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QString name =
            fm.elidedText(QString::fromStdString(g.Name), Qt::ElideRight, r.width() - 4);
        // A name shortened to fewer than three characters tells nothing and is left out. The
        // entropy goes below the name only when two lines and the width of "8.000" fit.
        if (name.size() >= 3 && name != QStringLiteral("\u2026")) {
            p.setPen(Qt::black);
            p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop, name);
            if (i < entropies_.size() && fm.height() * 2 + 4 <= r.height() &&
                fm.horizontalAdvance(QStringLiteral("8.000")) + 4 <= r.width())
                p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignBottom,
                           QString::fromStdString(EntropyText(entropies_[i])));
        }
    }
    p.setPen(Qt::black);
    p.drawText(kLeft, kTop + kBarHeight + fm.ascent() + 2, QStringLiteral("0x0"));
    const QString end = HexText(size_);
    p.drawText(kLeft + w - fm.horizontalAdvance(end), kTop + kBarHeight + fm.ascent() + 2, end);

    // The curve: entropy 0 to 8 over the file.
    const int curveBottom = size.height() - kBottom;
    // What remains between the bar and the bottom margin: at a height of 240 it is 240 - 40 - 112
    // = 88 pixels. With 10 or fewer the curve is left out.
    const int ch = curveBottom - kCurveTop;
    if (ch > 10) {
        const QRect area(kLeft, kCurveTop, w, ch);
        p.fillRect(area, QColor(0xFA, 0xFA, 0xFA));
        for (int level = 0; level <= 8; level += 2) {
            const int y = curveBottom - level * ch / 8;
            p.setPen(QColor(0xD8, 0xD8, 0xD8));
            p.drawLine(kLeft, y, kLeft + w, y);
            p.setPen(Qt::black);
            p.drawText(QRect(0, y - fm.height() / 2, kLeft - 4, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(level));
        }
        p.drawRect(area.adjusted(0, 0, -1, -1));
        if (curve_.empty()) {
            p.drawText(area, Qt::AlignCenter, note_);
        } else {
            // Smoothing is on for the curve alone and switched off after it, so the colour scale
            // keeps sharp edges.
            p.setRenderHint(QPainter::Antialiasing, true);
            QPainterPath path;
            const double step = static_cast<double>(w) / static_cast<double>(curve_.size());
            for (std::size_t i = 0; i < curve_.size(); ++i) {
                // Each value sits in the middle of its window: four values over 1000 pixels have a
                // step of 250, and the first is at 34 + 125 = 159.
                const double x = kLeft + (static_cast<double>(i) + 0.5) * step;
                const double y = curveBottom - std::clamp(curve_[i], 0.0, 8.0) * ch / 8.0;
                if (i == 0)
                    path.moveTo(x, y);
                else
                    path.lineTo(x, y);
            }
            p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1.2));
            p.drawPath(path);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setPen(Qt::black);
        p.drawText(kLeft + 4, kCurveTop + fm.ascent() + 2, QStringLiteral("Entropy over the file"));
    }

    // The colour scale.
    const int sy = size.height() - kBottom + 14, sw = std::min(w, 240);
    // Drawn with the function that colours the parts, so the scale keeps matching them if the
    // colours change.
    for (int x = 0; x < sw; ++x) p.fillRect(kLeft + x, sy, 1, 10, EntropyColour(8.0 * x / sw));
    p.setPen(Qt::black);
    p.drawRect(kLeft, sy, sw, 10);
    p.drawText(kLeft + sw + 6, sy + fm.ascent(), QStringLiteral("entropy 0 (blue) to 8 (red)"));
}

QSize TLayoutPicture::PictureSize() const {
    // A widget not laid out yet can be smaller than its minimum, so the picture then gets a fixed
    // size.
    return width() >= 400 && height() >= 240 ? size() : QSize(1000, 360);
}

QImage TLayoutPicture::Picture() const {
    // A new QImage holds undefined pixels; Paint fills the whole area white before it draws.
    QImage image(PictureSize(), QImage::Format_RGB32);
    QPainter p(&image);
    Paint(p, image.size());
    return image;
}

bool TLayoutPicture::SavePicture(const QString& path) const { return Picture().save(path, "PNG"); }

void TLayoutPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, size());
}

void TLayoutPicture::mousePressEvent(QMouseEvent* event) {
    // Uses the same width that paintEvent passes to Paint, so the offset matches the part drawn
    // under the pointer.
    if (event->button() == Qt::LeftButton && size_ > 0)
        emit Clicked(OffsetAtX(event->position().toPoint().x(), width()));
}

void TLayoutPicture::mouseMoveEvent(QMouseEvent* event) {
    if (size_ == 0) return;
    const std::uint64_t off = OffsetAtX(event->position().toPoint().x(), width());
    const int i = RegionAt(parts_, off);
    setToolTip(HexText(off) +
               (i < 0 ? QString()
                      : QStringLiteral(" %1, entropy %2")
                            .arg(QString::fromStdString(parts_[static_cast<std::size_t>(i)].Name),
                                 QString::fromStdString(EntropyText(entropies_[static_cast<std::size_t>(i)])))));
}

// ---- the page --------------------------------------------------------------------------------

TLayoutPage::TLayoutPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    picture_ = new TLayoutPicture(this);
    layout->addWidget(picture_, 1);
    auto* row = new QHBoxLayout;
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("LayoutNote"));
    progress_ = new QProgressBar(this);
    // Thousandths of the file; the worker reports share * 1000.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(200);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    restart_ = new QPushButton(QStringLiteral("Compute curve"), this);
    save_ = new QPushButton(QStringLiteral("Save picture..."), this);
    save_->setObjectName(QStringLiteral("SavePicture"));
    row->addWidget(note_, 1);
    row->addWidget(progress_);
    row->addWidget(cancel_);
    row->addWidget(restart_);
    row->addWidget(save_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Read before Cancel, which clears computing_. Cancel also makes CurveDone drop the
        // worker's result, so the note and the restart button are set here, the button after
        // Cancel has hidden it.
        const bool was = computing_;
        Cancel();
        if (!was) return;
        const QString note = QStringLiteral("Entropy curve cancelled");
        note_->setText(note);
        picture_->SetCurve({}, note);
        restart_->show();
    });
    connect(restart_, &QPushButton::clicked, this, [this] {
        // StartCurve assigns a new thread to worker_, which would end the program if the old one
        // were still joinable.
        if (!path_.empty() && !computing_) StartCurve(path_);
    });
    connect(save_, &QPushButton::clicked, this, &TLayoutPage::SavePictureAs);
    connect(picture_, &TLayoutPicture::Clicked, this, [this](std::uint64_t off) {
        if (OnJump) OnJump(off);
    });
    progress_->hide();
    cancel_->hide();
    restart_->hide();
}

// The worker uses this object, and destroying a joinable std::thread ends the program, so it is
// joined first.
TLayoutPage::~TLayoutPage() { StopWorker(); }

// Blocks until the worker has seen stop_, which it reads at each progress call. There is no
// deadlock, because the worker posts its messages queued and does not wait for this thread.
void TLayoutPage::StopWorker() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    computing_ = false;
}

void TLayoutPage::Cancel() {
    // The worker is joined before the generation changes, so it can post nothing more, and what is
    // already queued carries an older number.
    StopWorker();
    ++generation_;  // whatever the worker posted is dropped
    progress_->hide();
    cancel_->hide();
    restart_->hide();
}

void TLayoutPage::Fill(const TPEReader* reader) {
    // Ends the previous file's worker first, as StartCurve needs worker_ free. It also hides the
    // buttons and the progress bar left from that file.
    Cancel();
    path_.clear();
    if (!reader) {
        picture_->SetFile({}, {}, 0);
        note_->clear();
        return;
    }
    std::vector<TFileRegion> parts;
    std::vector<double> entropies;
    for (TFileRegion& g : FileRegions(*reader)) {
        // Directories are skipped before either vector grows, which keeps the indexes of the two
        // in step.
        if (g.Kind == TRegionKind::rkDirectory) continue;
        // Computed before the region is moved into parts.
        entropies.push_back(reader->FileRangeEntropy(g.Offset, g.Size));
        parts.push_back(std::move(g));
    }
    fileSize_ = reader->View().size();
    picture_->SetFile(std::move(parts), std::move(entropies), fileSize_);
    // The worker reads the file by its name, so data without one gets the parts but no curve.
    if (reader->FileName().empty()) {
        picture_->SetCurve({}, QStringLiteral("No entropy curve for data not read from a file"));
        return;
    }
    path_ = reader->FileName();
    StartCurve(path_);
}

// Called on the window's thread with no worker running and fileSize_ already set. stop_ is cleared
// before the thread starts; cleared later, it could erase a cancel.
void TLayoutPage::StartCurve(const std::string& path) {
    stop_ = false;
    computing_ = true;
    const int generation = ++generation_;
    picture_->SetCurve({}, QStringLiteral("Computing the entropy curve..."));
    note_->setText(QStringLiteral("Computing the entropy curve..."));
    progress_->setValue(0);
    progress_->show();
    cancel_->show();
    restart_->hide();
    // Windows of at least 256 bytes, so that a window can reach 8 bits per byte.
    const std::size_t windows = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(fileSize_ / kMinWindow, 1, kCurvePoints));
    // The worker has its own copies of path, generation and windows. It does not touch the
    // widgets: the lambdas it posts run on the window's thread, and generation_ is compared there
    // too.
    worker_ = std::thread([this, path, generation, windows] {
        std::vector<double> curve;
        QString error;
        int shown = 0;
        try {
            curve = FileEntropyCurve(path, windows, [&](double share) {
                const int now = static_cast<int>(share * 1000);
                // Posts only after a gain of at least 10 thousandths, so that a long file does not
                // flood the event queue: after 120 the next value posted is 130 or more.
                if (now >= shown + 10) {
                    shown = now;
                    QMetaObject::invokeMethod(this, [this, generation, now] {
                        if (generation == generation_) progress_->setValue(now);
                    }, Qt::QueuedConnection);
                }
                // False once a stop is requested; this is how a cancel reaches the computation.
                return !stop_.load();
            });
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the program, so its text is
            // carried to the page instead.
            error = QString::fromLocal8Bit(e.what());
        }
        const bool cancelled = stop_.load();
        // The worker's last act, so the join in CurveDone has next to nothing to wait for.
        QMetaObject::invokeMethod(this, [this, generation, curve = std::move(curve), cancelled, error]() mutable {
            CurveDone(generation, std::move(curve), cancelled, error);
        }, Qt::QueuedConnection);
    });
}

void TLayoutPage::CurveDone(int generation, std::vector<double> curve, bool cancelled,
                            const QString& error) {
    // Has to come before the join: by the time an old result arrives, worker_ may be the thread of
    // the next file, and joining that would block the window.
    if (generation != generation_) return;  // a file no longer shown
    if (worker_.joinable()) worker_.join();
    computing_ = false;
    progress_->hide();
    cancel_->hide();
    QString note;
    // An error takes precedence over a cancel. The window size is rounded up: 1000 bytes in 3
    // windows give (1000 + 2) / 3 = 334.
    if (!error.isEmpty())
        note = QStringLiteral("No entropy curve: %1").arg(error);
    else if (cancelled)
        note = QStringLiteral("Entropy curve cancelled");
    else
        note = QStringLiteral("Entropy curve: %1 windows of %2 bytes")
                   .arg(curve.size())
                   .arg(curve.empty() ? 0 : (fileSize_ + curve.size() - 1) / curve.size());
    note_->setText(note);
    // Moved away only now, since the note above needs the curve's size.
    picture_->SetCurve(std::move(curve), note);
}

void TLayoutPage::SavePictureAs() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save picture"), QString(),
                                                      QStringLiteral("PNG pictures (*.png)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // Empty when the dialog was dismissed.
    if (path.isEmpty()) return;
    if (!picture_->SavePicture(path))
        note_->setText(QStringLiteral("Could not write %1").arg(path));
}

// ---- the window's side -----------------------------------------------------------------------

QWidget* Twnd_pe_Main::CreateLayoutPage() {
    auto* page = new TLayoutPage;
    // Length 0, because a click names a place and not a range.
    page->OnJump = [this](std::uint64_t offset) { ShowInHex(offset, 0); };
    return page;
}

void Twnd_pe_Main::FillLayout() {
    // The cast relies on tsLayout being the widget made by CreateLayoutPage. Passing nullptr still
    // matters: it stops the worker and clears the previous file's picture.
    static_cast<TLayoutPage*>(tsLayout)->Fill(HasLayoutPage() ? FReader.get() : nullptr);
}

// FReader is tested first, so this can be asked while no file is open.
bool Twnd_pe_Main::HasLayoutPage() const { return FReader && FReader->HasPEHeaders() && !FReader->View().empty(); }

}  // namespace vestrel::viewer
