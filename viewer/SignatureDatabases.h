// The user's signature databases in the viewer: those VESTREL_SIGNATURES names (paths separated
// by colons) and those set in File > Signature Databases... (kept in the settings).
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace vestrel {
class TSignatureDatabase;
}

class QListWidget;

namespace vestrel::viewer {

QStringList EnvironmentSignatureDatabases();
QStringList StoredSignatureDatabases();
void StoreSignatureDatabases(const QStringList& paths);

// Loads the databases (null when there are none); each one that cannot be read is left out and
// named in `errors` with the reason.
std::shared_ptr<const TSignatureDatabase> LoadSignatureDatabases(const QStringList& paths,
                                                                 QStringList& errors);

// The list of stored databases, with Add... and Remove.
class TSignatureDatabasesDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TSignatureDatabasesDialog(const QStringList& paths, QWidget* parent = nullptr);
    QStringList Paths() const;
    QListWidget* List() const { return list_; }

private:
    QListWidget* list_;
};

}  // namespace vestrel::viewer
