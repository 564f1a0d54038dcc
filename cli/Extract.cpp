// Resources by type, name and language; --extract-all.
#include "Extract.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "core/Format.h"
#include "core/Text.h"
#include "resources/ResourceKind.h"
#include "resources/ResourceStream.h"

namespace vestrel::cli {

namespace {

// One part of TYPE/NAME/LANG up to the next unquoted '/'; a part in double quotes keeps them
// (a named type's TypeName has them too).
std::optional<std::string> NextPart(std::string_view text, std::size_t& at) {
    std::string part;
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') quoted = !quoted;
        if (c == '/' && !quoted) break;
        part += c;
    }
    if (quoted || part.empty()) return std::nullopt;
    return part;
}

std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

bool AllDigits(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool TypeMatches(const TResourceItem& item, const std::string& type) {
    if (AllDigits(type)) return item.Typ == std::stoul(type);
    if (SameTextAscii(item.TypeName, type)) return true;  // "ICON", or "\"MYTYPE\"" quoted
    return SameTextAscii(item.TypeName, "\"" + Unquote(type) + "\"");
}

}  // namespace

std::optional<ResourcePath> ParseResourcePath(std::string_view text) {
    std::size_t at = 0;
    std::vector<std::string> parts;
    while (at <= text.size()) {
        auto part = NextPart(text, at);
        if (!part) return std::nullopt;
        parts.push_back(std::move(*part));
        if (at == text.size()) break;
        ++at;  // the '/'
        if (at == text.size()) return std::nullopt;
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    ResourcePath wanted{parts[0], Unquote(parts[1]), std::nullopt};
    if (parts.size() == 3) wanted.lang = Unquote(parts[2]);
    return wanted;
}

std::int32_t FindResource(const TPEReader& reader, const ResourcePath& wanted) {
    for (std::int32_t i = 0; i < reader.ResourceCount(); ++i) {
        const TResourceItem& e = reader.Resources(i);
        if (TypeMatches(e, wanted.type) && SameTextAscii(e.Name, wanted.name) &&
            (!wanted.lang || SameTextAscii(e.Lang, *wanted.lang)))
            return i;
    }
    return -1;
}

std::string ExtractFileName(const TResourceItem& item, std::string_view extension) {
    return ResourceFileName(item, extension);
}

int ExtractAll(const TPEReader& reader, const std::string& dir, std::ostream& out,
               std::ostream& err) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        err << "vestrel-cli: cannot create " << dir << ": " << ec.message() << '\n';
        return 1;
    }
    std::set<std::string> used;
    int status = 0;
    for (std::int32_t i = 0; i < reader.ResourceCount(); ++i) {
        const TResourceItem& item = reader.Resources(i);
        TResourceFile content;
        try {
            content = ResourceFile(reader, item);
        } catch (const std::exception& e) {
            err << Fmt("vestrel-cli: resource %d (%s/%s/%s) written as its bytes: %s\n", i,
                       item.TypeName, item.Name, item.Lang, e.what());
            content = RawResourceFile(reader, item);
        }
        const TResourceRawStream stream(reader.View(), item);
        if (stream.Truncated())
            err << Fmt("vestrel-cli: resource %d: %u of its %u bytes lie inside the file\n", i,
                       stream.Size(), stream.DeclaredSize());
        // Names that differ only in characters a file name cannot hold (or a tree holding the
        // same type, name and language twice) get a number.
        std::string name = ExtractFileName(item, content.Extension);
        for (int n = 2; !used.insert(name).second; ++n)
            name = ExtractFileName(item, Fmt("~%d%s", n, content.Extension));
        const std::string path = (std::filesystem::path(dir) / name).string();
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(content.Bytes.data(), static_cast<std::streamsize>(content.Bytes.size()));
        f.close();
        if (!f) {
            err << "vestrel-cli: cannot write " << path << ": " << std::strerror(errno) << '\n';
            status = 1;
            continue;
        }
        out << path << '\n';
    }
    return status;
}

}  // namespace vestrel::cli
