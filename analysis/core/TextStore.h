// Texts of long decoded lists, kept compactly. A hostile file can make a list hold millions of
// records; a record with std::string members costs 32 bytes per text before its characters, and
// each text longer than 15 bytes a heap block of its own. Compact records hold a TTextRef
// instead: a position and a length, either in the file's bytes (a text the file spells exactly as
// it is shown, such as an ASCII name; or 8-bit text of the ANSI code page, converted to UTF-8 each
// time it is read, with the code page in force when the store was cleared) or in one arena the
// reader owns (a text converted when it was decoded, such as a UTF-16 name).
//
// References into the file are read through the reader's view; before the view goes away the
// reader moves them into the arena (Detach), so a record reads the same after the file is
// released.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ByteView.h"

namespace vestrel {

class TTextRef {
public:
    TTextRef() = default;
    bool Present() const { return (hi_ & kPresent) != 0; }
    bool InArena() const { return (hi_ & kArena) != 0; }
    bool IsAnsi() const { return (hi_ & kAnsi) != 0; }
    std::uint64_t Pos() const { return (std::uint64_t{hi_ & kPosHiMask} << 32) | lo_; }
    std::uint32_t Size() const { return len_; }

private:
    friend class TTextStore;
    static constexpr std::uint32_t kPresent = 0x80000000u, kArena = 0x40000000u,
                                   kAnsi = 0x20000000u, kPosHiMask = 0x1FFFFFFFu;
    TTextRef(std::uint64_t pos, std::uint32_t len, std::uint32_t kind)
        : lo_(static_cast<std::uint32_t>(pos)),
          hi_(static_cast<std::uint32_t>(pos >> 32) | kPresent | kind), len_(len) {}
    std::uint32_t lo_ = 0;
    std::uint32_t hi_ = 0;
    std::uint32_t len_ = 0;
};
static_assert(sizeof(TTextRef) == 12);

class TTextStore {
public:
    // Empties the arena and takes the ANSI code page now in force for the texts to come.
    void Clear();

    // A text the file holds as it is shown, at file offset `pos`.
    static TTextRef InFile(std::uint64_t pos, std::uint32_t len) { return {pos, len, 0}; }
    // A copy of `text` in the arena.
    TTextRef Add(std::string_view text) {
        const TTextRef ref(arena_.size(), static_cast<std::uint32_t>(text.size()), kArenaKind);
        arena_.append(text);
        return ref;
    }
    // 8-bit text of the ANSI code page read at file offset `pos` (`bytes` is that stretch of
    // the view), referred to in place.
    TTextRef Ansi(std::uint64_t pos, std::string_view bytes) const;

    // The text as stored: a text in the arena, or the file's bytes (not converted).
    std::string_view Raw(const TTextRef& ref, ByteView file) const {
        if (!ref.Present() || ref.len_ == 0) return {};
        if (ref.InArena()) return std::string_view(arena_).substr(ref.Pos(), ref.len_);
        return file.bytes(ref.Pos(), ref.len_);
    }
    // The text in UTF-8; empty for a reference that is not present.
    std::string Str(const TTextRef& ref, ByteView file) const;

    // Moves a reference into the file over to the arena, converted.
    void Detach(TTextRef& ref, ByteView file) {
        if (ref.Present() && !ref.InArena()) ref = Add(Str(ref, file));
    }

    std::size_t ArenaSize() const { return arena_.size(); }
    // The ANSI code page of the texts (in force when the store was last cleared).
    unsigned CodePage() const { return codePage_; }

private:
    static constexpr std::uint32_t kArenaKind = TTextRef::kArena;
    std::string arena_;
    unsigned codePage_ = 1252;
};

}  // namespace vestrel
