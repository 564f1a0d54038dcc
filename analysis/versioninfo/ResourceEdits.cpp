// Icon, manifest and id edits for the resource rewriter.
#include "versioninfo/ResourceEdits.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Orvane_PE.h"
#include "Orvane_Windows.h"
#include "core/Format.h"
#include "core/Text.h"

namespace vestrel {

namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

std::uint16_t Get16(std::string_view b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
std::uint32_t Get32(std::string_view b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put16(std::string& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }

// The icon ids a group (GRPICONDIR) lists; empty when the group is malformed.
std::vector<std::uint16_t> GroupIcons(std::string_view group) {
    std::vector<std::uint16_t> ids;
    if (group.size() < 6) return ids;
    const std::uint16_t count = Get16(group, 4);
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) ids.push_back(Get16(group, 6 + 14 * i + 12));
    return ids;
}

std::string JoinIds(const std::vector<std::uint16_t>& ids) {
    std::string s;
    for (const std::uint16_t id : ids) s += (s.empty() ? "" : ", ") + std::to_string(id);
    return s;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// A start tag of the element `local` (any namespace prefix) at or after `from`, outside
// comments, CDATA sections and processing instructions. Returns the '<' and fills the tag's
// end (the '>'), the prefix ("p:" or empty) and whether the tag closes itself.
struct Tag {
    std::size_t begin = std::string::npos, end = 0, nameEnd = 0;
    std::string prefix;
    bool selfClosing = false;
    bool found() const { return begin != std::string::npos; }
};

// The '>' that ends the tag whose name ends at `from`, outside quoted attribute values.
std::size_t TagEnd(const std::string& xml, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// The scan goes from markup to markup, each tag skipped whole, so that an edit right after a
// tag's end is where the next scan meets it too.
Tag FindTag(const std::string& xml, std::string_view local, bool closing, std::size_t from = 0) {
    Tag t;
    std::size_t i = from;
    while ((i = xml.find('<', i)) != std::string::npos) {
        bool skipped = false;
        for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                          {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}}) {
            if (xml.compare(i, open.size(), open) != 0) continue;
            const std::size_t e = xml.find(close, i + open.size());
            i = e == std::string::npos ? xml.size() : e + close.size();
            skipped = true;
            break;
        }
        if (skipped) continue;
        std::size_t at = i + 1;
        const bool isClosing = at < xml.size() && xml[at] == '/';
        if (isClosing) ++at;
        std::size_t nameEnd = at;
        while (nameEnd < xml.size() && (IsNameChar(xml[nameEnd]) || xml[nameEnd] == ':')) ++nameEnd;
        const std::size_t end = TagEnd(xml, nameEnd);
        if (end == std::string::npos) break;
        const std::string name = xml.substr(at, nameEnd - at);
        const std::size_t colon = name.rfind(':');
        const std::string localName = colon == std::string::npos ? name : name.substr(colon + 1);
        if (isClosing == closing && localName == local) {
            t.begin = i;
            t.end = end;
            t.nameEnd = nameEnd;
            t.prefix = colon == std::string::npos ? "" : name.substr(0, colon + 1);
            t.selfClosing = xml[end - 1] == '/';
            return t;
        }
        i = end + 1;
    }
    return t;
}

std::string LevelElement(const std::string& prefix, std::string_view level) {
    return "<" + prefix + "requestedExecutionLevel level=\"" + std::string(level) + "\" uiAccess=\"false\"/>";
}

}  // namespace

bool ResIdFromText(std::string_view text, bool isType, TResId& id, std::string& error) {
    std::string t(text);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    id = {};
    if (t.empty()) return error = "an empty resource type, name or language", false;
    if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (t.size() > 5 || std::stoul(t) > 0xFFFF) return error = t + ": a resource number is 0 to 65535", false;
        id.Id = static_cast<std::uint32_t>(std::stoul(t));
        return true;
    }
    if (isType && t == std::string(text))
        for (std::uint32_t n = 1; n < 256; ++n)
            if (SameTextAscii(ResourceTypeName(n), t)) {
                id.Id = n;
                return true;
            }
    id.IsName = true;
    const std::u16string name = Utf8ToUtf16(t);
    for (const char16_t c : name) id.Name.push_back(UpperAscii(c));
    return true;
}

std::string ResIdText(const TResId& id) {
    return id.IsName ? Utf16ToUtf8(id.Name) : std::to_string(id.Id);
}

bool IconEdits(const std::vector<TRawResource>& resources, std::string_view ico,
               std::vector<TResourceEdit>& edits, std::string& summary, std::string& error) {
    // ICONDIR: reserved 0, type 1, count; then 16-byte entries; then the images.
    if (ico.size() < 6 || Get16(ico, 0) != 0 || (Get16(ico, 2) != 1 && Get16(ico, 2) != 2))
        return error = "not an icon file (no icon file header)", false;
    if (Get16(ico, 2) == 2) return error = "a cursor file, not an icon file", false;
    const std::uint16_t count = Get16(ico, 4);
    if (count == 0) return error = "the icon file holds no image", false;
    const std::size_t dirEnd = 6 + 16ull * count;
    if (dirEnd > ico.size()) return error = Fmt("the icon file lists %u images but is too short for their entries", count), false;

    struct Image {
        std::string entry;  // the 12 bytes that the group entry shares with the file's entry
        std::string data;
    };
    std::vector<Image> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16 * i;
        const std::uint32_t size = Get32(ico, e + 8), offset = Get32(ico, e + 12);
        if (offset < dirEnd) return error = Fmt("image %u of the icon file overlaps its directory", i + 1), false;
        if (offset > ico.size() || size > ico.size() - offset)
            return error = Fmt("image %u of the icon file lies outside the file", i + 1), false;
        const std::string_view data = ico.substr(offset, size);
        const bool png = data.size() >= 8 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
        const bool dib = data.size() >= 40 && Get32(data, 0) >= 40 && Get32(data, 0) <= 124;
        if (!png && !dib) return error = Fmt("image %u of the icon file is neither a bitmap nor a PNG image", i + 1), false;
        images.push_back({std::string(ico.substr(e, 12)), std::string(data)});
    }

    const TRawResource* group = nullptr;
    std::vector<const TRawResource*> sorted;
    for (const TRawResource& r : resources) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](const TRawResource* a, const TRawResource* b) { return ResourceKeyLess(*a, *b); });
    std::set<std::uint16_t> used, elsewhere;
    for (const TRawResource* r : sorted) {
        if (!r->Type.IsName && r->Type.Id == RT_ICON && !r->Name.IsName) used.insert(static_cast<std::uint16_t>(r->Name.Id));
        if (r->Type.IsName || r->Type.Id != RT_GROUP_ICON) continue;
        if (!group) {
            group = r;
            continue;
        }
        for (const std::uint16_t id : GroupIcons(r->Data)) elsewhere.insert(id);
    }
    const TResId groupName = group ? group->Name : TResId{false, 1, {}};
    const TResId lang = group ? group->Lang : TResId{false, kDefaultResourceLanguage, {}};
    const std::vector<std::uint16_t> oldIds = group ? GroupIcons(group->Data) : std::vector<std::uint16_t>{};

    // Ids after the highest one in use, else the lowest free ones.
    std::vector<std::uint16_t> ids;
    const std::uint32_t top = used.empty() ? 0 : *used.rbegin();
    for (std::uint32_t n = top + 1; n <= 0xFFFF && ids.size() < count; ++n) ids.push_back(static_cast<std::uint16_t>(n));
    if (ids.size() < count) {
        ids.clear();
        for (std::uint32_t n = 1; n <= 0xFFFF && ids.size() < count; ++n)
            if (!used.count(static_cast<std::uint16_t>(n))) ids.push_back(static_cast<std::uint16_t>(n));
    }
    if (ids.size() < count) return error = "the file has no free icon ids left", false;

    std::string data;
    Put16(data, 0), Put16(data, 1), Put16(data, count);
    for (std::size_t i = 0; i < count; ++i) {
        data += images[i].entry;
        Put16(data, ids[i]);
    }
    std::vector<std::uint16_t> removed;
    for (const std::uint16_t id : oldIds) {
        if (elsewhere.count(id) || std::count(removed.begin(), removed.end(), id)) continue;
        removed.push_back(id);
        TResourceEdit e;
        e.Action = TResourceEdit::TAction::Remove;
        e.Type = {false, RT_ICON, {}};
        e.Name = {false, id, {}};
        e.AnyLang = true;
        e.MustExist = false;
        edits.push_back(e);
    }
    for (std::size_t i = 0; i < count; ++i) {
        TResourceEdit e;
        e.Type = {false, RT_ICON, {}};
        e.Name = {false, ids[i], {}};
        e.Lang = lang;
        e.Data = images[i].data;
        edits.push_back(e);
    }
    TResourceEdit g;
    g.Type = {false, RT_GROUP_ICON, {}};
    g.Name = groupName;
    g.Lang = lang;
    g.Data = data;
    edits.push_back(g);
    summary = Fmt("GROUP_ICON/%s/%s: %s, %u image%s as icon%s %s", ResIdText(groupName), ResIdText(lang),
                  group ? "replaced" : "added", count, count == 1 ? "" : "s", count == 1 ? "" : "s", JoinIds(ids));
    if (!removed.empty()) summary += Fmt(" (icon%s %s removed)", removed.size() == 1 ? "" : "s", JoinIds(removed));
    return true;
}

bool IsExecutionLevel(std::string_view level) {
    return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

bool SetExecutionLevel(std::string& manifest, std::string_view level, std::string& before, std::string& error) {
    before.clear();
    if (manifest.size() >= 2 && ((manifest[0] == '\xFF' && manifest[1] == '\xFE') || (manifest[0] == '\xFE' && manifest[1] == '\xFF')))
        return error = "the manifest is UTF-16 text; only UTF-8 manifests are edited", false;
    const Tag assembly = FindTag(manifest, "assembly", false);
    const Tag assemblyEnd = FindTag(manifest, "assembly", true);
    if (!assembly.found() || !assemblyEnd.found()) return error = "the manifest has no assembly element", false;

    const Tag element = FindTag(manifest, "requestedExecutionLevel", false);
    if (element.found()) {
        // The attributes one by one: name, '=', a quoted value; the level one gets the new value.
        const auto space = [&](std::size_t p) { return p < element.end && std::isspace(static_cast<unsigned char>(manifest[p])); };
        std::size_t p = element.nameEnd;
        while (p < element.end) {
            while (space(p)) ++p;
            const std::size_t nameAt = p;
            while (p < element.end && (IsNameChar(manifest[p]) || manifest[p] == ':')) ++p;
            if (p == nameAt) break;
            const std::string attribute = manifest.substr(nameAt, p - nameAt);
            while (space(p)) ++p;
            if (p >= element.end || manifest[p] != '=') break;
            ++p;
            while (space(p)) ++p;
            if (p >= element.end || (manifest[p] != '"' && manifest[p] != '\'')) break;
            const std::size_t close = manifest.find(manifest[p], p + 1);
            if (close == std::string::npos || close > element.end) break;
            if (attribute == "level") {
                before = manifest.substr(p + 1, close - p - 1);
                manifest.replace(p + 1, close - p - 1, level);
                return true;
            }
            p = close + 1;
        }
        manifest.insert(element.nameEnd, " level=\"" + std::string(level) + "\"");
        return true;
    }
    // No element: inside the innermost of its parents that is there, else a trustInfo block
    // before the assembly element ends.
    const Tag privileges = FindTag(manifest, "requestedPrivileges", false);
    const Tag security = FindTag(manifest, "security", false);
    const Tag trust = FindTag(manifest, "trustInfo", false);
    for (const Tag* parent : {&privileges, &security, &trust}) {
        if (!parent->found()) continue;
        if (parent->selfClosing) return error = "the manifest's " + std::string(parent == &trust ? "trustInfo" : parent == &security ? "security" : "requestedPrivileges") + " element is empty-closed; it is not edited", false;
        const std::string& p = parent->prefix;
        std::string insert = LevelElement(p, level);
        if (parent != &privileges) insert = "<" + p + "requestedPrivileges>" + insert + "</" + p + "requestedPrivileges>";
        if (parent == &trust) insert = "<" + p + "security>" + insert + "</" + p + "security>";
        manifest.insert(parent->end + 1, insert);
        return true;
    }
    manifest.insert(assemblyEnd.begin,
                    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
                    "    <security>\r\n      <requestedPrivileges>\r\n        " +
                        LevelElement("", level) +
                        "\r\n      </requestedPrivileges>\r\n    </security>\r\n  </trustInfo>\r\n");
    return true;
}

std::string NewManifest(std::string_view level) {
    std::string m =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
        "</assembly>\r\n";
    std::string before, error;
    SetExecutionLevel(m, level, before, error);
    return m;
}

}  // namespace vestrel
