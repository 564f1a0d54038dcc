// Field-level comparison of two analyses.
#include "Diff.h"

#include <map>
#include <set>

#include "Command.h"
#include "core/Format.h"

namespace vestrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// How the records of a list are matched: the key text of one record.
using KeyOf = std::string (*)(const Json&);

// A string comes back bare, so a key reads Sections[.text] without quotes. Any other value becomes
// compact JSON, so the number 5 gives "5".
std::string Text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string ByName(const Json& r) { return r.contains("Name") ? Text(r["Name"]) : std::string(); }
// Falls back to "#" and the ordinal when the name is missing or empty, so an entry known by
// ordinal 12 is matched as "#12". With neither, the key is empty.
std::string NameOrOrdinal(const Json& r) {
    const std::string name = ByName(r);
    if (!name.empty() || !r.contains("Ordinal")) return name;
    return "#" + Text(r["Ordinal"]);
}
// A missing part leaves its slot empty but keeps the slashes, so TypeName "ICON", Name 1 and no
// Lang give "ICON/1/".
std::string ResourceKey(const Json& r) {
    return Text(r.value("TypeName", Json(""))) + "/" + Text(r.value("Name", Json(""))) + "/" +
           Text(r.value("Lang", Json("")));
}

// Looks at the list's own member name, wherever it sits in the report. Null means the list has no
// fixed key, and Value then decides by the shape of the elements.
KeyOf KeyFor(const std::string& list) {
    static const std::map<std::string, KeyOf> keys = {
        {"Sections", ByName},          {"Directories", ByName},  {"MetadataStreams", ByName},
        {"MetadataTables", ByName},    {"Classes", ByName},      {"Imports", ByName},
        {"Functions", NameOrOrdinal},  {"Exports", NameOrOrdinal}, {"Resources", ResourceKey},
    };
    const auto it = keys.find(list);
    return it == keys.end() ? nullptr : it->second;
}

// Only the first item of a row must be a string; the second may be any value. An empty array gives
// false, so Value tests for emptiness itself.
bool IsPairList(const Json& v) {
    if (!v.is_array() || v.empty()) return false;
    for (const auto& e : v)
        if (!e.is_array() || e.size() != 2 || !e[0].is_string()) return false;
    return true;
}
bool IsTextList(const Json& v) {
    if (!v.is_array() || v.empty()) return false;
    for (const auto& e : v)
        if (!e.is_string()) return false;
    return true;
}

// Records of a list under their keys, a repeated key numbered from its second occurrence.
std::vector<std::pair<std::string, const Json*>> Keyed(const Json& list,
                                                       const std::function<std::string(const Json&)>& key) {
    // The pointers lead into `list`, which must outlive the result.
    std::vector<std::pair<std::string, const Json*>> out;
    if (!list.is_array()) return out;
    std::map<std::string, int> seen;
    for (const auto& e : list) {
        std::string k = key(e);
        // Counts the plain key, before any suffix: x, x, x become x, x#2, x#3. The second x of one
        // file is therefore compared with the second x of the other.
        const int n = ++seen[k];
        if (n > 1) k += Fmt("#%d", n);
        out.emplace_back(std::move(k), &e);
    }
    return out;
}

class Differ {
public:
    std::vector<Difference> result;

    // Picks the comparison for two unequal values. The key table comes before the shape tests, so
    // a listed name is matched by its key whatever its rows look like. An empty array passes as
    // either shape, so [] against a list of pairs reports each row as present on one side. Values
    // of different kinds give one difference holding both whole.
    void Value(const std::string& field, const std::string& name, const Json& a, const Json& b) {
        if (a == b) return;
        if (a.is_object() && b.is_object()) return Object(field, a, b);
        if (a.is_array() && b.is_array()) {
            if (const KeyOf key = KeyFor(name)) return Records(field, a, b, key);
            if ((IsPairList(a) || a.empty()) && (IsPairList(b) || b.empty()))
                return Records(field, a, b, [](const Json& r) { return Text(r[0]); }, true);
            if ((IsTextList(a) || a.empty()) && (IsTextList(b) || b.empty())) return Members(field, a, b);
            return Positions(field, a, b);
        }
        result.push_back({field, "both", a, b});
    }

    void Object(const std::string& prefix, const Json& a, const Json& b) {
        for (const auto& [k, v] : a.items()) {
            const std::string field = prefix.empty() ? k : prefix + "." + k;
            // Only the report's own FileName is skipped, since the prefix is empty just at the
            // top; a nested member of that name is compared.
            if (prefix.empty() && k == "FileName") continue;
            if (b.contains(k)) Value(field, k, v, b[k]);
            else result.push_back({field, "A", v, nullptr});
        }
        for (const auto& [k, v] : b.items())
            if (!a.contains(k) && !(prefix.empty() && k == "FileName"))
                result.push_back({prefix.empty() ? k : prefix + "." + k, "B", nullptr, v});
    }

private:
    // Records matched by key; for [name, value] rows (`pairs`) the value is what is compared.
    void Records(const std::string& field, const Json& a, const Json& b,
                 const std::function<std::string(const Json&)>& key, bool pairs = false) {
        // Matching by key means that a record which only moved within its list is no difference.
        const auto ka = Keyed(a, key), kb = Keyed(b, key);
        std::map<std::string, const Json*> inB(kb.begin(), kb.end());
        std::set<std::string> inA;
        // The last dot is the one that counts, because keys may hold dots too:
        // Imports[a.dll].Functions gives Functions. Value needs this name to find the key again.
        const std::string list = field.substr(field.rfind('.') == std::string::npos ? 0 : field.rfind('.') + 1);
        for (const auto& [k, ra] : ka) {
            inA.insert(k);
            const std::string f = field + "[" + k + "]";
            const auto it = inB.find(k);
            const Json& va = pairs ? (*ra)[1] : *ra;
            if (it == inB.end()) {
                result.push_back({f, "A", va, nullptr});
                continue;
            }
            const Json& vb = pairs ? (*it->second)[1] : *it->second;
            if (va == vb) continue;
            if (va.is_object() && vb.is_object()) Object(f, va, vb);
            else Value(f, list, va, vb);
        }
        for (const auto& [k, rb] : kb)
            if (!inA.count(k)) result.push_back({field + "[" + k + "]", "B", nullptr, pairs ? (*rb)[1] : *rb});
    }

    // Order is ignored but repeats count. With A = x, x, y and B = x, z, the first x uses up B's
    // only one, so the second x and y are only in A, and the z left over is only in B.
    void Members(const std::string& field, const Json& a, const Json& b) {
        std::multiset<std::string> sa, sb;
        for (const auto& e : a) sa.insert(e.get<std::string>());
        for (const auto& e : b) sb.insert(e.get<std::string>());
        for (const auto& e : a) {
            const std::string s = e.get<std::string>();
            // Erasing by iterator removes one occurrence; erasing by value would drop all equal
            // ones and lose the count.
            if (auto it = sb.find(s); it != sb.end()) sb.erase(it);
            else result.push_back({field + "[" + s + "]", "A", e, nullptr});
        }
        for (const auto& s : sb) result.push_back({field + "[" + s + "]", "B", nullptr, Json(s)});
    }

    // The fallback for lists with no key: an insertion shifts everything after it. For 1, 2
    // against 0, 1, 2 it reports [0] and [1] as changed and [2] as only in B.
    void Positions(const std::string& field, const Json& a, const Json& b) {
        const std::size_t n = std::max(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::string f = field + Fmt("[%d]", i);
            if (i >= b.size()) result.push_back({f, "A", a[i], nullptr});
            else if (i >= a.size()) result.push_back({f, "B", nullptr, b[i]});
            else if (a[i] != b[i]) {
                // Objects are compared member by member, but unequal nested arrays are reported
                // whole.
                if (a[i].is_object() && b[i].is_object()) Object(f, a[i], b[i]);
                else result.push_back({f, "both", a[i], b[i]});
            }
        }
    }
};

// 64-bit FNV-1a: XOR first, then multiply, wrapping modulo 2^64. It is a quick fingerprint for
// spotting changes, not a cryptographic hash. Empty input returns the starting value.
std::uint64_t Fnv1a(ByteView v) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint64_t i = 0; i < v.size(); ++i) {
        h ^= v.data()[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Unlike Text, this keeps the quotes, so "5" and 5 look different, and line breaks inside a string
// are escaped.
std::string Shown(const Json& v) {
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::vector<Difference> DiffReports(const Json& a, const Json& b) {
    Differ d;
    d.Object("", a, b);
    return std::move(d.result);
}

// Adds a hash of the raw data to each section's record, so changed contents show up as
// Sections[NAME].Bytes even when all header fields agree.
Json DiffDocument(const TPEReader& reader, const ReportOptions& opts) {
    Json doc = JsonReport(reader, opts);
    const ByteView file = reader.View();
    auto& sections = doc["Sections"];
    // Bounded by both counts, since the records are paired with the reader's sections by index. If
    // the report has no section list, its size is 0 and nothing is added.
    for (std::int32_t i = 0; i < reader.SectionCount() && static_cast<std::size_t>(i) < sections.size(); ++i) {
        const TSectionItem s = reader.Sections(i);
        const std::uint64_t at = s.Data.PointerToRawData;
        // The size in the header may exceed what the file holds, so it is cut to the remaining
        // bytes: 0x400 declared with 0x200 left hashes 0x200.
        const std::uint64_t len = std::min<std::uint64_t>(s.Data.SizeOfRawData, file.remaining(at));
        sections[static_cast<std::size_t>(i)]["Bytes"] =
            Fmt("%016x", len == 0 ? Fnv1a({}) : Fnv1a(file.sub(at, len)));
    }
    return doc;
}

int RunDiff(const std::string& fileA, const std::string& fileB, bool json, bool headersOnly,
                const ReportOptions& opts, std::ostream& out, std::ostream& err) {
    Json docs[2];
    const std::string* files[2] = {&fileA, &fileB};
    bool invalid = false;
    for (int i = 0; i < 2; ++i) {
        TPEReader reader;
        // Both files are read with the same options, so the options themselves cause no
        // differences.
        reader.SetFindStrings(opts.strings);
        reader.SetReadHeadersOnly(headersOnly);
        // 1 already says "they differ", so a file that cannot be read is 2, as it always was.
        if (!OpenFile(reader, *files[i], err)) return kExitInvalid;
        docs[i] = DiffDocument(reader, opts);
        // Checked after the document is built, so that a change during that reading is noticed
        // too. Nothing has been written to `out` yet.
        if (ReportFileChanged(reader, *files[i], err)) return kExitInvalid;
        // Like the report of a file that is not valid, its differences are still printed.
        if (ReportNotValid(reader, *files[i], err)) invalid = true;
    }
    const auto diffs = DiffReports(docs[0], docs[1]);
    if (json) {
        Json list = Json::array();
        // An absent side is written as null, as a real null value would be; "In" tells the two
        // apart.
        for (const auto& d : diffs) list.push_back({{"Field", d.field}, {"In", d.in}, {"A", d.a}, {"B", d.b}});
        out << Json{{"A", fileA}, {"B", fileB}, {"Differences", std::move(list)}}.dump(
                   -1, ' ', false, Json::error_handler_t::replace)
            << '\n';
    } else {
        for (const auto& d : diffs) {
            if (d.in == "A") out << d.field << ": only in A: " << Shown(d.a) << '\n';
            else if (d.in == "B") out << d.field << ": only in B: " << Shown(d.b) << '\n';
            else out << d.field << ": " << Shown(d.a) << " -> " << Shown(d.b) << '\n';
        }
    }
    // An invalid file outranks the comparison: this status is returned whether or not differences
    // were printed.
    if (invalid) return kExitInvalid;
    return diffs.empty() ? kExitOk : kExitDiffers;
}

}  // namespace vestrel::cli
