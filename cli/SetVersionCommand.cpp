// vestrel-cli --set KEY=VALUE... [--file-version a.b.c.d] [--product-version a.b.c.d]
// [--drop-signature] FILE: changes strings and version numbers of the version resource and
// reports what changed.
#include <CLI/CLI.hpp>

#include <charconv>

#include "Command.h"

namespace vestrel::cli {

namespace {

// "a.b.c.d", each part 0..65535.
bool ParseVersion(const std::string& text, TVersionNumber& v) {
    std::int32_t parts[4];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        // For an unsigned value from_chars accepts neither a sign nor leading spaces. A number too
        // large for unsigned comes back as an error, while 65536 parses and is refused by the
        // range test.
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || value > 0xFFFF) return false;
        parts[i] = static_cast<std::int32_t>(value);
        p = next;
        if (i < 3) {
            // The end is tested before the character is read, as the text may stop right after a
            // number.
            if (p == end || *p != '.') return false;
            ++p;
        }
    }
    // Refuses leftovers such as the ".5" in "1.2.3.4.5". The result is assigned after this test,
    // so v keeps its old value on failure.
    if (p != end) return false;
    v = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// Declare binds the options to the members below, and parsing fills them before Run reads them.
// Run then checks the words, applies the changes to a TVersionInformation in memory and saves
// once.
class SetVersionCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override {
        // Zero as the lower bound lets --set stand without words, for a call that changes version
        // numbers alone.
        CLI::Option* set = app.add_option("--set", sets_)->expected(0, CLI::detail::expected_max_vector_size);
        app.add_option("--file-version", fileVersion_);
        app.add_option("--product-version", productVersion_);
        app.add_flag("--drop-signature", dropSignature_);
        return set;
    }
    std::string Usage() const override {
        return "  --set KEY=VALUE... [--file-version a.b.c.d] [--product-version a.b.c.d]\n"
               "      [--drop-signature] FILE\n"
               "                              change strings of the version resource's first\n"
               "                              string table and its version numbers, in place;\n"
               "                              a signed file is changed only with --drop-signature\n"
               "                              (the signature is removed); exit 1 when the file\n"
               "                              cannot be changed (it then stays as it was)\n";
    }
    int Run(const Invocation& inv) override;

private:
    // Raw words as given after --set, which may include the FILE; Run sorts them.
    std::vector<std::string> sets_;
    // Empty means that the option was not given.
    std::string fileVersion_, productVersion_;
    bool dropSignature_ = false;
};

// Nothing goes to inv.out until SaveData has succeeded, so a reported change is one that was
// saved. Wrong arguments return kExitUsage before the file is loaded, and a missing version
// resource or string table returns kExitInvalid.
int SetVersionCommand::Run(const Invocation& inv) {
    // The option takes every word after it; a word without "=" is the FILE.
    std::vector<std::string> files = inv.files;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& s : sets_) {
        // Splits at the first "=", so "Comments=a=b" gives the key "Comments" and the value "a=b".
        // "Comments=" is accepted and gives an empty value.
        const auto eq = s.find('=');
        if (eq == std::string::npos) {
            files.push_back(s);
        } else if (eq == 0) {
            inv.err << "vestrel-cli: --set " << s << ": the key is empty\n";
            return kExitUsage;
        } else {
            pairs.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        }
    }
    // Counts the files from the command line together with the words without "=" found above.
    if (files.size() != 1) {
        inv.err << "vestrel-cli: --set takes exactly one FILE\n";
        return kExitUsage;
    }
    TVersionNumber fileVersion, productVersion;
    if (!fileVersion_.empty() && !ParseVersion(fileVersion_, fileVersion)) {
        inv.err << "vestrel-cli: --file-version " << fileVersion_ << ": expected a.b.c.d, each 0 to 65535\n";
        return kExitUsage;
    }
    if (!productVersion_.empty() && !ParseVersion(productVersion_, productVersion)) {
        inv.err << "vestrel-cli: --product-version " << productVersion_ << ": expected a.b.c.d, each 0 to 65535\n";
        return kExitUsage;
    }
    // --drop-signature by itself is not a change and is refused here.
    if (pairs.empty() && fileVersion_.empty() && productVersion_.empty()) {
        inv.err << "vestrel-cli: --set: nothing to change\n";
        return kExitUsage;
    }
    const std::string& file = files[0];
    TVersionInformation vi;
    vi.SetFileName(file);
    if (vi.BlockSize() == 0 || !vi.Valid()) {
        inv.err << "vestrel-cli: " << file << ": no valid version resource to change\n";
        return kExitInvalid;
    }
    // Strings are set in table 0 further down, so at least one table must exist. Version numbers
    // alone don't need one.
    if (!pairs.empty() && vi.StringTables().empty()) {
        inv.err << "vestrel-cli: " << file << ": the version resource has no string table\n";
        return kExitInvalid;
    }
    std::vector<std::string> changes;
    if (!fileVersion_.empty()) {
        // The old number has to be read before the setter below replaces it, or both sides of the
        // arrow would show the new one.
        changes.push_back("FileVersionNumber: " + VersionNumberText(vi.FileVersionNumber()) + " -> " +
                          VersionNumberText(fileVersion));
        vi.SetFileVersionNumber(fileVersion);
    }
    if (!productVersion_.empty()) {
        changes.push_back("ProductVersionNumber: " + VersionNumberText(vi.ProductVersionNumber()) + " -> " +
                          VersionNumberText(productVersion));
        vi.SetProductVersionNumber(productVersion);
    }
    for (const auto& [key, value] : pairs) {
        std::string before;
        bool had = false;
        // Stops at the first item whose name matches, and its value becomes the "before" text of
        // the report.
        for (int i = 0; i < vi.ItemCount() && !had; ++i)
            if (SameTextAscii(vi.Items(i).Name, key)) before = vi.Items(i).Value, had = true;
        vi.SetStringFileInfoValue(0, key, value);
        // Setting an absent key to an empty value is reported as no change; an existing one set to
        // empty shows as "old" -> "".
        if (!had && value.empty())
            changes.push_back(key + ": absent, stays absent");
        else
            changes.push_back(key + ": " + (had ? "\"" + before + "\"" : "(new)") + " -> \"" + value + "\"");
    }
    // Has to be set before SaveData, which does the saving.
    vi.SetDropSignature(dropSignature_);
    // On failure the collected change lines are dropped and only the error is shown, with status 1
    // as the usage text promises.
    if (!vi.SaveData()) {
        inv.err << "vestrel-cli: " << file << ": not changed: " << vi.LastError() << '\n';
        return kExitOpen;
    }
    for (const std::string& c : changes) inv.out << c << '\n';
    return kExitOk;
}

}  // namespace

// The class is local to this source file, so this function is how other code gets an instance.
std::unique_ptr<Command> MakeSetVersionCommand() { return std::make_unique<SetVersionCommand>(); }

}  // namespace vestrel::cli
