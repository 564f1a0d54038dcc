// The " Forms " page: the form resources, the chosen form as text and the classes of the
// objects it declares.
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ListBox.h"
#include "Main.h"

namespace vestrel::viewer {

namespace {

// Blanks and control characters at both ends removed.
QString TrimControls(const QString& s) {
    // Moves both ends inward past every code unit up to 32, which includes tabs and carriage
    // returns. Text made of such characters alone ends with begin equal to end and gives an empty
    // string.
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin].unicode() <= 32) ++begin;
    while (end > begin && s[end - 1].unicode() <= 32) --end;
    return s.mid(begin, end - begin);
}

}  // namespace

QWidget* Twnd_pe_Main::CreateFormPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QWidget(page);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    FormBox = new TListBox(QStringLiteral("FormBox"), 1, true, body);
    FormBox->setFixedWidth(208);
    FormBox->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* right = new QWidget(body);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    DFM = new QPlainTextEdit(right);
    DFM->setObjectName(QStringLiteral("DFM"));
    DFM->setReadOnly(true);
    DFM->setFont(FixedFont());
    DFM->setLineWrapMode(QPlainTextEdit::NoWrap);
    DFM->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; }"));
    ObjectBox = new TListBox(QStringLiteral("ObjectBox"), 3, true, right);
    ObjectBox->setFixedHeight(227);
    column->addWidget(DFM, 1);
    column->addWidget(ObjectBox);
    row->addWidget(FormBox);
    row->addWidget(right, 1);
    layout->addWidget(body, 1);
    sbDFM = new TStatusBar(QStringLiteral("sbDFM"), 1, 0, page);
    layout->addWidget(sbDFM);
    // The selection model exists already because the list box sets its model in its constructor.
    // Setting another model on the box later would create a new selection model without this
    // connection.
    connect(FormBox->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { FormBoxClick(); });
    return page;
}

void Twnd_pe_Main::FillForms() {
    // Each entry's tag is the form's index in the reader; the box sorts by name, so its row
    // numbers cannot serve for that.
    std::vector<TListBoxModel::Item> items;
    for (std::int32_t i = 0; i < FReader->FormCount(); ++i)
        items.push_back({QString::fromStdString(FReader->Forms(i)), i});
    FormBox->SetItems(std::move(items));
    sbDFM->SetText(0, QStringLiteral("%1 item(s)").arg(FReader->FormCount()));
}

// The entry carries the index of the form it was made from, so a name stored in two languages
// shows each one.
void Twnd_pe_Main::FormBoxClick() {
    const int row = FormBox->SelectedRow();
    if (row < 0) return;
    // A reference into the box's own items, used until the end of the method; nothing here may
    // refill FormBox in between.
    const auto& chosen = FormBox->Model()->Items()[static_cast<std::size_t>(row)];
    const int index = chosen.Tag;
    // Cleared before the index check, so classes of the form shown before do not remain when the
    // tag is out of range.
    ObjectBox->Clear();
    if (index < 0 || index >= FReader->FormCount()) return;
    TStringList lines;
    try {
        FReader->GetFormSource(static_cast<std::uint32_t>(index), lines);
    } catch (...) {
        // A malformed stream leaves the lines empty.
    }
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& l : lines) texts << QString::fromStdString(l);
    DFM->setPlainText(texts.join(QLatin1Char('\n')));
    // Brings the view back to the first line of the new form.
    DFM->moveCursor(QTextCursor::Start);

    std::vector<TListBoxModel::Item> classes;
    // Compares without regard to case against the classes collected so far, so each class is
    // listed once, in the spelling met first.
    const auto known = [&](const QString& s) {
        for (const auto& c : classes)
            if (QString::compare(c.Text, s, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const QString& line : texts) {
        QString s = TrimControls(line);
        // For "  object Button1: TButton", trimming leaves the colon at position 14 and the text
        // after it gives "TButton". Nested objects are found too, since indentation is trimmed
        // first. A line without a colon is kept whole, cut to 255 characters; lines that do not
        // start with "object " are skipped.
        if (s.startsWith(QLatin1String("object "))) {
            const qsizetype colon = s.indexOf(QLatin1Char(':'));
            s = colon >= 0 ? TrimControls(s.mid(colon + 1).left(255)) : s.left(255);
        } else {
            continue;
        }
        // An entry equal to the chosen form's own text is left out of the list.
        if (known(s) || QString::compare(s, chosen.Text, Qt::CaseInsensitive) == 0) continue;
        classes.push_back({s, static_cast<int>(classes.size())});
    }
    ObjectBox->SetItems(std::move(classes));
}

}  // namespace vestrel::viewer
