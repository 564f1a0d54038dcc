// Two pages after the file's own structures: what the reader noticed while reading the file,
// and the security summary with the Authenticode signatures.
#include <QSplitter>
#include <QVBoxLayout>

#include "DisplayTableModel.h"
#include "Main.h"
#include "ReportView.h"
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
    // The splitter already took both lists as children when they were constructed; adding them
    // again in this order fixes the indexes 0 and 1 used by the stretch factors.
    split->addWidget(SecurityList);
    split->addWidget(SignatureList);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    return page;
}

void Twnd_pe_Main::FillWarnings() { WarnList->SetTable(MakeWarningTable(*FReader)); }

void Twnd_pe_Main::FillSecurity() {
    const TPEReader& r = *FReader;
    // Without PE headers both stay empty, and the tables below are still built from them, so a
    // previous file's rows are replaced.
    TAuthenticodeItems sigs;
    TSecuritySummary items;
    if (r.HasPEHeaders()) {
        // The signatures come first because the summary is computed from them as well.
        sigs = ReadAuthenticode(r);
        items = SecuritySummary(r, &sigs);
    }
    auto signatures = MakeSignatureTable(r, sigs);
    // The row count has to be read before the table is moved into the list below; a file without
    // signatures leaves the whole page to the summary.
    SignatureList->setVisible(signatures->RowCount() > 0);
    SecurityList->SetTable(MakeSecurityTable(r, std::move(items)));
    SignatureList->SetTable(std::move(signatures));
}

}  // namespace vestrel::viewer
