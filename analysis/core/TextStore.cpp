/*
 * Marks 8-bit text as ASCII or ANSI when a reference is made, and converts it only when it is
 * read.
 */
#include "core/TextStore.h"

#include <algorithm>

#include "core/Text.h"

namespace vestrel {

void TTextStore::Clear() {
    arena_.clear();
    arena_.shrink_to_fit();
    codePage_ = AnsiCodePage();
}

TTextRef TTextStore::Ansi(std::uint64_t pos, std::string_view bytes) const {
    // ASCII bytes read the same in UTF-8, so such a text needs no ANSI mark and Str copies it
    // unconverted.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return {pos, static_cast<std::uint32_t>(bytes.size()), ascii ? 0 : TTextRef::kAnsi};
}

std::string TTextStore::Str(const TTextRef& ref, ByteView file) const {
    const std::string_view raw = Raw(ref, file);
    if (ref.IsAnsi()) return AnsiToUtf8(raw, codePage_);
    return std::string(raw);
}

}  // namespace vestrel
