// Help > About: the program's name, its version (the CMake project version) and Qt's.
#pragma once

#include <QString>

class QWidget;

namespace vestrel::viewer {

// The text of the box: "Vestrel <version>", what it is, and the Qt it runs on.
QString AboutText();

// Shows the box, modal over `parent`.
void ShowAbout(QWidget* parent);

}  // namespace vestrel::viewer
