// The version block reader.
#include "versioninfo/VersionBlockReader.h"

#include <vector>

#include "core/Text.h"

namespace vestrel {

namespace {

// Turns the bytes of a version resource into fixed information and a list of string tables.
// ReadVersionBlock checks the signature, cuts out the root's children and first collects the
// Translation entries, which seed the list. TableReader then walks the string blocks with one
// shared cursor, filling the seeded entries in order and adding new ones from the tables' own keys
// when they run out. No error is reported: a block without the signature comes back with Valid
// false, and a child length too small for a head ends the walk over its siblings.
constexpr std::uint64_t kHeadSize = 6;

std::uint64_t Align4(std::uint64_t pos) { return (pos + 3) & ~std::uint64_t{3}; }

// The key of the block at `at` of `s` (UTF-16 up to its NUL, within the block's own length) and
// the position of the value after it.
std::string KeyAt(ByteView s, std::uint64_t at, std::uint64_t end, std::uint64_t& valueAt) {
    ByteCursor c(s, at + kHeadSize, end, ByteCursor::TMode::Short);
    std::string key = c.Text16z();
    valueAt = Align4(at + kHeadSize + c.Position());
    return key;
}

// The child blocks of [from, end) of `s`, each at a 32-bit boundary: (start, stated length).
template <typename F>
void ForEachChild(ByteView s, std::uint64_t from, std::uint64_t end, F&& f) {
    // The callback returns false to stop the walk.
    if (end > s.size()) end = s.size();
    for (std::uint64_t pos = Align4(from); pos + kHeadSize <= end;) {
        const std::uint16_t len = s.z16(pos);
        // A length under 6 cannot hold a head, and a zero length would leave pos where it is and
        // loop for ever.
        if (len < kHeadSize) return;
        // The end handed on is cut to the parent's, while the next position uses the stated
        // length, so an overlong child is the last one visited.
        if (!f(pos, std::min<std::uint64_t>(pos + len, end))) return;
        pos = Align4(pos + len);
    }
}

// The value of \VarFileInfo\Translation: one translation per 32-bit entry. False when there
// is no such Var block.
bool FindTranslations(ByteView s, std::vector<TTranslation>& out) {
    bool found = false;
    ForEachChild(s, 0, s.size(), [&](std::uint64_t at, std::uint64_t end) {
        std::uint64_t childrenAt = 0;
        if (!SameTextAscii(KeyAt(s, at, end, childrenAt), "VarFileInfo")) return true;
        ForEachChild(s, childrenAt, end, [&](std::uint64_t varAt, std::uint64_t varEnd) {
            std::uint64_t valueAt = 0;
            if (!SameTextAscii(KeyAt(s, varAt, varEnd, valueAt), "Translation")) return true;
            const std::uint64_t bytes = std::min<std::uint64_t>(s.z16(varAt + 2), s.remaining(valueAt));
            // Whole entries only: 8 bytes give two translations, 10 bytes also two. The entry
            // 0x04B00409 splits into language 0x0409 and code page 0x04B0.
            for (std::uint64_t i = 0; i + 4 <= bytes; i += 4) {
                const std::uint32_t t = s.z32(valueAt + i);
                out.push_back({static_cast<std::uint16_t>(t & 0xFFFF), static_cast<std::uint16_t>(t >> 16)});
            }
            found = true;
            return false;
        });
        // The first Translation block found ends both walks; later ones are not merged in.
        return !found;
    });
    return found;
}

// Up to four hexadecimal digits; 0 when there are none or one is not a digit.
std::uint16_t HexKeyPart(std::u16string_view digits) {
    if (digits.empty()) return 0;
    unsigned v = 0;
    for (char16_t ch : digits) {
        unsigned d;
        if (ch >= u'0' && ch <= u'9') d = ch - u'0';
        else if (ch >= u'a' && ch <= u'f') d = ch - u'a' + 10u;
        else if (ch >= u'A' && ch <= u'F') d = ch - u'A' + 10u;
        else return 0;
        v = v * 16 + d;
    }
    return static_cast<std::uint16_t>(v);
}

// The key "040904B0" gives 0x0409 and 0x04B0. A key of four units or fewer leaves the code page 0,
// and a bad digit zeroes only its own half.
TTranslation TranslationFromKey(std::u16string_view key) {
    if (const auto nul = key.find(u'\0'); nul != std::u16string_view::npos) key = key.substr(0, nul);
    const std::u16string_view lang = key.substr(0, std::min<std::size_t>(4, key.size()));
    const std::u16string_view cp = key.size() > 4 ? key.substr(4, std::min<std::size_t>(4, key.size() - 4))
                                                   : std::u16string_view{};
    return {HexKeyPart(lang), HexKeyPart(cp)};
}

// ReadAll, ReadTables and ReadString share the cursor in stream_, each going on where the last one
// stopped, so a read added or removed in one shifts the others.
class TableReader {
public:
    TableReader(ByteView s, TStringVersionInfo& tables, bool haveTranslations)
        : s_(s), stream_(s), tables_(tables), haveTranslations_(haveTranslations) {}

    // The StringFileInfo block: the first child when its key says so, else the one after it.
    // Then every further StringFileInfo child of the root (a block may carry one per table).
    void ReadAll() {
        ByteCursor& c = stream_.Cursor();
        std::uint64_t start = 0;
        c.Seek(kHeadSize);
        // Fourteen letters and the NUL take 30 bytes; with the 6-byte head that is 36, a multiple
        // of 4, so the cursor already stands on the first table.
        char16_t key[15];
        c.Read(key, sizeof key);
        const std::u16string_view k(key, 15);
        if (!SameTextAscii(Utf16ToUtf8(k.substr(0, std::min(k.find(u'\0'), k.size()))), "StringFileInfo")) {
            start = s_.z16(0);
            c.Seek(start + kHeadSize);
            c.Skip(30);
        }
        const std::uint16_t len = s_.z16(start);
        ReadTables(start + len);
        // Without a usable length there is no telling where the next sibling starts.
        if (len < kHeadSize) return;
        ForEachChild(s_, start + len, s_.size(), [&](std::uint64_t at, std::uint64_t end) {
            std::uint64_t tablesAt = 0;
            if (SameTextAscii(KeyAt(s_, at, end, tablesAt), "StringFileInfo")) {
                // ReadTables starts at the cursor, so it must be moved past this block's head and
                // key first.
                c.Seek(tablesAt);
                ReadTables(end);
            }
            return true;
        });
    }

private:
    void ReadTables(std::uint64_t end) {
        ByteCursor& c = stream_.Cursor();
        end = std::min(end, s_.size());
        while (c.Position() < end) {
            const std::uint64_t t = c.Position();
            const std::uint16_t tableLen = c.U16();
            c.Skip(4);
            char16_t key[9];
            c.Read(key, sizeof key);
            std::size_t idx = next_;
            // Tables are matched to translations by order, not by key. With two translations and
            // three tables, the first two fill entries 0 and 1 and the third is added under its
            // own key.
            if (!haveTranslations_ || next_ >= tables_.size()) {
                tables_.push_back({TranslationFromKey(std::u16string_view(key, 9)), {}});
                idx = tables_.size() - 1;
            }
            while (c.Position() - t < tableLen && c.Position() < s_.size())
                tables_[idx].Values.push_back(ReadString());
            next_ = idx + 1;
            // A pass that did not move the cursor would repeat for ever.
            if (c.Position() == t) break;
        }
    }

    TVersionStringValue ReadString() {
        ByteCursor& c = stream_.Cursor();
        TVersionStringValue v;
        stream_.AlignToDword();
        const std::uint16_t len = c.U16();
        c.Skip(4);
        const std::uint64_t p = c.Position();
        v.Name = stream_.ReadBlockKey();
        stream_.AlignToDword();
        // The value's size follows from the block's length, as wValueLength is skipped unread. For
        // "FileVersion" with "1.0" the length is 40 and the value starts 26 bytes after p, so m is
        // 40 - 6 - 26 = 8.
        std::int64_t m = std::int64_t{len} - 6 - static_cast<std::int64_t>(c.Position() - p);
        // An empty value is zeros, which ReadBlockKey has already skipped as padding, so m falls
        // below 1.
        if (m < 1) return v;
        // For an even m this takes in the padding, 6 becoming 8, so that the cursor ends on a
        // 32-bit boundary; ReadTables does not align before the next table.
        m += m % 4;
        std::u16string buf(static_cast<std::size_t>(m + 1) / 2, u'\0');
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m), 0);
        c.Read(bytes.data(), bytes.size());
        std::memcpy(buf.data(), bytes.data(), static_cast<std::size_t>(m / 2) * 2);
        buf.resize(std::min(buf.find(u'\0'), static_cast<std::size_t>(m / 2)));
        v.Value = Utf16ToUtf8(buf);
        return v;
    }

    ByteView s_;
    TVersionStream stream_;
    TStringVersionInfo& tables_;
    bool haveTranslations_;
    // Kept across StringFileInfo blocks, so a second block goes on with the next translation.
    std::size_t next_ = 0;
};

}  // namespace

std::string TVersionStream::ReadBlockKey() {
    std::u16string key;
    std::uint16_t u = 0;
    bool ended = false;
    for (;;) {
        if (!c_.TryU16(u)) { ended = true; break; }
        if (u == 0) break;
        key.push_back(static_cast<char16_t>(u));
    }
    while (!ended) {
        if (!c_.TryU16(u)) { ended = true; break; }
        if (u != 0) break;
    }
    // The non-zero unit just read belongs to what follows the key, so it is given back; at the end
    // there was none.
    if (!ended) c_.Seek(c_.Position() - 2);
    return Utf16ToUtf8(key);
}

// For example, 0x000A0002 and 0x00030004 give 10.2.3.4.
TVersionNumber VersionFromPair(std::uint32_t ms, std::uint32_t ls) {
    return {static_cast<std::int32_t>(ms >> 16), static_cast<std::int32_t>(ms & 0xFFFF),
            static_cast<std::int32_t>(ls >> 16), static_cast<std::int32_t>(ls & 0xFFFF)};
}

TVersionBlockData ReadVersionBlock(ByteView block) {
    TVersionBlockData d;
    if (block.z32(kFixedInfoOffset) != VS_FFI_SIGNATURE) return d;
    d.Valid = true;
    d.Fixed = block.readZ<VS_FIXEDFILEINFO>(kFixedInfoOffset);
    const std::uint64_t rootLen = std::min<std::uint64_t>(block.z16(0), block.size());
    // Offset 92 is a multiple of 4, so boundaries counted from the start of s are also boundaries
    // of the block.
    const ByteView s = rootLen > kVersionChildrenOffset
                           ? block.sub(kVersionChildrenOffset, rootLen - kVersionChildrenOffset)
                           : ByteView{};
    std::vector<TTranslation> translations;
    const bool haveTranslations = FindTranslations(s, translations);
    // This must precede ReadAll, which fills these entries by position. A translation without a
    // table keeps an empty value list.
    for (const TTranslation& t : translations) d.Tables.push_back({t, {}});
    TableReader(s, d.Tables, haveTranslations).ReadAll();
    return d;
}

}  // namespace vestrel
