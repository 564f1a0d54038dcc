// The command table of vestrel-cli and the one parse of its arguments.
#include <CLI/CLI.hpp>

#include <map>
#include <sstream>

#include "Command.h"
#include "UserRules.h"

// VESTREL_VERSION is the CMake project version, defined by the build: one number for the
// program, the viewer's About box and the package.

namespace vestrel::cli {

// ---- the command table ---------------------------------------------------------------------
// Adding a command: write a class derived from Command (Command.h) in its own file cli/XCommand.cpp
// with a factory `std::unique_ptr<Command> MakeXCommand()`, declare the factory below and add
// one row to kCommands. The command declares its own options on the app in Declare(); the
// shared ones (--json, --strings, --headers-only, --all and FILE...) are read from the
// Invocation, for those the command lists in SharedOptions(). Rows are in usage-text order; the
// default command (the summary and JSON report) comes first and runs when no other is chosen.
std::unique_ptr<Command> MakeReportCommand();
std::unique_ptr<Command> MakeResourcesCommand();
std::unique_ptr<Command> MakeResourceCommand();
std::unique_ptr<Command> MakeFormCommand();
std::unique_ptr<Command> MakeBatchCommand();
std::unique_ptr<Command> MakeExtractAllCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeVersionInfoCommand();
std::unique_ptr<Command> MakeSetVersionCommand();
std::unique_ptr<Command> MakeVerifyCommand();

namespace {

using CommandFactory = std::unique_ptr<Command> (*)();

constexpr CommandFactory kCommands[] = {
    MakeReportCommand,     // FILE..., --json FILE...
    MakeResourcesCommand,  // --resources FILE
    MakeResourceCommand,   // --resource INDEX --as text|hex|raw|image FILE [-o OUT]
    MakeFormCommand,       // --form NAME FILE
    MakeBatchCommand,      // --json -r PATH... [-j N] [--only KEY,...]
    MakeExtractAllCommand, // --extract-all DIR FILE
    MakeDiffCommand,       // --diff A B
    MakeVersionInfoCommand, // --version-info FILE
    MakeSetVersionCommand,  // --set KEY=VALUE... [--file-version V] ... [--set-icon ICO] FILE
    MakeVerifyCommand,      // --verify FILE...
};

constexpr const char* kSharedUsage =
    "usage: vestrel-cli [--json] [--strings] [--headers-only] [--all] [--hashes NAME,...] FILE...\n";
constexpr const char* kExitUsageText =
    "exit status: 0 all files analysed, 1 a file could not be opened or changed\n"
    "             while it was read,\n"
    "             2 a file is not a valid executable,\n"
    "             3 (--verify) a file is unsigned or a signature fails, 64 usage\n";

std::vector<std::unique_ptr<Command>> MakeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    for (const CommandFactory make : kCommands) commands.push_back(make());
    return commands;
}

std::string Usage(const std::vector<std::unique_ptr<Command>>& commands) {
    std::string text = kSharedUsage;
    for (const auto& c : commands) text += c->Usage();
    return text + kExitUsageText;
}

}  // namespace

int UsageError(std::ostream& err, const std::string& message) {
    // One line, whatever the message holds (the argument library's texts may span lines).
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    err << "vestrel-cli: " << line << "\nvestrel-cli: see --help\n";
    return kExitUsage;
}

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const auto commands = MakeCommands();

    CLI::App app("vestrel-cli", "vestrel-cli");
    app.set_help_flag();  // the usage text is ours
    app.allow_extras();   // unknown options are reported below, in our words
    Invocation inv{{}, false, false, {}, out, err, {}, {}};
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    std::vector<std::string> hashNames;
    // One list per --hashes (it must not swallow the FILE arguments after it); several add up.
    CLI::Option* hashes = app.add_option("--hashes", hashNames)->delimiter(',')->allow_extra_args(false)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    UserRuleOptions rules;
    CLI::Option* signaturesOption = app.add_option("--signatures", rules.signatures)->allow_extra_args(false);
    CLI::Option* yaraOption = app.add_option("--yara", rules.yara);
    CLI::Option* timeoutOption = app.add_option("--yara-timeout", rules.yaraTimeout);
    struct Shared {
        SharedOption bit;
        CLI::Option* option;
    };
    const Shared shared[] = {
        {kOptJson, app.add_flag("--json", inv.json)},
        {kOptStrings, app.add_flag("--strings", inv.report.strings)},
        {kOptHeadersOnly, app.add_flag("--headers-only", inv.headersOnly)},
        {kOptAll, app.add_flag("--all", inv.report.all)},
        {kOptHashes, hashes},
        {kOptRules, signaturesOption},
        {kOptRules, yaraOption},
        {kOptRules, timeoutOption},
    };
    app.add_option("FILE", inv.files);

    // Each command's options; the first it adds is the one that chooses it.
    struct Declared {
        Command* command;
        CLI::Option* chooser;
        std::vector<CLI::Option*> companions;
    };
    std::vector<Declared> declared;
    for (const auto& c : commands) {
        const auto before = app.get_options().size();
        CLI::Option* chooser = c->Declare(app);
        std::vector<CLI::Option*> companions;
        const auto options = app.get_options();
        for (auto i = before; i < options.size(); ++i)
            if (options[i] != chooser) companions.push_back(options[i]);
        declared.push_back({c.get(), chooser, std::move(companions)});
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return UsageError(err, e.what());
    }
    if (help) {
        out << Usage(commands);
        return kExitOk;
    }
    if (version) {
        out << "vestrel-cli " << VESTREL_VERSION << '\n';
        return kExitOk;
    }
    for (const std::string& extra : app.remaining())
        if (extra != "--" && extra.size() > 1 && extra[0] == '-')
            return UsageError(err, "unknown option " + extra);

    // The chosen command: the one whose option was given, else the default.
    const Declared* chosen = nullptr;
    const CLI::Option* chosenBy = nullptr;  // the option given that chose it
    const Declared* fallback = nullptr;
    for (const Declared& d : declared) {
        if (!d.chooser) {
            if (!fallback) fallback = &d;
            continue;
        }
        const CLI::Option* given = d.chooser->count() ? d.chooser : nullptr;
        if (d.command->CompanionsChoose())
            for (const CLI::Option* o : d.companions)
                if (!given && o->count()) given = o;
        if (!given) continue;
        if (chosen)
            return UsageError(err, chosenBy->get_name() + " and " + given->get_name() +
                                       " cannot be combined");
        chosen = &d;
        chosenBy = given;
    }
    if (!chosen) chosen = fallback;
    for (const Declared& d : declared) {
        if (&d == chosen) continue;
        for (const CLI::Option* o : d.companions)
            if (o->count() > 0)
                return UsageError(err, o->get_name() + " goes with " +
                                           (d.chooser ? d.chooser->get_name() : "the report"));
    }
    for (const Shared& s : shared)
        if (s.option->count() > 0 && !(chosen->command->SharedOptions() & s.bit))
            return UsageError(err, "unknown option " + s.option->get_name() + " with " +
                                       (chosen->chooser ? chosen->chooser->get_name() : ""));
    std::string unknownHash;
    if (!ParseHashNames(hashNames, inv.report.hashes, unknownHash))
        return UsageError(err, "--hashes: no hash named " + unknownHash);
    if (chosen->command->SharedOptions() & kOptRules) {
        if (timeoutOption->count() > 0 && yaraOption->count() == 0)
            return UsageError(err, "--yara-timeout goes with --yara");
        if (rules.yaraTimeout < 0) return UsageError(err, "--yara-timeout takes seconds, 0 or more");
        if (const int status = LoadUserRules(rules, inv); status != kExitOk) return status;
    }
    return chosen->command->Run(inv);
}

}  // namespace vestrel::cli
