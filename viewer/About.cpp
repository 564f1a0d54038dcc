/*
 * Builds the About text and shows it in a message box; qVersion reports the Qt loaded at run time,
 * not the one compiled against.
 */
#include "About.h"

#include <QMessageBox>
#include <QtGlobal>

namespace vestrel::viewer {

QString AboutText() {
    return QStringLiteral("<b>Vestrel %1</b><br>A viewer for Windows executable files "
                          "(DOS, PE, NE, LE).<br><br>Qt %2")
        .arg(QStringLiteral(VESTREL_VERSION), QString::fromLatin1(qVersion()));
}

void ShowAbout(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("About Vestrel"), AboutText());
}

}  // namespace vestrel::viewer
