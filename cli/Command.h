// The commands of vestrel-cli. Each command is one class in its own file; cli/Commands.cpp holds
// the table that lists them (see the comment there for adding one).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "Orvane_PE.h"
#include "Report.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace vestrel::cli {

// The options every command may read; which of them a command accepts is its SharedOptions().
enum SharedOption : unsigned {
    kOptJson = 1u << 0,         // --json
    kOptStrings = 1u << 1,      // --strings
    kOptHeadersOnly = 1u << 2,  // --headers-only
    kOptAll = 1u << 3,          // --all
    kOptHashes = 1u << 4,       // --hashes NAME,...
    kOptRules = 1u << 5,        // --signatures FILE, --yara PATH, --yara-timeout S
};

// What a command runs with: the shared options, the FILE arguments and the two output streams.
struct Invocation {
    std::vector<std::string> files;
    bool json = false;
    bool headersOnly = false;
    ReportOptions report;  // --strings, --all, --hashes
    std::ostream& out;
    std::ostream& err;
    // The user's rules, loaded once for the run (null: none), read by every reader.
    std::shared_ptr<const TSignatureDatabase> signatures;
    std::shared_ptr<const TYaraRules> yara;
};

class Command {
public:
    virtual ~Command() = default;
    // Adds the command's own options to the app and returns the one that chooses the command
    // (nullptr for the default command, which runs when no other is chosen). The other options
    // it adds are its companions: giving one without the command is a usage error.
    virtual CLI::Option* Declare(CLI::App& app) = 0;
    // True when any of the command's companions chooses it too (each stands alone).
    virtual bool CompanionsChoose() const { return false; }
    // The shared options the command takes (a SharedOption mask); any other is a usage error.
    virtual unsigned SharedOptions() const { return 0; }
    // Its lines of the usage text, each ending in a line end.
    virtual std::string Usage() const = 0;
    // Runs the command; returns the exit status (ExitCodes.h).
    virtual int Run(const Invocation& inv) = 0;
};

// Parses the arguments, chooses the command and runs it. Output goes to `out` and messages to
// `err`; returns the exit status (a failed write to `out` is the caller's to report).
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);
// A usage error: "vestrel-cli: MESSAGE" and "vestrel-cli: see --help" on `err`, each on one
// line; returns kExitUsage.
int UsageError(std::ostream& err, const std::string& message);

// ---- the one place that opens a file for a command ----------------------------------------

// Opens and analyses FILE with the reader's options. When it cannot be opened: tells `err`
// ("vestrel-cli: FILE: <system error text>"), closes the reader and returns false.
bool OpenFile(TPEReader& reader, const std::string& file, std::ostream& err);
// True, after telling `err` ("vestrel-cli: FILE: File is not valid Portable Executable"), when
// the open file is not a valid executable.
bool ReportNotValid(const TPEReader& reader, const std::string& file, std::ostream& err);
// Hands the run's rules to a reader.
void ApplyUserRules(const Invocation& inv, TPEReader& reader);
// OpenFile, then ReportNotValid: kExitOk, kExitOpen or kExitInvalid.
int OpenValidFile(TPEReader& reader, const std::string& file, std::ostream& err);

}  // namespace vestrel::cli
