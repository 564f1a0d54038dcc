// The " Header " page: one header at a time as property/value rows, chosen with the sub-tabs at
// the bottom; " File " ends with the summary rows, " Metadata " adds the stream list.
#include <QFutureWatcher>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "DisplayTableModel.h"
#include "Main.h"
#include "ReportView.h"
#include "core/Format.h"

namespace vestrel::viewer {

namespace {

// These values are compared with tab positions, so they depend on the order in which
// FillHeaderStrip adds the tabs.
enum THeaderTab : int { htDOS = 0, htFile = 1, htOptional = 2, htCLR = 3, htMetadata = 4 };

// A row that holds flags names them in its value's tooltip; `header` is "File", "Optional" or
// "CLR" (HeaderFlagNames), or empty for a header without flags.
void AddRows(TTextTable& table, const NameValueList& list, const TPEReader& r,
             std::string_view header = {}) {
    for (int i = 0; i < list.Count(); ++i) {
        const std::string name = list.Name(i);
        table.AddRow({name, list.RowValue(i)});
        if (!header.empty())
            if (std::string flags = HeaderFlagNames(r, header, name); !flags.empty())
                table.SetLastToolTip(1, std::move(flags));
    }
}

}  // namespace

QWidget* Twnd_pe_Main::CreateHeaderPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    HdrList = new TReportView(QStringLiteral("HdrList"), page);
    MDSList = new TReportView(QStringLiteral("MDSList"), page);
    MDSList->setFixedHeight(147);
    MDSList->hide();
    // The Rich header's entries under the DOS rows, for a file that has one.
    auto* rich = new TReportView(QStringLiteral("RichList"), page);
    rich->setFixedHeight(147);
    rich->hide();
    tsHeader = new QTabBar(page);
    tsHeader->setObjectName(QStringLiteral("tsHeader"));
    tsHeader->setShape(QTabBar::RoundedSouth);
    tsHeader->setCursor(Qt::PointingHandCursor);
    tsHeader->setExpanding(false);
    tsHeader->setDrawBase(false);
    layout->addWidget(HdrList, 1);
    layout->addWidget(MDSList);
    layout->addWidget(rich);
    layout->addWidget(tsHeader);
    connect(tsHeader, &QTabBar::currentChanged, this, [this](int index) { DisplayHeader(index); });
    return page;
}

// The strip is rebuilt for every file; " File " is selected whatever was before.
void Twnd_pe_Main::FillHeaderStrip() {
    {
        const QSignalBlocker block(tsHeader);
        while (tsHeader->count() > 0) tsHeader->removeTab(0);
        tsHeader->addTab(QStringLiteral(" DOS "));
        tsHeader->addTab(QStringLiteral(" File "));
        if (FReader->Signature() == vestrel::IMAGE_NT_SIGNATURE) tsHeader->addTab(QStringLiteral(" Optional "));
        if (FReader->CLRHeaderCount() > 0) {
            tsHeader->addTab(QStringLiteral(" CLR "));
            tsHeader->addTab(QStringLiteral(" Metadata "));
        }
        tsHeader->setCurrentIndex(htFile);
    }
    tsHeader->updateGeometry();
    StartFileHash();
    DisplayHeader(tsHeader->currentIndex());
}

// The worker reads the file through a reader of its own (headers only, then the one pass for
// the hash), so the window's reader is never shared with another thread. The watcher belongs
// to the window: a window closed first gets no call back.
void Twnd_pe_Main::StartFileHash() {
    const std::uint64_t job = ++FHashJob;
    FFileSha256.clear();
    FHashDone = false;
    const std::string path = FReader->FileName();
    if (path.empty()) return;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        if (job != FHashJob) return;  // another file was opened meanwhile
        FFileSha256 = watcher->result();
        FHashDone = true;
        if (tsHeader->currentIndex() == htFile) DisplayHeader(htFile);
    });
    watcher->setFuture(QtConcurrent::run([path] {
        try {
            TPEReader r;
            r.SetReadHeadersOnly(true);
            r.SetFileName(path);
            return QString::fromStdString(r.WholeFileHashes(hsSHA256).SHA256);
        } catch (...) {
            return QString();  // gone or unreadable now: no hash
        }
    }));
}

void Twnd_pe_Main::DisplayHeader(int AIndex) {
    MDSList->hide();
    auto* rich = HdrList->parentWidget()->findChild<TReportView*>(QStringLiteral("RichList"));
    rich->hide();
    const TPEReader& r = *FReader;
    auto rows = MakePropertyTable(300, 300);
    switch (AIndex) {
        case htDOS:
            AddRows(*rows, r.DOSHeader(), r);
            rich->SetTable(MakeRichHeaderTable(r));
            rich->setVisible(r.RichHeaderCount() > 0);
            break;
        case htFile:
            AddRows(*rows, r.FileHeader(), r, "File");
            rows->AddRow({"Entropy", EntropyText(r.Entropy())});
            if (!r.Installer().empty()) rows->AddRow({"Installer", r.Installer()});
            if (!r.Packer().empty()) rows->AddRow({"Packer", r.Packer()});
            if (!r.Protector().empty()) rows->AddRow({"Protector", r.Protector()});
            if (!r.Compiler().empty()) rows->AddRow({"Compiler", r.Compiler()});
            if (!r.OverlayDataType().empty()) rows->AddRow({"Overlay data", r.OverlayDataType()});
            rows->AddRow({"ImpHash", r.ImpHash()});
            rows->AddRow({"SHA-256", FHashDone ? FFileSha256.toStdString() : std::string("...")});
            for (const TExternalSignature& s : r.ExternalSignatures())
                rows->AddRow({"External signature", s.Name});
            break;
        case htOptional: AddRows(*rows, r.OptionalHeader(), r, "Optional"); break;
        case htCLR: AddRows(*rows, r.CLRHeader(), r, "CLR"); break;
        case htMetadata:
            AddRows(*rows, r.MetadataHeader(), r);
            MDSList->SetTable(MakeMetadataStreamTable(r));
            MDSList->show();
            break;
        default: break;
    }
    HdrList->SetTable(std::move(rows));
}

}  // namespace vestrel::viewer
