/*
 * Lets the user type a filter text over a view and reports each change, leaving the filtering to
 * whoever listens to TextChanged. The count comes back through SetCount. Open and Close send
 * Toggled only when the strip really appears or goes, so the view can lay out its rows again with
 * StripHeight.
 */
#include "FilterField.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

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
    edit_->setMinimumWidth(60);
    edit_->installEventFilter(this);
    count_ = new QLabel(this);
    row->addWidget(edit_, 1);
    row->addWidget(count_);
    hide();
    connect(edit_, &QLineEdit::textChanged, this, &TFilterField::TextChanged);
}

void TFilterField::Open() {
    const bool wasHidden = isHidden();
    show();
    raise();
    if (wasHidden) emit Toggled(true);
    edit_->setFocus(Qt::ShortcutFocusReason);
    edit_->selectAll();
}

void TFilterField::Close() {
    // Read before hide(), which takes the focus away from the edit. The text is cleared even when
    // the strip is already hidden.
    const bool hadFocus = edit_->hasFocus();
    edit_->clear();
    if (isHidden()) return;
    hide();
    emit Toggled(false);
    if (hadFocus) view_->setFocus(Qt::OtherFocusReason);
}

void TFilterField::SetCount(const QString& text) { count_->setText(text); }

int TFilterField::StripHeight() const { return isHidden() ? 0 : sizeHint().height(); }

bool TFilterField::eventFilter(QObject* watched, QEvent* event) {
    // Accepting the ShortcutOverride makes Qt send Esc on as a plain key press instead of firing a
    // shortcut; that key press then closes the strip.
    if (watched == edit_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        if (event->type() == QEvent::KeyPress) Close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace vestrel::viewer
