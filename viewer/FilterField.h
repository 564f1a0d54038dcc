// The filter field of a table or list: a strip above the view's rows (the view makes room for
// it), with the text to look for and the count of what it keeps. Esc empties and hides it (and
// does not reach the window, where Esc quits).
#pragma once

#include <QFrame>

class QAbstractScrollArea;
class QLabel;
class QLineEdit;

namespace vestrel::viewer {

class TFilterField final : public QFrame {
    Q_OBJECT
public:
    explicit TFilterField(QAbstractScrollArea* view);

    QLineEdit* Edit() const { return edit_; }
    // Shows the field with the focus in it, its text selected.
    void Open();
    // Empties (which reports the change) and hides it; the view gets the focus back.
    void Close();
    void SetCount(const QString& text);
    // The room the strip takes above the rows: its height while shown, else 0.
    int StripHeight() const;

signals:
    void TextChanged(const QString& text);
    // Shown or hidden: the view lays itself out again.
    void Toggled(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea* view_;
    QLineEdit* edit_;
    QLabel* count_;
};

// "N of M item(s)" for a filter that keeps `shown` of `total` rows.
QString FilterCountText(int shown, int total);

}  // namespace vestrel::viewer
