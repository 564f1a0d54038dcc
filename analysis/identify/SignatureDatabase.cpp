// Reading PEiD-format signature databases and matching their rows.
#include "identify/SignatureDatabase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

namespace vestrel {

namespace {

// Reads PEiD-format text into signature rows and finds those rows in a file. Load reads a file
// whole and hands its text to Parse, which gathers a block's fields line by line and turns them
// into a row only when the next name line or the end of the text closes the block.
// ParseSignatureText supplies the bytes and wildcard bits from which each pattern is compiled.
// Rows searched anywhere are also listed by index and by pointer, two lists kept in step so that
// Match can pass the pointers to one shared scan and map its results back. Match changes nothing
// in the database.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A text from the file for a warning: at most 40 bytes of it.
std::string Quoted(std::string_view s) {
    // A longer text is cut at 40 bytes, not characters, so a multi-byte UTF-8 character at the cut
    // can be split.
    return s.size() <= 40 ? fmt::format("\"{}\"", s) : fmt::format("\"{}...\"", s.substr(0, 40));
}

// Only ASCII letters change; bytes of multi-byte UTF-8 characters pass through untouched, whatever
// the locale.
std::string Lower(std::string_view s) {
    std::string t(s);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

// An empty result means neither word, which lets the caller tell a malformed value from a plain
// false.
std::optional<bool> Flag(std::string_view v) {
    const std::string t = Lower(v);
    if (t == "true") return true;
    if (t == "false") return false;
    return std::nullopt;
}

// True when every byte sequence of `s` is well-formed UTF-8 (no overlong forms or surrogates).
bool IsUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        // The high bits of the lead byte give the length: 0xC3 is 110 00011, so 2. A stray
        // continuation byte such as 0x80 fits no form and gives 0, which fails the test below, as
        // does a sequence cut off by the end of the text.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. For C3 A9 that leaves 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
        char32_t cp = len == 1 ? c : c & (0x3Fu >> (len - 1));
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // The least code point that needs each length, indexed by length. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Indexed by the numeric value of TSignatureWhere in Match, so the order must follow that enum.
constexpr std::string_view kWhereNames[] = {"EntryPoint", "SectionStart", "File"};

}  // namespace

// The three output vectors grow together and stay the same length. On failure they hold whatever
// was read before the bad pair, so a caller must drop them when the result is false.
bool ParseSignatureText(std::string_view Text, std::vector<std::uint8_t>& Bytes,
                        std::vector<bool>& Wildcards, std::vector<std::uint8_t>& KnownBits,
                        std::string& Error) {
    Bytes.clear();
    Wildcards.clear();
    KnownBits.clear();
    std::size_t at = 0;
    while (at < Text.size()) {
        if (Text[at] == ' ' || Text[at] == '\t') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < Text.size() && Text[end] != ' ' && Text[end] != '\t') ++end;
        const std::string_view token = Text.substr(at, end - at);
        // Pairs may stand back to back, so "60BE" is two bytes, but a pair cannot span a blank: "6
        // 0" fails here on its first token.
        if (token.size() % 2 != 0) {
            Error = fmt::format("{} is not a whole number of byte pairs", Quoted(token));
            return false;
        }
        for (std::size_t i = 0; i < token.size(); i += 2) {
            const char a = token[i], b = token[i + 1];
            const int hi = HexValue(a), lo = HexValue(b);
            if ((hi < 0 && a != '?') || (lo < 0 && b != '?')) {
                Error = fmt::format("\"{}\" is not a hexadecimal byte or a wildcard", token.substr(i, 2));
                return false;
            }
            const bool fixed = hi >= 0 && lo >= 0;
            Bytes.push_back(static_cast<std::uint8_t>((hi < 0 ? 0 : hi << 4) | (lo < 0 ? 0 : lo)));
            Wildcards.push_back(!fixed);
            KnownBits.push_back(fixed ? 0xFF : static_cast<std::uint8_t>((hi < 0 ? 0 : 0xF0) | (lo < 0 ? 0 : 0x0F)));
        }
        at = end;
    }
    if (Bytes.empty()) {
        Error = "empty signature";
        return false;
    }
    return true;
}

void TSignatureDatabase::Load(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw EPEReaderError(Path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw EPEReaderError(Path + ": " + std::strerror(errno));
    // Reached only after the read, so a file that cannot be opened throws before any row or
    // database name is added.
    Parse(text.str(), Path);
}

void TSignatureDatabase::Parse(std::string_view AText, const std::string& Name) {
    // Databases made on Windows are in its ANSI code page; UTF-8 ones are taken as they are.
    const std::string converted = IsUtf8(AText) ? std::string() : AnsiToUtf8(AText);
    // Views either the caller's text or the local conversion; the names kept in rows are copied
    // out as strings, so nothing outlives it.
    const std::string_view Text = converted.empty() ? AText : std::string_view(converted);
    // Taken before the push, so it is the index the new name gets. Rows store this number rather
    // than the name.
    const auto database = static_cast<std::uint32_t>(Databases_.size());
    Databases_.push_back(Name);
    // A file that is not a database at all would give a warning per line: after the first
    // kMaxWarnings, one more says how many were left out.
    constexpr std::size_t kMaxWarnings = 50;
    // Counts past the limit as well, since the closing message needs the total: 60 bad lines give
    // 50 warnings and "10 more warnings left out". It starts afresh for each Parse call.
    std::size_t warned = 0;
    const auto warn = [&](std::int32_t line, const std::string& what) {
        if (++warned <= kMaxWarnings) Warnings_.push_back(fmt::format("{}:{}: {}", Name, line, what));
    };

    // The block being read: its name, line and fields so far.
    struct TBlock {
        std::string Name;
        std::int32_t Line = 0;
        std::optional<TCompiledPattern> Pattern;
        bool SignatureSeen = false;  // given, maybe malformed (already warned)
        bool EpOnly = false, SectionStartOnly = false;
        bool Damaged = false;  // its name line was already warned about
    };
    std::optional<TBlock> block;
    // Closes the open block, if there is one. A block becomes a row only when it holds a compiled
    // pattern; a missing signature is warned about only if no earlier warning already covers the
    // block.
    const auto finish = [&] {
        if (!block) return;
        if (block->Pattern) {
            // ep_only wins when both flags are true. The choice waits until the block ends because
            // the flags may come before or after the signature.
            const TSignatureWhere where = block->EpOnly ? TSignatureWhere::EntryPoint
                                          : block->SectionStartOnly ? TSignatureWhere::SectionStart
                                                                    : TSignatureWhere::File;
            Rows_.push_back({std::move(block->Name), std::move(*block->Pattern), where, database,
                             block->Line});
            if (where == TSignatureWhere::File) FileRows_.push_back(Rows_.size() - 1);
        } else if (!block->SignatureSeen && !block->Damaged) {
            warn(block->Line, fmt::format("[{}] has no signature line", block->Name.substr(0, 40)));
        }
        block.reset();
    };

    std::int32_t lineNo = 0;
    std::size_t pos = 0;
    // The test is <= so that a last line without a newline is handled like the others. A text
    // ending in a newline yields one more empty line, which is skipped.
    while (pos <= Text.size()) {
        std::size_t end = Text.find('\n', pos);
        if (end == std::string_view::npos) end = Text.size();
        const std::string_view raw = Text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::string_view line = Trim(raw);
        // The byte order mark would hide a "[" or ";" at the start of the first line. Trimming
        // again removes blanks that stood behind it.
        if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = Trim(line.substr(3));
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            finish();
            // A damaged name line still opens a block: its fields belong to it.
            const std::size_t close = line.rfind(']');
            block = TBlock{};
            block->Line = lineNo;
            block->Name = std::string(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            if (close == std::string_view::npos) warn(lineNo, "a name line without \"]\"");
            else if (block->Name.empty()) warn(lineNo, "an empty name \"[]\"");
            block->Damaged = close == std::string_view::npos || block->Name.empty();
            continue;
        }
        // Splits at the first "=", so any further one stays in the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            warn(lineNo, "not a [Name] line, a key = value line or a comment");
            continue;
        }
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (!block) {
            warn(lineNo, fmt::format("{} before the first [Name]", Quoted(key)));
            continue;
        }
        if (key == "signature") {
            std::vector<std::uint8_t> bytes, known;
            std::vector<bool> wild;
            std::string error;
            // Only a warning: the later line replaces the earlier pattern. If the later one is
            // malformed, the earlier is dropped too and the block adds no row.
            if (block->SignatureSeen)
                warn(lineNo, fmt::format("a second signature for [{}]; this one is used", block->Name));
            block->SignatureSeen = true;
            if (!ParseSignatureText(value, bytes, wild, known, error)) {
                warn(lineNo, fmt::format("signature of [{}] left out: {}", block->Name, error));
                block->Pattern.reset();
                continue;
            }
            block->Pattern.emplace(std::move(bytes), std::move(wild), std::move(known));
        } else if (key == "ep_only" || key == "section_start_only") {
            const std::optional<bool> flag = Flag(value);
            if (!flag) {
                warn(lineNo, fmt::format("{} must be true or false, not {}", key, Quoted(value)));
                continue;
            }
            (key == "ep_only" ? block->EpOnly : block->SectionStartOnly) = *flag;
        } else {
            warn(lineNo, fmt::format("unknown key {}", Quoted(key)));
        }
    }
    // No name line follows the last block, so it has to be closed here or its row would be lost.
    finish();
    if (warned > kMaxWarnings)
        Warnings_.push_back(fmt::format("{}: {} more warnings left out", Name, warned - kMaxWarnings));

    // Adding rows can reallocate Rows_ and move every pattern, so pointers from an earlier Parse
    // may dangle. They are all rebuilt from the indices, which stay valid.
    FilePatterns_.clear();
    for (const std::size_t i : FileRows_) FilePatterns_.push_back(&Rows_[i].Pattern);
}

TExternalSignatures TSignatureDatabase::Match(const TPEReader& r) const {
    struct THit {
        std::uint64_t Offset;
        std::size_t Row;
    };
    std::vector<THit> hits;
    const ByteView v = r.View();
    const std::uint64_t mapped = v.size();
    // Subtracting from the mapped size, after testing that the offset lies below it, avoids the
    // overflow that adding offset and length could cause. With 1000 bytes mapped, a 4-byte pattern
    // fits at 996 and a 5-byte one does not.
    const auto fits = [&](std::uint64_t at, const TCompiledPattern& p) {
        return at < mapped && p.size() <= mapped - at;
    };

    // Where the entry point and the sections' raw data begin in the file.
    std::optional<std::uint64_t> entry;
    // Left empty when no section holds the entry point; entry-point rows then cannot match.
    if (r.EPSectionIndex() >= 0) entry = r.FileOffset();
    std::vector<std::uint64_t> starts;
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const TSectionItem s = r.Sections(i);
        if (s.Data.SizeOfRawData == 0 || s.Data.PointerToRawData >= mapped) continue;
        // Sections may share a raw data offset; keeping it once stops a row from being reported
        // twice at the same place.
        if (std::find(starts.begin(), starts.end(), s.Data.PointerToRawData) == starts.end())
            starts.push_back(s.Data.PointerToRawData);
    }
    std::sort(starts.begin(), starts.end());

    for (std::size_t i = 0; i < Rows_.size(); ++i) {
        const TSignatureRow& row = Rows_[i];
        if (row.Where == TSignatureWhere::EntryPoint) {
            if (entry && fits(*entry, row.Pattern) && row.Pattern.MatchesAt(v.data() + *entry))
                hits.push_back({*entry, i});
        } else if (row.Where == TSignatureWhere::SectionStart) {
            // Such a row can hit at several section starts, while a row searched anywhere gives at
            // most its first match.
            for (const std::uint64_t at : starts)
                if (fits(at, row.Pattern) && row.Pattern.MatchesAt(v.data() + at))
                    hits.push_back({at, i});
        }
    }
    if (!FilePatterns_.empty() && mapped > 0) {
        const std::vector<std::int64_t> found = ScanForPatterns(v, 0, mapped, FilePatterns_);
        // Result k belongs to FilePatterns_[k], and FileRows_[k] is the place of that same row in
        // Rows_.
        for (std::size_t k = 0; k < found.size(); ++k)
            if (found[k] >= 0) hits.push_back({static_cast<std::uint64_t>(found[k]), FileRows_[k]});
    }
    // The hits arrive grouped by kind of search, so they are put in offset order here, with the
    // row index deciding ties.
    std::stable_sort(hits.begin(), hits.end(), [](const THit& a, const THit& b) {
        return a.Offset != b.Offset ? a.Offset < b.Offset : a.Row < b.Row;
    });

    TExternalSignatures out;
    out.reserve(hits.size());
    for (const THit& h : hits) {
        const TSignatureRow& row = Rows_[h.Row];
        out.push_back({row.Name, Databases_[row.Database], static_cast<std::int64_t>(h.Offset),
                       std::string(kWhereNames[static_cast<std::size_t>(row.Where)]), row.Line});
    }
    return out;
}

}  // namespace vestrel
