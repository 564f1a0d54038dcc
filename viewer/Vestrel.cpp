// The program: the application object, the main window and the event loop.
#include <QApplication>
#include <QIcon>

#include "Main.h"
#include "Screenshots.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The application's name, for its remembered settings; no display name, which would be
    // appended to every window caption.
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Vestrel"));

    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vestrel")));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    vestrel::viewer::Twnd_pe_Main window(arguments);
    window.show();

    // For reviews: VESTREL_SCREENSHOTS=DIR saves a picture of every visible tab and quits.
    vestrel::viewer::TakeScreenshotsOnRequest(window, arguments);
    return QApplication::exec();
}
