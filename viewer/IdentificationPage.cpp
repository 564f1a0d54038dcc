// The Identification page: each name the identification gave (installer, packer, protector,
// compiler, overlay data), and under them the evidence that decided each, as `--explain` prints
// it. A row's offset can be shown on the Hex page.
#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include "DisplayTableModel.h"
#include "Main.h"
#include "ReportView.h"

namespace vestrel::viewer {

namespace {

// How many bytes an evidence row points at: a matched pattern's length ("pattern 504B0304 at
// ..."), else the one byte at its offset.
std::uint64_t EvidenceLength(const std::string& detail) {
    constexpr std::string_view kPattern = "pattern ";
    if (detail.rfind(kPattern, 0) != 0) return 1;
    std::size_t digits = 0;
    for (std::size_t i = kPattern.size(); i < detail.size() && detail[i] != ' '; ++i) ++digits;
    return digits >= 2 ? digits / 2 : 1;
}

}  // namespace

QWidget* Twnd_pe_Main::CreateIdentificationPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, page);
    auto* names = new TReportView(QStringLiteral("IdentNameList"), split);
    auto* evidence = new TReportView(QStringLiteral("EvidenceList"), split);
    split->addWidget(names);
    split->addWidget(evidence);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split);

    auto* showInHex = new QAction(QStringLiteral("Show in hex"), evidence);
    showInHex->setObjectName(QStringLiteral("acEvidenceShowInHex"));
    evidence->setContextMenuPolicy(Qt::CustomContextMenu);
    // The offset of the current row, -1 when it has none.
    const auto currentOffset = [evidence]() -> std::int64_t {
        const QModelIndex at = evidence->currentIndex();
        const TDisplayTable* table = evidence->Model()->Table();
        if (!at.isValid() || !table) return -1;
        const TRawValue raw = table->Raw(evidence->SourceRow(at.row()), table->ColumnByJsonKey("Offset"));
        const auto* offset = std::get_if<std::int64_t>(&raw);
        return offset ? *offset : -1;
    };
    connect(showInHex, &QAction::triggered, this, [this, evidence, currentOffset] {
        const std::int64_t offset = currentOffset();
        const TDisplayTable* table = evidence->Model()->Table();
        if (offset < 0 || !table) return;
        const int row = evidence->SourceRow(evidence->currentIndex().row());
        ShowInHex(static_cast<std::uint64_t>(offset),
                  EvidenceLength(table->Text(row, table->ColumnByJsonKey("Detail"))));
    });
    connect(evidence, &QWidget::customContextMenuRequested, this,
            [evidence, showInHex, currentOffset](const QPoint& at) {
                showInHex->setEnabled(currentOffset() >= 0);
                QMenu menu(evidence);
                menu.addAction(showInHex);
                menu.exec(evidence->viewport()->mapToGlobal(at));
            });
    return page;
}

void Twnd_pe_Main::FillIdentification() {
    const TPEReader& r = *FReader;
    auto names = MakePropertyTable(150, 400);
    const std::pair<const char*, const std::string&> rows[] = {
        {"Installer", r.Installer()}, {"Packer", r.Packer()},     {"Protector", r.Protector()},
        {"Compiler", r.Compiler()},   {"Overlay data", r.OverlayDataType()},
    };
    for (const auto& [name, value] : rows)
        if (!value.empty()) names->AddRow({name, value});
    tsIdentification->findChild<TReportView*>(QStringLiteral("IdentNameList"))->SetTable(std::move(names));
    tsIdentification->findChild<TReportView*>(QStringLiteral("EvidenceList"))
        ->SetTable(MakeIdentificationEvidenceTable(r));
}

bool Twnd_pe_Main::HasIdentificationPage() const { return FReader->HasPEHeaders(); }

}  // namespace vestrel::viewer
