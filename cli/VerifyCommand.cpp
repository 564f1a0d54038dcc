// vestrel-cli --verify FILE...: every Authenticode signature of each file, nested ones included,
// one line each with its digest and signature verdicts. The exit status says whether every file
// is signed and every signature holds; trust in a root store is not judged.
#include <CLI/CLI.hpp>

#include "Command.h"
#include "core/Format.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel::cli {

namespace {

class VerifyCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override { return app.add_flag("--verify", chosen_); }
    std::string Usage() const override {
        return "  --verify FILE...            every Authenticode signature (nested ones too), one\n"
               "                              line each: digest and signature verdicts; exit 3\n"
               "                              when a file is unsigned or a signature fails (the\n"
               "                              certificate chain's trust is not checked)\n";
    }
    int Run(const Invocation& inv) override;

private:
    bool chosen_ = false;
};

// "FILE: entry 0 primary, sha256, signer CN=...: digest matches, signature verifies".
std::string SignatureLine(const std::string& file, const TAuthenticodeItem& s) {
    std::string line = Fmt("%s: entry %d %s", file, s.Entry, s.Nested ? "nested" : "primary");
    if (!s.Error.empty()) return line + ": not readable: " + s.Error;
    const std::string signer = !s.Signer.Subject.empty()
                                   ? s.Signer.Subject
                                   : Fmt("serial %s of %s (certificate not included)",
                                         s.Signer.Serial, s.Signer.Issuer);
    return line + Fmt(", %s, signer %s: %s, %s", s.DigestAlgorithm, signer,
                      s.DigestMatches ? "digest matches" : "digest does not match",
                      s.SignatureVerifies ? "signature verifies" : "signature does not verify");
}

bool Holds(const TAuthenticodeItem& s) {
    return s.Error.empty() && s.DigestMatches && s.SignatureVerifies;
}

// Writes the file's lines; returns whether it is signed and every signature holds.
bool VerifyFile(const TPEReader& reader, const std::string& file, std::ostream& out) {
    const TAuthenticodeReader entries(reader);
    bool any = false, all = true;
    for (std::int32_t i = 0; i < entries.Count(); ++i)
        for (const TAuthenticodeItem& s : entries.Signatures(i)) {
            any = true;
            all = all && Holds(s);
            out << SignatureLine(file, s) << '\n';
        }
    if (any) return all;
    // Why it is not signed, in the security summary's words.
    std::string why = "not a PE image";
    if (reader.HasPEHeaders())
        for (const TSecurityItem& item : SecuritySummary(reader, TAuthenticodeTally{}))
            if (item.Name == std::string_view("Signed")) why = item.Why;
    out << file << ": not signed: " << why << '\n';
    return false;
}

int VerifyCommand::Run(const Invocation& inv) {
    if (inv.files.empty()) {
        inv.err << "vestrel-cli: --verify takes one FILE or more\n";
        return kExitUsage;
    }
    TPEReader reader;
    // Only the headers and the certificate table matter here.
    reader.SetScanClasses(false);
    reader.SetScanPackageInfo(false);
    reader.SetScanTLS(false);
    reader.SetScanLoadConfigList(false);
    reader.SetScanForms(false);
    reader.SetScanResources(false);
    reader.SetScanExports(false);
    reader.SetScanDebug(false);
    reader.SetScanExceptions(false);
    reader.SetScanImports(false);
    reader.SetScanCLR(false);
    bool openFailed = false, invalid = false, failed = false;
    for (const auto& file : inv.files) {
        const int status = OpenValidFile(reader, file, inv.err);
        if (status == kExitOpen) openFailed = true;
        if (status == kExitInvalid) invalid = true;
        if (status != kExitOk) continue;
        if (!VerifyFile(reader, file, inv.out)) failed = true;
        if (ReportFileChanged(reader, file, inv.err)) openFailed = true;
        reader.Close();
        if (!inv.out) break;
    }
    inv.out << "(" << kAuthenticodeTrustNote << ")\n";
    if (openFailed) return kExitOpen;
    if (invalid) return kExitInvalid;
    if (failed) return kExitUnverified;
    return kExitOk;
}

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }

}  // namespace vestrel::cli
