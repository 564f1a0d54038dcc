// vestrel-cli --version-info FILE: the version resource's fixed fields, translations and strings.
#include <CLI/CLI.hpp>

#include "Command.h"

namespace vestrel::cli {

namespace {

// Prints one file's version resource. Declare ties the flag to chosen_; Run opens the file,
// fetches the parsed resource, makes sure the file did not change meanwhile, and leaves the field
// layout to VersionLines.
class VersionInfoCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override { return app.add_flag("--version-info", chosen_); }
    std::string Usage() const override {
        return "  --version-info FILE         the version resource: fixed fields, translations and\n"
               "                              every string table\n";
    }
    int Run(const Invocation& inv) override;

private:
    bool chosen_ = false;
};

int VersionInfoCommand::Run(const Invocation& inv) {
    if (inv.files.size() != 1)
        return UsageError(inv.err, "--version-info takes exactly one FILE");
    const std::string& file = inv.files[0];
    TPEReader reader;
    if (const int status = OpenValidFile(reader, file, inv.err); status != kExitOk) return status;
    const TVersionInformation* vi = reader.VersionInfo();
    // Asked after the resource is fetched but before anything goes to inv.out, so a changed file
    // gives kExitOpen and no partial listing.
    if (ReportFileChanged(reader, file, inv.err)) return kExitOpen;
    // A file without the resource is an answer, not a failure: one line and kExitOk.
    if (!vi || vi->BlockSize() == 0) {
        inv.out << file << ": no version resource\n";
        return kExitOk;
    }
    inv.out << file << ":\n";
    VersionLines(*vi, inv.out);
    return kExitOk;
}

}  // namespace

std::unique_ptr<Command> MakeVersionInfoCommand() { return std::make_unique<VersionInfoCommand>(); }

}  // namespace vestrel::cli
