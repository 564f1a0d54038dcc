// vestrel-cli --form NAME FILE: the text of one form resource.
#include <CLI/CLI.hpp>

#include "Command.h"
#include "delphi/FormText.h"

namespace vestrel::cli {

namespace {

// Prints the text of one form, found by name, as the --form command. Run opens the file, looks the
// name up among the reader's forms, has GetFormSource convert that form to lines and joins them in
// memory. Output starts only once the conversion has worked and the file is known not to have
// changed, so a failure leaves nothing on inv.out.
class FormCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override { return app.add_option("--form", name_); }
    std::string Usage() const override {
        return "  --form NAME FILE            the text of form NAME (CR LF line ends, UTF-8 with a\n"
               "                              byte-order mark when it needs it); exit 64 when\n"
               "                              there is no such form, 2 when its data is malformed\n";
    }
    int Run(const Invocation& inv) override;

private:
    std::string name_;
};

int FormCommand::Run(const Invocation& inv) {
    if (inv.files.size() != 1) return UsageError(inv.err, "--form takes exactly one FILE");
    const std::string& file = inv.files[0];
    std::ostream& err = inv.err;
    TPEReader reader;
    if (const int status = OpenValidFile(reader, file, err); status != kExitOk) return status;
    std::int32_t index = -1;
    // The first match ends the loop, as index is then no longer negative. ASCII letter case is
    // ignored, so mainform finds MainForm.
    for (std::int32_t i = 0; i < reader.FormCount() && index < 0; ++i)
        if (SameTextAscii(reader.Forms(i), name_)) index = i;
    if (index < 0) {
        err << "vestrel-cli: " << file << ": no form named '" << name_ << "'";
        if (reader.FormCount() == 0) {
            err << " (the file has no forms)\n";
        } else {
            err << "; the forms are:";
            for (std::int32_t i = 0; i < reader.FormCount(); ++i) err << ' ' << reader.Forms(i);
            err << '\n';
        }
        // A wrong name counts as an error in the command line, not in the file.
        return kExitUsage;
    }
    TStringList lines;
    try {
        reader.GetFormSource(static_cast<std::uint32_t>(index), lines);
    } catch (const EFormStreamError& e) {
        err << "vestrel-cli: " << file << ": form " << reader.Forms(index) << ": " << e.what()
            << '\n';
        return kExitInvalid;
    }
    // The text as the conversion writes it: a byte-order mark when it needs UTF-8, CR LF.
    std::string text;
    bool ascii = true;
    for (const std::string& line : lines) {
        // Without the cast a signed char would hold byte 0xC3 as -61, which is below 0x80, and
        // UTF-8 text would pass for ASCII and lose its mark.
        for (const char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        text += line;
        text += "\r\n";
    }
    if (ReportFileChanged(reader, file, err)) return kExitOpen;
    if (!ascii) inv.out << "\xEF\xBB\xBF";
    inv.out << text;
    return kExitOk;
}

}  // namespace

std::unique_ptr<Command> MakeFormCommand() { return std::make_unique<FormCommand>(); }

}  // namespace vestrel::cli
