// The main() of a viewer test program: offscreen unless told otherwise, remembered sizes in a
// folder of the run's own, the window's organisation and a test application name.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

template <class Test>
int RunViewerTest(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("VestrelTest"));
    QApplication::setQuitOnLastWindowClosed(false);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
