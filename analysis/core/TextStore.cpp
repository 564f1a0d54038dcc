#include "core/TextStore.h"

#include <algorithm>

#include "core/Text.h"

namespace vestrel {

TTextRef TTextStore::Ansi(std::uint64_t pos, std::string_view bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return InFile(pos, static_cast<std::uint32_t>(bytes.size()));
    return Add(AnsiToUtf8(bytes));
}

}  // namespace vestrel
