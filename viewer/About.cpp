/*
 * Builds the text of the About box as HTML, with one table row for each entry of a constant list
 * of libraries, and shows it in a message box.
 */
#include "About.h"

#include <QMessageBox>
#include <QtGlobal>

namespace vestrel::viewer {

namespace {

// The libraries the programs use and their licences, as the Debian packages'
// copyright files state them (/usr/share/doc/<package>/copyright).
struct TLibrary {
    const char* Name;
    const char* Licence;
};
constexpr TLibrary kLibraries[] = {
    {"Qt", "LGPL-3"},
    {"{fmt}", "MIT"},
    {"OpenSSL", "Apache-2.0"},
    {"nlohmann-json", "MIT"},
    {"CLI11", "BSD-3-Clause"},
    {"Capstone", "BSD-3-Clause"},
    {"libyara", "BSD-3-Clause"},
    {"libfuzzy (ssdeep)", "GPL-2+"},
    {"TLSH", "Apache-2.0"},
};

}  // namespace

QString AboutText() {
    QString libraries;
    // The names are escaped because the box renders HTML. The licences go in as they are, so they
    // must hold no markup.
    for (const TLibrary& l : kLibraries)
        libraries += QStringLiteral("<tr><td>%1</td><td>&nbsp;%2</td></tr>")
                         .arg(QString::fromLatin1(l.Name).toHtmlEscaped(), QLatin1String(l.Licence));
    // One arg call fills all three places in a single pass, so a percent sign in the rows is not
    // taken for a place marker. qVersion gives the Qt loaded at run time.
    return QStringLiteral("<b>Vestrel %1</b><br>A viewer for Windows executable files "
                          "(DOS, PE, NE, LE).<br><br>Qt %2<br><br>Libraries and their licences:"
                          "<table>%3</table>")
        .arg(QStringLiteral(VESTREL_VERSION), QString::fromLatin1(qVersion()), libraries);
}

void ShowAbout(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("About Vestrel"), AboutText());
}

}  // namespace vestrel::viewer
