// Loading the viewer's signature databases and the dialog that lists them.
#include "SignatureDatabases.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "Orvane_PE.h"
#include "identify/SignatureDatabase.h"

namespace vestrel::viewer {

namespace {
// Reading and storing must use the same key, or the saved list is not found again.
const QString kSettingsKey = QStringLiteral("signatures/databases");
}

// Empty parts are dropped: "a.txt::b.txt" gives two paths, and an unset variable gives an empty
// list.
QStringList EnvironmentSignatureDatabases() {
    return qEnvironmentVariable("VESTREL_SIGNATURES").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// A key that was never written reads as an empty list. QSettings without arguments finds its place
// from the application's organization and name, so those must be set before this is called.
QStringList StoredSignatureDatabases() { return QSettings().value(kSettingsKey).toStringList(); }

void StoreSignatureDatabases(const QStringList& paths) { QSettings().setValue(kSettingsKey, paths); }

std::shared_ptr<const TSignatureDatabase> LoadSignatureDatabases(const QStringList& paths,
                                                                 QStringList& errors) {
    if (paths.isEmpty()) return nullptr;
    auto db = std::make_shared<TSignatureDatabase>();
    // All the files go into one database. The try block is inside the loop, so a file that throws
    // adds its message to the errors and the next ones are still loaded. If every file fails, the
    // result is still a database, not null.
    for (const QString& p : paths) {
        try {
            // encodeName turns the path into the bytes the file system expects, which matters for
            // names outside ASCII.
            db->Load(QFile::encodeName(p).toStdString());
        } catch (const std::exception& e) {
            errors << QString::fromStdString(e.what());
        }
    }
    return db;
}

// The dialog edits just its own list and stores nothing: the caller reads Paths() once the dialog
// is accepted.
TSignatureDatabasesDialog::TSignatureDatabasesDialog(const QStringList& paths, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("SignatureDatabasesDialog"));
    setWindowTitle(QStringLiteral("Signature Databases"));
    list_->setObjectName(QStringLiteral("DatabaseList"));
    list_->addItems(paths);
    auto* add = new QPushButton(QStringLiteral("&Add..."), this);
    add->setObjectName(QStringLiteral("AddDatabase"));
    auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
    remove->setObjectName(QStringLiteral("RemoveDatabase"));
    // A cancelled file dialog returns no names, so nothing is added. Paths already listed are
    // skipped by comparing their text, so two spellings of one file count as two.
    connect(add, &QPushButton::clicked, this, [this] {
        for (const QString& f : QFileDialog::getOpenFileNames(this, QStringLiteral("Add signature database"),
                                                              {}, QStringLiteral("Signature databases (*.txt);;All files (*)")))
            if (list_->findItems(f, Qt::MatchExactly).isEmpty()) list_->addItem(f);
    });
    // Deleting a list item also takes it out of its widget.
    connect(remove, &QPushButton::clicked, this, [this] { qDeleteAll(list_->selectedItems()); });
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(add);
    side->addWidget(remove);
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(list_, 1);
    row->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("PEiD-format databases, matched in every file opened:"), this));
    layout->addLayout(row);
    // These paths are shown in a label and kept out of the list, so Paths() does not return them
    // and they are not mistaken for stored ones.
    if (const QStringList env = EnvironmentSignatureDatabases(); !env.isEmpty())
        layout->addWidget(new QLabel(QStringLiteral("Also from VESTREL_SIGNATURES: %1").arg(env.join(QStringLiteral(", "))), this));
    layout->addWidget(buttons);
    resize(560, 300);
}

QStringList TSignatureDatabasesDialog::Paths() const {
    QStringList paths;
    for (int i = 0; i < list_->count(); ++i) paths << list_->item(i)->text();
    return paths;
}

}  // namespace vestrel::viewer
