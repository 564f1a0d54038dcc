// vestrel-cli --diff A B: what differs between the analyses of two files (cli/Diff.cpp).
#include <CLI/CLI.hpp>

#include "Command.h"
#include "Diff.h"

namespace vestrel::cli {

namespace {

// Offers --diff as a command and passes its two file names, with the shared options that apply, on
// to RunDiff, whose result becomes the exit status. Declare ties the option to files_, so the
// parser must have run before Run can use the names.
class DiffCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override {
        // expected(2) has the parser take both values after --diff, so A and B land in files_ and
        // not in inv.files.
        return app.add_option("--diff", files_)->expected(2);
    }
    unsigned SharedOptions() const override { return kOptJson | kOptStrings | kOptHeadersOnly; }
    std::string Usage() const override {
        return "  --diff A B                  the fields in which the analyses of A and B differ,\n"
               "                              records matched by name (sections, imports, exports,\n"
               "                              resources, header rows); with --json one document;\n"
               "                              exit 0 when nothing differs, 1 when something does,\n"
               "                              2 when a file cannot be opened or is not a valid\n"
               "                              executable (its differences still printed)\n";
    }
    int Run(const Invocation& inv) override {
        // A name in inv.files is one too many, such as C in --diff A B C, and is refused rather
        // than ignored.
        if (files_.size() != 2 || !inv.files.empty())
            return UsageError(inv.err, "--diff takes exactly two files");
        return RunDiff(files_[0], files_[1], inv.json, inv.headersOnly, inv.report, inv.out,
                       inv.err);
    }

private:
    std::vector<std::string> files_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }

}  // namespace vestrel::cli
