#include "FilterField.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace vestrel::viewer {

QString FilterCountText(int shown, int total) {
    return QStringLiteral("%1 of %2 item(s)").arg(shown).arg(total);
}

TFilterField::TFilterField(QAbstractScrollArea* view) : QFrame(view), view_(view) {
    setObjectName(view->objectName() + QStringLiteral("Filter"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(tr("Filter"));
    edit_->setClearButtonEnabled(true);
    edit_->setMinimumWidth(180);
    edit_->installEventFilter(this);
    count_ = new QLabel(this);
    row->addWidget(edit_, 1);
    row->addWidget(count_);
    hide();
    view->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &TFilterField::TextChanged);
}

void TFilterField::Open() {
    Place();
    show();
    raise();
    edit_->setFocus(Qt::ShortcutFocusReason);
    edit_->selectAll();
}

void TFilterField::Close() {
    const bool hadFocus = edit_->hasFocus();
    edit_->clear();
    hide();
    if (hadFocus) view_->setFocus(Qt::OtherFocusReason);
}

void TFilterField::SetCount(const QString& text) {
    count_->setText(text);
    if (isVisible()) Place();
}

void TFilterField::Place() {
    const QRect area = view_->viewport()->geometry();
    const QSize size = sizeHint();
    const int width = std::min(std::max(size.width(), 260), std::max(area.width(), 1));
    setGeometry(area.right() - width + 1, area.top(), width, size.height());
}

bool TFilterField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize && isVisible()) Place();
    if (watched == edit_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        if (event->type() == QEvent::KeyPress) Close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace vestrel::viewer
