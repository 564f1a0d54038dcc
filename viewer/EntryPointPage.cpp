// The Entry Point page: the first instructions at the entry point, or from any file offset
// (DisassembleAt), as the library's disassembly gives them.
#include <QLabel>
#include <QVBoxLayout>

#include "Main.h"
#include "ReportView.h"
#include "disasm/Disassembly.h"
#include "display/DisplayTable.h"

namespace vestrel::viewer {

namespace {
// The count passed to Disassemble for each listing; the caption prints code.size(), so a shorter
// listing shows its true count.
constexpr int kInstructions = 200;

// Only the digits are upper-cased, which keeps the small x of the prefix. Shorter values are
// padded to eight digits and longer ones stay whole: 0x1a2b gives 0x00001A2B.
QString Hex(std::uint64_t v) {
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}
}  // namespace

// The caption and the list are kept in no member: FillEntryPoint and DisassembleAt find them by
// the object names given here, so a name changed here must change there too.
QWidget* Twnd_pe_Main::CreateEntryPointPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = new QLabel(page);
    caption->setObjectName(QStringLiteral("EPCaption"));
    caption->setContentsMargins(4, 2, 4, 0);
    auto* list = new TReportView(QStringLiteral("EPList"), page);
    list->setFont(FixedFont());
    layout->addWidget(caption);
    layout->addWidget(list, 1);
    return page;
}

void Twnd_pe_Main::FillEntryPoint() {
    const std::int64_t entry = EntryPointCodeOffset(*FReader);
    // The sign is tested before the cast: a negative offset turned unsigned would become a huge
    // file offset.
    if (entry >= 0 && CanDisassemble(*FReader)) {
        DisassembleAt(static_cast<std::uint64_t>(entry));
        return;
    }
    tsEntryPoint->findChild<QLabel*>(QStringLiteral("EPCaption"))->clear();
    tsEntryPoint->findChild<TReportView*>(QStringLiteral("EPList"))->Clear();
}

bool Twnd_pe_Main::HasEntryPointPage() const {
    return EntryPointCodeOffset(*FReader) >= 0 && CanDisassemble(*FReader);
}

void Twnd_pe_Main::DisassembleAt(std::uint64_t offset) {
    const TPEReader& r = *FReader;
    auto code = Disassemble(r, offset, kInstructions);
    const std::int64_t entry = EntryPointCodeOffset(r);
    QString caption = entry >= 0 && static_cast<std::uint64_t>(entry) == offset
                          ? QStringLiteral("Entry point, file offset %1").arg(Hex(offset))
                          : QStringLiteral("From file offset %1").arg(Hex(offset));
    // The size is read while code still holds the instructions; the call to MakeInstructionTable
    // below moves them out.
    if (!code.empty())
        caption += QStringLiteral(", %1 instruction(s)").arg(code.size());
    else
        caption += QStringLiteral(": no code to show");
    tsEntryPoint->findChild<QLabel*>(QStringLiteral("EPCaption"))->setText(caption);
    tsEntryPoint->findChild<TReportView*>(QStringLiteral("EPList"))
        ->SetTable(MakeInstructionTable(r, std::move(code)));
    // Asked from another page: show this one, even for a file whose entry point has none.
    if (ClientPanel->isVisible()) {
        // With ClientPanel hidden, the current tab stays as it is.
        pc->setTabVisible(pc->indexOf(tsEntryPoint), true);
        pc->setCurrentWidget(tsEntryPoint);
    }
}

}  // namespace vestrel::viewer
