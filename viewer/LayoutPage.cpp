// The Layout page: a picture of the file's regions coloured by entropy.
#include <QWidget>

#include "Main.h"

namespace vestrel::viewer {

QWidget* Twnd_pe_Main::CreateLayoutPage() { return new QWidget; }
void Twnd_pe_Main::FillLayout() {}
bool Twnd_pe_Main::HasLayoutPage() const { return false; }

}  // namespace vestrel::viewer
