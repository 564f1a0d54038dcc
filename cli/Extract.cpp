// Resources by type, name and language; --extract-all.
#include "Extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
    // Stops with `at` on the '/' or at the end of the text; stepping over the '/' is the caller's
    // job. For "A/B"/1 with its quotes, the part is "A/B" and `at` is 5.
    std::string part;
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') quoted = !quoted;
        if (c == '/' && !quoted) break;
        part += c;
    }
    // An unclosed quote or an empty part, as between the slashes of ICON//1, fails the whole path.
    if (quoted || part.empty()) return std::nullopt;
    return part;
}

std::string Unquote(const std::string& s) {
    // The size test keeps a lone quote from counting as both the opening and the closing one. One
    // pair is removed at most.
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
    // A type of digits is compared by number only and never falls through to the names. Written in
    // quotes, "10" is not all digits, so it is looked up as a named type.
    if (AllDigits(type)) return item.Typ == std::stoul(type);
    if (SameTextAscii(item.TypeName, type)) return true;  // "ICON", or "\"MYTYPE\"" quoted
    // Lets MYTYPE without quotes find an item whose TypeName carries them; Unquote first avoids
    // doubling quotes already given.
    return SameTextAscii(item.TypeName, "\"" + Unquote(type) + "\"");
}

std::string FilePart(std::string_view text) {
    std::string out;
    // Works byte by byte, so a character of two bytes outside ASCII becomes two '_'.
    for (char c : Unquote(std::string(text))) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        out += keep ? c : '_';
        if (out.size() == 64) break;  // names can be 32,767 characters; file names cannot
    }
    // Empty text still yields a part, so a file name has all three of them.
    return out.empty() ? std::string("_") : out;
}

// An open descriptor, closed at the end of its scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    // False when the system reports an error it held back until the close.
    bool Close() {
        const int f = fd;
        fd = -1;
        return f < 0 || ::close(f) == 0;
    }
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new file in the folder under the first of NAME, NAME~2, NAME~3, ... that does not exist
// yet. Nothing in the folder is followed or replaced: a name taken by a file, a folder or a
// symbolic link (even one that points nowhere) is passed over. Returns the descriptor and sets
// `name`, or -1 with errno set.
int CreateNew(int dirFd, const TResourceItem& item, std::string_view extension, std::string& name) {
    for (int n = 1;; ++n) {
        name = ExtractFileName(item, n == 1 ? std::string(extension) : Fmt("~%d%s", n, extension));
        const int fd = ::openat(dirFd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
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
    // The type keeps its quotes because TypeMatches needs them to tell a named type from a number;
    // name and language are compared as plain text and lose theirs.
    ResourcePath wanted{parts[0], Unquote(parts[1]), std::nullopt};
    if (parts.size() == 3) wanted.lang = Unquote(parts[2]);
    return wanted;
}

std::int32_t FindResource(const TPEReader& reader, const ResourcePath& wanted) {
    // The first match in the reader's order wins, so without a language the path picks whichever
    // language is listed first.
    for (std::int32_t i = 0; i < reader.ResourceCount(); ++i) {
        const TResourceItem& e = reader.Resources(i);
        if (TypeMatches(e, wanted.type) && SameTextAscii(e.Name, wanted.name) &&
            (!wanted.lang || SameTextAscii(e.Lang, *wanted.lang)))
            return i;
    }
    return -1;
}

std::string ExtractFileName(const TResourceItem& item, std::string_view extension) {
    return FilePart(item.TypeName) + "_" + FilePart(item.Name) + "_" + FilePart(item.Lang) +
           std::string(extension);
}

int ExtractAll(const TPEReader& reader, const std::string& dir, std::ostream& out,
               std::ostream& err) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        err << "vestrel-cli: cannot create " << dir << ": " << ec.message() << '\n';
        return 1;
    }
    // Every file is made through this one descriptor, so the folder cannot be swapped for
    // another between two of them.
    const Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.fd < 0) {
        err << "vestrel-cli: cannot open " << dir << ": " << std::strerror(errno) << '\n';
        return 1;
    }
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
        // A name already in the folder (from an earlier run, another resource whose name
        // differs only in characters a file name cannot hold, or a tree holding the same type,
        // name and language twice) gets a number.
        std::string name;
        Fd f(CreateNew(dirFd.fd, item, content.Extension, name));
        const std::string path = (std::filesystem::path(dir) / name).string();
        if (f.fd < 0 || !WriteAll(f.fd, content.Bytes) || !f.Close()) {
            err << "vestrel-cli: cannot write " << path << ": " << std::strerror(errno) << '\n';
            status = 1;
            continue;
        }
        out << path << '\n';
    }
    return status;
}

}  // namespace vestrel::cli
