// The Hex page: the whole file's bytes, its regions and going to an address.
#include <QWidget>

#include "Main.h"

namespace vestrel::viewer {

QWidget* Twnd_pe_Main::CreateHexPage() { return new QWidget; }
void Twnd_pe_Main::FillHex() {}
bool Twnd_pe_Main::HasHexPage() const { return false; }
void Twnd_pe_Main::ShowInHex(std::uint64_t, std::uint64_t) {}

}  // namespace vestrel::viewer
