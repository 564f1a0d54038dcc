// The Entry Point page: the first instructions at the entry point.
#include <QWidget>

#include "Main.h"

namespace vestrel::viewer {

QWidget* Twnd_pe_Main::CreateEntryPointPage() { return new QWidget; }
void Twnd_pe_Main::FillEntryPoint() {}
bool Twnd_pe_Main::HasEntryPointPage() const { return false; }
void Twnd_pe_Main::DisassembleAt(std::uint64_t) {}

}  // namespace vestrel::viewer
