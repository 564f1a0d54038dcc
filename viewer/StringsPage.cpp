// The Strings page: embedded ASCII and UTF-16 strings, found in a worker.
#include <QWidget>

#include "Main.h"

namespace vestrel::viewer {

QWidget* Twnd_pe_Main::CreateStringsPage() { return new QWidget; }
void Twnd_pe_Main::FillStrings() {}
bool Twnd_pe_Main::HasStringsPage() const { return false; }

}  // namespace vestrel::viewer
