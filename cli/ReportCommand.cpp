// vestrel-cli FILE...: the readable summary of each file, or with --json one JSON document per
// file (one line each).
#include <CLI/CLI.hpp>

#include "Command.h"

namespace vestrel::cli {

namespace {

// One reader serves the whole list of files in turn. A file that fails does not stop the others;
// its failure is only remembered for the exit status.
class ReportCommand : public Command {
public:
    // CLI11 keeps a reference to explain_ and fills it while parsing, so this object must outlive
    // the parse. The null result says that no option of its own selects this command.
    CLI::Option* Declare(CLI::App& app) override {
        app.add_flag("--explain", explain_);
        return nullptr;
    }
    unsigned SharedOptions() const override {
        return kOptJson | kOptStrings | kOptHeadersOnly | kOptAll;
    }
    std::string Usage() const override {
        return "  --json          one JSON document per file (one line each)\n"
               "  --strings       also collect embedded strings\n"
               "  --headers-only  read the headers only\n"
               "  --all           list every entry of long tables in the readable summary\n"
               "  --explain       under the identified names, the rule, region and offset that\n"
               "                  decided each\n"
               "  --version       the program's version\n";
    }
    int Run(const Invocation& inv) override;

private:
    bool explain_ = false;
};

int ReportCommand::Run(const Invocation& inv) {
    if (inv.files.empty()) return UsageError(inv.err, "no FILE given");
    // The invocation is const, so the options are copied to add the flag this command parsed
    // itself.
    ReportOptions report = inv.report;
    report.explain = explain_;
    TPEReader reader;
    reader.SetFindStrings(inv.report.strings);
    reader.SetReadHeadersOnly(inv.headersOnly);
    bool openFailed = false, invalid = false, first = true;
    for (const auto& file : inv.files) {
        if (!OpenFile(reader, file, inv.err)) {
            openFailed = true;
            continue;
        }
        if (inv.json) {
            WriteJsonReport(reader, report, inv.out);
            inv.out << '\n';
        } else {
            // The blank line goes between text reports only: with files A, B, C where B cannot be
            // opened, it appears once, before C.
            if (!first) inv.out << '\n';
            TextReport(reader, report, inv.out);
        }
        first = false;
        // Asked after the report, since the file may change while it is being read; the text is
        // already out, so only the message and the status can tell.
        if (ReportFileChanged(reader, file, inv.err)) openFailed = true;
        if (ReportNotValid(reader, file, inv.err)) invalid = true;
        reader.Close();  // release this file before the next one
        if (!inv.out) break;  // nobody reads the rest (the caller reports why)
    }
    // A file that could not be opened or that changed outranks an invalid one when both occurred.
    if (openFailed) return kExitOpen;
    if (invalid) return kExitInvalid;
    return kExitOk;
}

}  // namespace

std::unique_ptr<Command> MakeReportCommand() { return std::make_unique<ReportCommand>(); }

}  // namespace vestrel::cli
