// vestrel-cli --set KEY=VALUE... [--file-version V] [--product-version V] [--drop-signature]
// [--set-resource TYPE/NAME[/LANG] FILE] [--remove-resource TYPE/NAME[/LANG]]
// [--set-manifest FILE] [--requested-execution-level LEVEL] [--set-icon FILE.ico] FILE:
// edits the version resource and any other resource of FILE in one rewrite (one temporary
// file, one rename) and lists what changed. Each option stands alone or with the others.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Command.h"
#include "Extract.h"
#include "core/Format.h"
#include "core/Text.h"
#include "versioninfo/ResourceEdits.h"
#include "versioninfo/ResourceSave.h"
#include "versioninfo/VersionBlockWriter.h"

namespace vestrel::cli {

namespace {

// One to four parts "a[.b[.c[.d]]]", each 0..65535; missing parts are 0.
bool ParseVersion(const std::string& text, TVersionNumber& v) {
    std::int32_t parts[4] = {0, 0, 0, 0};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || value > 0xFFFF || next == p) return false;
        parts[i] = static_cast<std::int32_t>(value);
        p = next;
        if (p == end) break;
        if (*p != '.' || i == 3) return false;
        ++p;
    }
    if (p != end) return false;
    v = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

bool ReadInput(const std::string& path, std::string& data, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return error = "cannot read " + path + ": " + std::strerror(errno), false;
    std::ostringstream s;
    s << f.rdbuf();
    data = s.str();
    return true;
}

std::string Label(const TResId& type, const TResId& name, const TResId& lang) {
    const std::string t = type.IsName ? "\"" + ResIdText(type) + "\"" : ResourceTypeName(type.Id);
    return t + "/" + ResIdText(name) + "/" + ResIdText(lang);
}

// The first resource of a type (and name), in directory order, or nullptr.
const TRawResource* FirstOf(const std::vector<TRawResource>& list, const TResId& type, const TResId* name = nullptr) {
    const TRawResource* best = nullptr;
    for (const TRawResource& r : list)
        if (SameResId(r.Type, type) && (!name || SameResId(r.Name, *name)) && (!best || ResourceKeyLess(r, *best)))
            best = &r;
    return best;
}

class SetVersionCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override {
        CLI::Option* set = app.add_option("--set", sets_)->expected(0, CLI::detail::expected_max_vector_size);
        fileVersionOpt_ = app.add_option("--file-version", fileVersion_);
        productVersionOpt_ = app.add_option("--product-version", productVersion_);
        app.add_flag("--drop-signature", dropSignature_);
        app.add_option("--set-resource", setResource_)->allow_extra_args(false);
        app.add_option("--remove-resource", removeResource_)->allow_extra_args(false);
        app.add_option("--set-manifest", manifestFile_);
        app.add_option("--requested-execution-level", level_);
        app.add_option("--set-icon", iconFile_);
        return set;
    }
    bool CompanionsChoose() const override { return true; }
    std::string Usage() const override {
        return "  --set KEY=VALUE... [--file-version V] [--product-version V] [--drop-signature]\n"
               "      [--set-resource TYPE/NAME[/LANG] DATA] [--remove-resource TYPE/NAME[/LANG]]\n"
               "      [--set-manifest XML] [--requested-execution-level LEVEL] [--set-icon ICO]\n"
               "      FILE                    edit resources in place, in one rewrite, and list\n"
               "                              what changed; each option may stand alone:\n"
               "                              --set the version resource's first string table;\n"
               "                              --file-version, --product-version a[.b[.c[.d]]]\n"
               "                              (missing parts 0), also the FileVersion and\n"
               "                              ProductVersion strings of every table; a file\n"
               "                              without a version resource gets one (0409, 1200);\n"
               "                              --set-resource adds or replaces a resource with\n"
               "                              the bytes of DATA, --remove-resource removes one\n"
               "                              (every language without LANG); --set-manifest\n"
               "                              sets the manifest; --requested-execution-level\n"
               "                              asInvoker|highestAvailable|requireAdministrator;\n"
               "                              --set-icon the application icon from an .ico;\n"
               "                              a signed file only with --drop-signature (the\n"
               "                              signature is removed, also on its own); exit 1\n"
               "                              when the file cannot be changed (it then stays as\n"
               "                              it was: read-only, other hard links, a version\n"
               "                              resource that cannot be read), 2 not a valid\n"
               "                              executable, 64 a bad value\n";
    }
    int Run(const Invocation& inv) override;

private:
    int BadUsage(const Invocation& inv, const std::string& message) const { return UsageError(inv.err, message); }
    bool VersionEdits(const TPEReader& reader, const std::string& file, std::vector<TResourceEdit>& edits,
                      std::vector<std::string>& changes, std::string& error) const;

    std::vector<std::string> sets_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::string fileVersion_, productVersion_;
    CLI::Option* fileVersionOpt_ = nullptr;
    CLI::Option* productVersionOpt_ = nullptr;
    TVersionNumber fileNumber_, productNumber_;
    bool dropSignature_ = false;
    std::vector<std::pair<std::string, std::string>> setResource_;  // TYPE/NAME[/LANG], DATA
    std::vector<std::string> removeResource_;
    std::string manifestFile_, level_, iconFile_;
};

bool SetVersionCommand::VersionEdits(const TPEReader& reader, const std::string& file,
                                     std::vector<TResourceEdit>& edits, std::vector<std::string>& changes,
                                     std::string& error) const {
    const bool setFile = fileVersionOpt_->count() > 0, setProduct = productVersionOpt_->count() > 0;
    if (pairs_.empty() && !setFile && !setProduct) return true;
    TVersionInformation vi;
    vi.SetFileName(file);
    TResourceEdit edit;
    if (vi.BlockSize() == 0) {
        // A version resource of its own: U.S. English, Unicode strings.
        VS_FIXEDFILEINFO fixed{};
        fixed.dwSignature = VS_FFI_SIGNATURE;
        fixed.dwStrucVersion = 0x00010000;
        fixed.dwFileFlagsMask = 0x3F;
        fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
        fixed.dwFileType = (reader.NtFileHeader().Characteristics & 0x2000) ? 2 : 1;  // VFT_DLL, VFT_APP
        std::string block;
        if (!BuildVersionBlock(fixed, {{{static_cast<std::uint16_t>(kDefaultResourceLanguage), 1200}, {}}}, block, error))
            return false;
        vi.ReadBlock({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
        edit.Lang = {false, kDefaultResourceLanguage, {}};
        changes.push_back("VERSION/1/" + std::to_string(kDefaultResourceLanguage) + ": (new)");
    } else if (!vi.Valid()) {
        return error = "its version resource cannot be read", false;
    } else {
        edit = vi.BlockEdit({});
        if (vi.StringTables().empty() && !pairs_.empty()) {
            // A string table for the strings: U.S. English, Unicode.
            std::string block;
            if (!BuildVersionBlock(vi.FixedInfo(), {{{static_cast<std::uint16_t>(kDefaultResourceLanguage), 1200}, {}}},
                                   block, error))
                return false;
            vi.ReadBlock({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
            changes.push_back("StringTable 040904B0: (new)");
        }
    }
    if (setFile) {
        changes.push_back("FileVersionNumber: " + VersionNumberText(vi.FileVersionNumber()) + " -> " +
                          VersionNumberText(fileNumber_));
        vi.SetFileVersionNumber(fileNumber_);
    }
    if (setProduct) {
        changes.push_back("ProductVersionNumber: " + VersionNumberText(vi.ProductVersionNumber()) + " -> " +
                          VersionNumberText(productNumber_));
        vi.SetProductVersionNumber(productNumber_);
    }
    const auto setString = [&](int table, const std::string& key, const std::string& value) {
        const TStringFileInfo& t = vi.StringTables()[static_cast<std::size_t>(table)];
        std::string before;
        bool had = false;
        for (const TVersionStringValue& v : t.Values)
            if (!had && SameTextAscii(v.Name, key)) before = v.Value, had = true;
        vi.SetStringFileInfoValue(table, key, value);
        const std::string where = vi.StringTables().size() > 1 && table > 0
                                      ? Fmt(" (table %04X%04X)", t.Translation.Lang, t.Translation.CodePage)
                                      : std::string();
        if (!had && value.empty())
            changes.push_back(key + where + ": absent, stays absent");
        else
            changes.push_back(key + where + ": " + (had ? "\"" + before + "\"" : "(new)") + " -> \"" + value + "\"");
    };
    for (const auto& [key, value] : pairs_) setString(0, key, value);
    // The version strings follow the numbers unless --set gives them.
    const auto given = [&](const char* key) {
        for (const auto& [k, v] : pairs_)
            if (SameTextAscii(k, key)) return true;
        return false;
    };
    const int tables = static_cast<int>(vi.StringTables().size());
    for (int t = 0; t < tables; ++t) {
        if (setFile && !given("FileVersion")) setString(t, "FileVersion", VersionNumberText(fileNumber_));
        if (setProduct && !given("ProductVersion")) setString(t, "ProductVersion", VersionNumberText(productNumber_));
    }
    std::string block;
    if (!BuildVersionBlock(vi.FixedInfo(), vi.StringTables(), block, error)) return false;
    edit.Type = {false, 16, {}};
    edit.Name = {false, 1, {}};
    edit.Data = block;
    edits.push_back(edit);
    return true;
}

int SetVersionCommand::Run(const Invocation& inv) {
    // The option takes every word after it; its last word without "=" is the FILE.
    std::vector<std::string> files = inv.files;
    std::vector<std::string> words = sets_;
    std::string fileFromSet;
    if (files.empty())
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            if (it->find('=') == std::string::npos) {
                fileFromSet = *it;
                files.push_back(*it);
                words.erase(std::next(it).base());
                break;
            }
    pairs_.clear();
    for (const std::string& s : words) {
        const auto eq = s.find('=');
        if (eq == std::string::npos)
            return BadUsage(inv, "--set " + s + ": expected KEY=VALUE (KEY= for an empty value)");
        if (eq == 0) return BadUsage(inv, "--set " + s + ": the key is empty");
        pairs_.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    if (files.size() != 1) return BadUsage(inv, "resource edits take exactly one FILE");
    if (fileVersionOpt_->count() && !ParseVersion(fileVersion_, fileNumber_))
        return BadUsage(inv, "--file-version \"" + fileVersion_ + "\": expected a[.b[.c[.d]]], each 0 to 65535");
    if (productVersionOpt_->count() && !ParseVersion(productVersion_, productNumber_))
        return BadUsage(inv, "--product-version \"" + productVersion_ + "\": expected a[.b[.c[.d]]], each 0 to 65535");
    if (!level_.empty() && !IsExecutionLevel(level_))
        return BadUsage(inv, "--requested-execution-level " + level_ +
                              ": expected asInvoker, highestAvailable or requireAdministrator");
    struct Named {
        std::string text;
        ResourcePath path;
        TResId type, name, lang;
    };
    const auto parse = [&](const std::string& option, const std::string& text, Named& n, std::string& error) {
        const auto p = ParseResourcePath(text);
        if (!p) return error = option + " " + text + ": expected TYPE/NAME[/LANG]", false;
        n.text = text;
        n.path = *p;
        std::string why;
        if (!ResIdFromText(p->type, true, n.type, why) || !ResIdFromText(p->name, false, n.name, why) ||
            (p->lang && !ResIdFromText(*p->lang, false, n.lang, why)) || (p->lang && n.lang.IsName))
            return error = option + " " + text + ": " + (why.empty() ? "the language is a number" : why), false;
        return true;
    };
    std::vector<std::pair<Named, std::string>> sets;  // with their DATA file
    std::vector<Named> removes;
    std::string error;
    for (const auto& [path, data] : setResource_) {
        Named n;
        if (!parse("--set-resource", path, n, error)) return BadUsage(inv, error);
        sets.emplace_back(n, data);
    }
    for (const std::string& text : removeResource_) {
        Named n;
        if (!parse("--remove-resource", text, n, error)) return BadUsage(inv, error);
        removes.push_back(n);
    }
    const bool anyEdit = !pairs_.empty() || fileVersionOpt_->count() || productVersionOpt_->count() || dropSignature_ ||
                         !sets.empty() || !removes.empty() || !manifestFile_.empty() || !level_.empty() ||
                         !iconFile_.empty();
    std::error_code ec;
    if (!anyEdit && !fileFromSet.empty() && !std::filesystem::exists(fileFromSet, ec))
        return BadUsage(inv, "--set " + fileFromSet + ": expected KEY=VALUE (KEY= for an empty value), then FILE");
    if (!anyEdit) return BadUsage(inv, "--set: nothing to change");

    const std::string& file = files[0];
    TPEReader reader;
    reader.SetReadHeadersOnly(true);  // the edits read the resources themselves
    if (const int status = OpenValidFile(reader, file, inv.err); status != kExitOk) return status;
    const auto fail = [&](const std::string& why) {
        inv.err << "vestrel-cli: " << file << ": not changed: " << why << '\n';
        return kExitOpen;
    };
    std::vector<TRawResource> current;
    if (!CollectResources(reader.View(), current, error)) return fail(error);

    std::vector<TResourceEdit> edits;
    std::vector<std::string> changes;
    if (!VersionEdits(reader, file, edits, changes, error)) return fail(error);
    for (auto& [n, dataFile] : sets) {
        TResourceEdit e;
        if (!ReadInput(dataFile, e.Data, error)) return fail(error);
        e.Type = n.type;
        e.Name = n.name;
        const TRawResource* existing = FirstOf(current, n.type, &n.name);
        e.Lang = n.path.lang ? n.lang : existing ? existing->Lang : TResId{false, kDefaultResourceLanguage, {}};
        bool had = false;
        for (const TRawResource& r : current)
            had = had || (SameResId(r.Type, e.Type) && SameResId(r.Name, e.Name) && SameResId(r.Lang, e.Lang));
        changes.push_back(Label(e.Type, e.Name, e.Lang) + (had ? ": replaced, " : ": added, ") +
                          std::to_string(e.Data.size()) + " bytes");
        edits.push_back(std::move(e));
    }
    for (const Named& n : removes) {
        TResourceEdit e;
        e.Action = TResourceEdit::TAction::Remove;
        e.Type = n.type;
        e.Name = n.name;
        e.Lang = n.lang;
        e.AnyLang = !n.path.lang;
        e.Label = n.text;
        for (const TRawResource& r : current)
            if (SameResId(r.Type, e.Type) && SameResId(r.Name, e.Name) && (e.AnyLang || SameResId(r.Lang, e.Lang)))
                changes.push_back(Label(r.Type, r.Name, r.Lang) + ": removed");
        edits.push_back(std::move(e));
    }
    if (!manifestFile_.empty() || !level_.empty()) {
        const TResId type{false, RT_MANIFEST, {}};
        const TRawResource* existing = FirstOf(current, type);
        TResourceEdit e;
        e.Type = type;
        e.Name = existing ? existing->Name : TResId{false, 1, {}};
        e.Lang = existing ? existing->Lang : TResId{false, kDefaultResourceLanguage, {}};
        const std::string label = Label(e.Type, e.Name, e.Lang);
        if (!manifestFile_.empty()) {
            if (!ReadInput(manifestFile_, e.Data, error)) return fail(error);
            changes.push_back(label + (existing ? ": replaced, " : ": added, ") + std::to_string(e.Data.size()) + " bytes");
        } else if (existing) {
            e.Data = existing->Data;
        }
        if (!level_.empty()) {
            std::string before;
            if (e.Data.empty()) {
                e.Data = NewManifest(level_);
                changes.push_back(label + ": (new) requestedExecutionLevel " + level_);
            } else {
                if (!SetExecutionLevel(e.Data, level_, before, error)) return fail("the manifest: " + error);
                changes.push_back(label + ": requestedExecutionLevel " + (before.empty() ? "(none)" : before) + " -> " +
                                  level_);
            }
        }
        edits.push_back(std::move(e));
    }
    if (!iconFile_.empty()) {
        std::string ico, summary;
        if (!ReadInput(iconFile_, ico, error)) return fail(error);
        if (!IconEdits(current, ico, edits, summary, error)) return fail(iconFile_ + ": " + error);
        changes.push_back(summary);
    }
    const bool wasSigned = reader.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_SECURITY).Size != 0;
    const std::int64_t sizeBefore = reader.Size();
    reader.Close();

    TResourceRewrite result;
    if (!SaveResourceEdits(file, edits, {dropSignature_, TSaveFailPoint::None}, error, &result)) return fail(error);
    if (wasSigned) changes.push_back("Authenticode signature: removed");
    for (const std::string& c : changes) inv.out << c << '\n';
    const auto grew = static_cast<std::int64_t>(result.Image.size()) - sizeBefore;
    switch (result.Placement) {
        case TResourcePlacement::InPlace: inv.out << "resources: rewritten in place\n"; break;
        case TResourcePlacement::GrownLastSection:
            inv.out << Fmt("resources: in the last section, grown (the file grows by %d bytes)\n", grew);
            break;
        case TResourcePlacement::NewSection:
            inv.out << Fmt("resources: in a new section .rsrc2 (the file grows by %d bytes)\n", grew);
            break;
    }
    return kExitOk;
}

}  // namespace

// The class is local to this source file, so this function is how other code gets an instance.
std::unique_ptr<Command> MakeSetVersionCommand() { return std::make_unique<SetVersionCommand>(); }

}  // namespace vestrel::cli
