// Two pages after the file's own structures: what the reader noticed while reading the file,
// and the security summary with the Authenticode signatures.
#include <QSplitter>
#include <QVBoxLayout>

#include "DisplayTableModel.h"
#include "Main.h"
#include "ReportView.h"
#include "core/Format.h"
#include "security/Authenticode.h"
#include "security/Security.h"

namespace vestrel::viewer {

QWidget* Twnd_pe_Main::CreateWarningPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    WarnList = new TReportView(QStringLiteral("WarnList"), page);
    layout->addWidget(WarnList);
    return page;
}

QWidget* Twnd_pe_Main::CreateSecurityPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, page);
    SecurityList = new TReportView(QStringLiteral("SecurityList"), split);
    SignatureList = new TReportView(QStringLiteral("SignatureList"), split);
    split->addWidget(SecurityList);
    split->addWidget(SignatureList);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    return page;
}

void Twnd_pe_Main::FillWarnings() {
    auto rows = std::make_unique<TTextTable>(std::vector<TDisplayColumn>{
        {"Source", {}, TColumnAlign::Left, 150},
        {"Offset", {}, TColumnAlign::Left, 100},
        {"Text", {}, TColumnAlign::Left, 600}});
    for (const TWarning& w : FReader->Warnings())
        rows->AddRow({w.Source, w.Offset < 0 ? std::string() : Fmt("0x%8.8X", w.Offset), w.Text},
                     {w.Source, w.Offset < 0 ? TRawValue() : TRawValue(w.Offset), w.Text});
    WarnList->SetTable(std::move(rows));
}

void Twnd_pe_Main::FillSecurity() {
    const TPEReader& r = *FReader;
    auto items = std::make_unique<TTextTable>(std::vector<TDisplayColumn>{
        {"Item", {}, TColumnAlign::Left, 150},
        {"Value", {}, TColumnAlign::Center, 70},
        {"Why", {}, TColumnAlign::Left, 600}});
    auto signatures = MakePropertyTable(200, 600);
    if (r.HasPEHeaders()) {
        const TAuthenticodeItems sigs = ReadAuthenticode(r);
        for (const TSecurityItem& item : SecuritySummary(r, &sigs)) {
            const char* value = item.Value == TSecurityValue::svYes  ? "true"
                                : item.Value == TSecurityValue::svNo ? "false"
                                                                     : "n.a.";
            items->AddRow({item.Name, value, item.Why});
        }
        for (std::size_t i = 0; i < sigs.size(); ++i) {
            const TAuthenticodeItem& s = sigs[i];
            const auto yes = [](bool v) { return std::string(v ? "yes" : "no"); };
            signatures->AddRow({Fmt("Entry %d", i), s.Type});
            if (!s.Error.empty()) signatures->AddRow({"Error", s.Error});
            if (!s.Signer.Serial.empty()) {
                signatures->AddRow({"Signer", s.Signer.Subject});
                signatures->AddRow({"Issuer", s.Signer.Issuer});
                signatures->AddRow({"Serial", s.Signer.Serial});
            }
            if (!s.DigestAlgorithm.empty()) {
                signatures->AddRow({"Digest algorithm", s.DigestAlgorithm});
                signatures->AddRow({"Signed digest", s.SignedDigest});
                signatures->AddRow({"Computed digest", s.ComputedDigest});
                signatures->AddRow({"Digest matches", yes(s.DigestMatches)});
            }
            if (s.Error.empty()) signatures->AddRow({"Signature verifies", yes(s.SignatureVerifies)});
            if (!s.SigningTime.empty()) signatures->AddRow({"Signing time", s.SigningTime});
            if (!s.Timestamp.empty())
                signatures->AddRow({"Timestamp", s.Timestamp + " (" + s.TimestampKind + ")"});
            for (const TAuthenticodeCertificate& c : s.Certificates)
                signatures->AddRow({"Certificate", Fmt("%s (issuer %s, serial %s, %s to %s)", c.Subject,
                                                       c.Issuer, c.Serial, c.NotBefore, c.NotAfter)});
        }
        if (!sigs.empty()) signatures->AddRow({"Note", kAuthenticodeTrustNote});
    }
    SignatureList->setVisible(signatures->RowCount() > 0);
    SecurityList->SetTable(std::move(items));
    SignatureList->SetTable(std::move(signatures));
}

}  // namespace vestrel::viewer
