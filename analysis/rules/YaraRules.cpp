// Compiling YARA rules and scanning the mapped bytes of a file with them.
#include "rules/YaraRules.h"

#include <yara.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace vestrel {

namespace {

namespace fs = std::filesystem;

// libyara's own state: set up with the first rule set and torn down with the last.
struct TYaraLibrary {
    // When this throws, the destructor does not run, so yr_finalize is called only after a
    // yr_initialize that succeeded.
    TYaraLibrary() {
        if (const int e = yr_initialize(); e != ERROR_SUCCESS)
            throw EPEReaderError(fmt::format("YARA cannot start (error {})", e));
    }
    ~TYaraLibrary() { yr_finalize(); }
};

void CompilerMessage(int level, const char* file, int line, const YR_RULE* rule,
                     const char* message, void* user) {
    if (level != YARA_ERROR_LEVEL_ERROR) return;
    const std::string where = rule ? fmt::format(" (rule {})", rule->identifier) : std::string();
    static_cast<std::vector<std::string>*>(user)->push_back(
        fmt::format("{}:{}: {}{}", file ? file : "rules", line, message, where));
}

// Owns one libyara compiler and the errors it reports. The callback keeps the address of Errors,
// so an object must stay where it was built and not be copied.
struct TCompiler {
    YR_COMPILER* C = nullptr;
    std::vector<std::string> Errors;
    TCompiler() {
        if (yr_compiler_create(&C) != ERROR_SUCCESS) throw EPEReaderError("YARA: out of memory");
        yr_compiler_set_callback(C, CompilerMessage, &Errors);
    }
    ~TCompiler() { yr_compiler_destroy(C); }
    // Call this after adding rules and before Rules(): libyara does not allow fetching rules from
    // a compiler that has met an error.
    void Check() const {
        if (!Errors.empty()) throw EYaraCompileError(Errors);
    }
    // The caller owns the result and must release it with yr_rules_destroy. It does not depend on
    // the compiler, which may be destroyed first.
    YR_RULES* Rules() const {
        YR_RULES* rules = nullptr;
        if (yr_compiler_get_rules(C, &rules) != ERROR_SUCCESS) throw EPEReaderError("YARA: out of memory");
        return rules;
    }
};

void AddFile(TCompiler& c, const fs::path& file, const std::string& ns) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) throw EPEReaderError(file.string() + ": " + std::strerror(errno));
    // After a file with errors the compiler takes no more: stop at the first.
    yr_compiler_add_file(c.C, f, ns.c_str(), file.c_str());
    // Closed before the check, because Check throws when the file has errors.
    std::fclose(f);
    c.Check();
}

// The comparison is case-sensitive, and it applies only to files found in a folder; a file named
// directly is compiled whatever its extension.
bool IsRulesFile(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".yar" || ext == ".yara";
}

// Refers to the caller's lists and is passed to ScanCallback as its user pointer, so it must live
// until the scan returns.
struct TScanOutput {
    TYaraMatches& Matches;
    std::vector<std::string>& Notes;
};

int ScanCallback(YR_SCAN_CONTEXT* context, int message, void* data, void* user) {
    auto& out = *static_cast<TScanOutput*>(user);
    if (message == CALLBACK_MSG_TOO_MANY_MATCHES) {
        // libyara stops recording this string's matches; the scan goes on.
        const auto* string = static_cast<const YR_STRING*>(data);
        out.Notes.push_back(fmt::format("YARA string {} has more than {} matches; the rest are not listed",
                                        string->identifier, YR_MAX_STRING_MATCHES));
        return CALLBACK_CONTINUE;
    }
    // Rules that did not match and the end of the scan are reported here as well; they add nothing
    // to the output.
    if (message != CALLBACK_MSG_RULE_MATCHING) return CALLBACK_CONTINUE;
    const auto* rule = static_cast<const YR_RULE*>(data);
    TYaraMatch m;
    m.Rule = rule->identifier;
    m.Namespace = rule->ns->name;
    const char* tag = nullptr;
    yr_rule_tags_foreach(rule, tag) m.Tags.emplace_back(tag);
    const YR_META* meta = nullptr;
    yr_rule_metas_foreach(rule, meta) {
        // Value takes an integer, a truth value or text. libyara keeps booleans in the integer
        // field too, so the type has to be tested to tell 1 from true.
        TYaraMeta item{meta->identifier, std::int64_t{0}};
        if (meta->type == META_TYPE_INTEGER) item.Value = std::int64_t{meta->integer};
        else if (meta->type == META_TYPE_BOOLEAN) item.Value = meta->integer != 0;
        else item.Value = std::string(meta->string ? meta->string : "");
        m.Meta.push_back(std::move(item));
    }
    const YR_STRING* string = nullptr;
    yr_rule_strings_foreach(rule, string) {
        // libyara keeps its matches in a notebook that does not align them (each follows the
        // copy of the previous match's bytes): each is copied out before it is read.
        const YR_MATCH* at = context->matches[string->idx].head;
        while (at) {
            YR_MATCH match;
            std::memcpy(&match, at, sizeof match);
            // Matches of strings marked private in the rule are left out, though the rule itself
            // is still listed. The offset within a memory block plus the block's base gives the
            // position in the scanned bytes.
            if (!match.is_private)
                m.Strings.push_back({string->identifier, match.base + match.offset, match.match_length});
            // The link is taken from the aligned copy as well, not through the pointer.
            at = match.next;
        }
    }
    // Matches were gathered string by string; this puts them in file order. With $a at 40 and $b
    // at 8 and 40 the result is $b 8, $a 40, $b 40, since a stable sort keeps the rule's order for
    // equal offsets.
    std::stable_sort(m.Strings.begin(), m.Strings.end(), [](const TYaraString& a, const TYaraString& b) {
        return a.Offset < b.Offset;
    });
    out.Matches.push_back(std::move(m));
    return CALLBACK_CONTINUE;
}

// Each rule set holds the library up for as long as it lives (compiling runs on one thread).
std::shared_ptr<TYaraLibrary> Library() {
    // A weak pointer, so that this static does not itself keep the library up after the last rule
    // set is gone. If starting it throws, the pointer stays empty and the next call tries again.
    static std::weak_ptr<TYaraLibrary> current;
    std::shared_ptr<TYaraLibrary> lib = current.lock();
    if (!lib) current = lib = std::make_shared<TYaraLibrary>();
    return lib;
}

}  // namespace

// The base class is initialised before FErrors, so the first message is read before the list is
// moved away.
EYaraCompileError::EYaraCompileError(std::vector<std::string> AErrors)
    : std::runtime_error(AErrors.empty() ? std::string("rules do not compile") : AErrors.front()),
      FErrors(std::move(AErrors)) {}

TYaraRules::TYaraRules() = default;

// The test covers a rule set whose FRules was never filled because fetching the compiled rules
// threw.
TYaraRules::~TYaraRules() {
    if (FRules) yr_rules_destroy(FRules);
}

std::shared_ptr<const TYaraRules> TYaraRules::Compile(const std::string& Path, int TimeoutSeconds) {
    // Declared before the compiler so that it is released after it: locals are destroyed in
    // reverse order.
    auto lib = Library();
    std::error_code ec;
    const fs::path root(Path);
    const bool folder = fs::is_directory(root, ec);
    TCompiler c;
    // A path that does not exist also comes this way, and AddFile reports why it cannot be opened.
    if (!folder) {
        AddFile(c, root, "default");
    } else {
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && IsRulesFile(it->path())) files.push_back(it->path());
        // Tested before the empty list, so that a folder that cannot be walked is not reported as
        // one without rules, and a walk cut short does not compile just part of them.
        if (ec) throw EPEReaderError(Path + ": " + ec.message());
        if (files.empty()) throw EYaraCompileError({Path + ": no .yar or .yara files in the folder"});
        // Directory order is unspecified; sorting fixes the order of compiling and therefore which
        // faulty file is reported first.
        std::sort(files.begin(), files.end());
        // Each file gets its relative path without extension as namespace, so net/http.yar becomes
        // "net/http" and may reuse a rule name found in another namespace.
        for (const fs::path& f : files)
            AddFile(c, f, fs::relative(f, root, ec).replace_extension().generic_string());
    }
    // The deleter holds the library, so yr_rules_destroy runs while libyara is still up, even when
    // this is the last rule set.
    std::shared_ptr<TYaraRules> rules(new TYaraRules, [lib](TYaraRules* r) { delete r; });
    rules->FRules = c.Rules();
    rules->FTimeout = TimeoutSeconds;
    return rules;
}

std::shared_ptr<const TYaraRules> TYaraRules::CompileText(const std::string& Text, int TimeoutSeconds) {
    auto lib = Library();
    TCompiler c;
    // The returned error count is not needed: the callback has collected the messages, and Check
    // throws them.
    yr_compiler_add_string(c.C, Text.c_str(), "default");
    c.Check();
    std::shared_ptr<TYaraRules> rules(new TYaraRules, [lib](TYaraRules* r) { delete r; });
    rules->FRules = c.Rules();
    rules->FTimeout = TimeoutSeconds;
    return rules;
}

// The scanner uses the compiled rules without owning them, so the shared pointer is kept for as
// long as the scanner lives. The body reads FRules because ARules has been moved from.
TYaraScanner::TYaraScanner(std::shared_ptr<const TYaraRules> ARules) : FRules(std::move(ARules)) {
    if (yr_scanner_create(FRules->Rules(), &FScanner) != ERROR_SUCCESS)
        throw EPEReaderError("YARA: out of memory");
    yr_scanner_set_timeout(FScanner, FRules->Timeout());
}

// The body runs before the members are destroyed, so the scanner goes before the rules it uses.
TYaraScanner::~TYaraScanner() {
    if (FScanner) yr_scanner_destroy(FScanner);
}

// Matches is replaced, Notes is only appended to, and Error is written only when the result is
// false.
bool TYaraScanner::Scan(const ByteView& Bytes, TYaraMatches& Matches,
                        std::vector<std::string>& Notes, std::string& Error) {
    Matches.clear();
    TScanOutput out{Matches, Notes};
    // Set anew for each scan because out is a local of this call.
    yr_scanner_set_callback(FScanner, ScanCallback, &out);
    static const std::uint8_t kNothing = 0;
    // Empty input is still scanned, with a valid address and length 0.
    const int e = yr_scanner_scan_mem(FScanner, Bytes.empty() ? &kNothing : Bytes.data(), Bytes.size());
    if (e == ERROR_SUCCESS) return true;
    // Rules reported before the failure are dropped, so a failed scan never yields a partial list;
    // notes already added stay.
    Matches.clear();
    if (e == ERROR_SCAN_TIMEOUT)
        Error = fmt::format("the YARA scan took longer than {} s and was stopped", FRules->Timeout());
    else if (e == ERROR_INSUFFICIENT_MEMORY)
        Error = "the YARA scan ran out of memory";
    else
        Error = fmt::format("the YARA scan failed (error {})", e);
    return false;
}

}  // namespace vestrel
