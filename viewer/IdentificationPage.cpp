// The Identification page: each name the identification gave, with its evidence.
#include <QWidget>

#include "Main.h"

namespace vestrel::viewer {

QWidget* Twnd_pe_Main::CreateIdentificationPage() { return new QWidget; }
void Twnd_pe_Main::FillIdentification() {}
bool Twnd_pe_Main::HasIdentificationPage() const { return false; }

}  // namespace vestrel::viewer
