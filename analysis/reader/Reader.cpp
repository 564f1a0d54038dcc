// Opening, closing and the load pipeline.
#include <exception>

#include "Orvane_PE.h"
#include "identify/Identifier.h"
#include "identify/SignatureDatabase.h"
#include "rules/YaraRules.h"
#include "reader/Decoders.h"
#include "reader/FileData.h"
#include "reader/WholeFileScan.h"

namespace vestrel {

TPEReader::TPEReader()
    : FResults(std::make_unique<TReaderResults>()), FEntropy(std::make_unique<TEntropyState>()) {
    FCtx.Text = &FResults->Text;
}

TPEReader::~TPEReader() { Close(); }

ByteView TPEReader::View() const { return FMFB ? FMFB->View() : ByteView{}; }

bool TPEReader::FileChanged() const { return FMFB && FMFB->Changed(); }

// Results stay after the file is released: the entropy, computed on first use, is taken first.
void TPEReader::ReleaseFile() {
    Entropy();
    DetachTexts();
    DropFile();
}

void TPEReader::DetachTexts() {
    const ByteView v = View();
    TExportSlots& exports = FResults->Exports;
    if (exports.Address.empty() && exports.Count > 0) {
        std::vector<std::uint32_t> slots(static_cast<std::size_t>(exports.Count));
        for (std::uint64_t k = 0; k < exports.Count; ++k)
            slots[k] = ExportAddress(exports, v, static_cast<std::uint32_t>(k));
        exports.Address = std::move(slots);
    }
    if (FResults->Rich.Detached.empty() && FResults->Rich.Count > 0)
        FResults->Rich.Detached = RichHeader();
    TTextStore& text = FResults->Text;
    for (TExportNames& n : exports.Named) {
        text.Detach(n.Name, v);
        text.Detach(n.Forwarder, v);
    }
    DetachTextLists();
    for (TDebugRecord& d : FResults->Debug) text.Detach(d.Text, v);
    for (TCertRecord& c : FResults->Certificates) text.Detach(c.Data, v);
    if (FResults->ExceptionCopy.empty() && FResults->ExceptionCount > 0) {
        TExceptionData copy;
        copy.reserve(static_cast<std::size_t>(FResults->ExceptionCount));
        for (std::uint64_t i = 0; i < FResults->ExceptionCount; ++i)
            copy.push_back(ExceptionEntries(static_cast<std::int32_t>(i)));
        FResults->ExceptionCopy = std::move(copy);
    }
}

void TPEReader::DropFile() {
    // The pass reads the file: it ends first.
    FScan.reset();
    FScanChecksum.reset();
    FVI.reset();
    FMFB.reset();
    FCtx.View = {};
    FCtx.SectionTable.clear();
    FCtx.RvaIndex.clear();
    FEntropy->Hashed = 0;
    FEntropy->Prefix.clear();
    FEntropy->Prefix.shrink_to_fit();
    FEntropy->Memo.clear();
}

// Every result goes, its memory with it: the next file must not inherit a list's capacity.
void TPEReader::ResetResults() {
    FResults = std::make_unique<TReaderResults>();
    // The texts to come are read in the ANSI code page in force now.
    FResults->Text.Clear();
    FCtx = {};
    FCtx.Text = &FResults->Text;
}

void TPEReader::Close() {
    DropFile();
    FFilename.clear();
    ResetResults();
}

void TPEReader::SetFileName(const std::string& name) {
    Close();
    FFilename = name;
    FResults->Size = -1;
    FResults->MappedSize = -1;
    FMFB = FileData::Open(name, FResults->Size);  // throws with the system's text
    FResults->MappedSize = FResults->Size;
    if (FMFB->View().empty()) {
        FMFB.reset();  // a zero-length or unmappable file: no view, Valid stays false
        AddWarning("Headers", 0, FResults->Size == 0 ? "the file is empty" : "the file could not be mapped");
        return;
    }
    FResults->MappedSize = static_cast<std::int64_t>(FMFB->View().size());
    Analyze();
}

void TPEReader::OpenBuffer(std::string_view bytes, const std::string& name) {
    Close();
    FFilename = name;
    FResults->Size = FResults->MappedSize = static_cast<std::int64_t>(bytes.size());
    if (bytes.empty()) {
        AddWarning("Headers", 0, "the file is empty");
        return;
    }
    FMFB = FileData::FromBytes(bytes);
    Analyze();
}

// The load pipeline, in its order: each step runs when its option is set (none: always), and a
// fault inside a step ends that step only; what it stored stays, and why it stopped goes to the
// warnings list under the step's name.
struct TPEReader::TLoadStep {
    const char* Name;
    bool TReaderOptions::*Option;
    void (*Run)(TPEReader&);
};

const TPEReader::TLoadStep TPEReader::kLoadSteps[] = {
    {"Description", nullptr, [](TPEReader& r) { vestrel::ReadDescription(r.FCtx, *r.FResults); }},
    {"Strings", &TReaderOptions::FindStrings,
     [](TPEReader& r) { vestrel::ReadStrings(r.FCtx, *r.FResults); }},
    {"CLR", &TReaderOptions::ScanCLR, [](TPEReader& r) { vestrel::ReadCLR(r.FCtx, *r.FResults); }},
    {"Exports", &TReaderOptions::ScanExports,
     [](TPEReader& r) { vestrel::ReadExports(r.FCtx, *r.FResults); }},
    {"Imports", &TReaderOptions::ScanImports,
     [](TPEReader& r) { vestrel::ReadImports(r.FCtx, *r.FResults); }},
    {"Resources", &TReaderOptions::ScanResources,
     [](TPEReader& r) {
         vestrel::ReadResources(r.FCtx, *r.FResults, [&r](std::uint64_t offset, std::uint64_t size) {
             return r.FileRangeEntropy(offset, size);
         });
     }},
    {"Forms", &TReaderOptions::ScanForms, [](TPEReader& r) { vestrel::ReadForms(r.FCtx, *r.FResults); }},
    {"Debug", &TReaderOptions::ScanDebug, [](TPEReader& r) { vestrel::ReadDebug(r.FCtx, *r.FResults); }},
    {"Exceptions", &TReaderOptions::ScanExceptions,
     [](TPEReader& r) { vestrel::ReadExceptions(r.FCtx, *r.FResults); }},
    {"LoadConfig", &TReaderOptions::ScanLoadConfigList,
     [](TPEReader& r) { vestrel::ReadLoadConfig(r.FCtx, *r.FResults); }},
    {"TLS", &TReaderOptions::ScanTLS, [](TPEReader& r) { vestrel::ReadTLS(r.FCtx, *r.FResults); }},
    {"Certificates", &TReaderOptions::ScanCertificates,
     [](TPEReader& r) {
         vestrel::ReadCertificates(r.FCtx, *r.FResults, r.FOptions.ScanOnlyCertPresence);
     }},
    {"PackageDescription", &TReaderOptions::ScanPackageInfo,
     [](TPEReader& r) {
         vestrel::ReadPackageDescription(r.FCtx, *r.FResults, r.FOptions.ScanResources);
     }},
    {"RequiredPackages", &TReaderOptions::ScanPackageInfo,
     [](TPEReader& r) {
         vestrel::ReadRequiredPackages(r.FCtx, *r.FResults, r.FOptions.ScanResources);
     }},
    {"ContainedUnits", &TReaderOptions::ScanPackageInfo,
     [](TPEReader& r) {
         vestrel::ReadContainedUnits(r.FCtx, *r.FResults, r.FOptions.ScanResources);
     }},
    {"Edition", nullptr,
     [](TPEReader& r) { vestrel::ReadGDAL(r.FCtx, *r.FResults, r.FOptions.ScanResources); }},
    {"Classes", &TReaderOptions::ScanClasses,
     [](TPEReader& r) { vestrel::ReadClasses(r.FCtx, *r.FResults); }},
    {"Identification", nullptr,
     [](TPEReader& r) { TIdentifier(r, *r.FResults, r.FMFB.get()).Run(); }},
};

void TPEReader::RunStep(const TLoadStep& step) {
    try {
        step.Run(*this);
    } catch (const EDecodeError& e) {
        AddWarning(step.Name, e.Offset(), e.what());
    } catch (const std::exception& e) {
        AddWarning(step.Name, -1, e.what());
    }
}

void TPEReader::AddWarning(std::string Source, std::int64_t Offset, std::string Text) {
    FResults->Warnings.push_back({std::move(Source), Offset, std::move(Text)});
}

void TPEReader::Analyze() {
    AnalyzeImage();
    RunUserRules();
}

// The database's load warnings go to every file's list; its rows need a PE image. YARA reads
// any file's bytes.
void TPEReader::RunUserRules() {
    if (const auto& db = FOptions.SignatureDatabase) {
        for (const std::string& w : db->Warnings()) AddWarning("Signatures", -1, w);
        if (!FOptions.ReadHeadersOnly && FCtx.IsPEImage()) {
            static const TLoadStep kStep{"Signatures", nullptr, [](TPEReader& r) {
                r.FResults->ExternalSignatures = r.FOptions.SignatureDatabase->Match(r);
            }};
            RunStep(kStep);
        }
    }
    if (FOptions.YaraRules && !FOptions.ReadHeadersOnly) {
        static const TLoadStep kStep{"YARA", nullptr, [](TPEReader& r) {
            if (!r.FYaraScanner || r.FYaraScanner->Rules() != r.FOptions.YaraRules.get())
                r.FYaraScanner = std::make_shared<TYaraScanner>(r.FOptions.YaraRules);
            std::string error;
            std::vector<std::string> notes;
            const bool done = r.FYaraScanner->Scan(r.View(), r.FResults->YaraMatches, notes, error);
            for (std::string& n : notes) r.AddWarning("YARA", -1, std::move(n));
            if (!done) r.AddWarning("YARA", -1, error);
        }};
        RunStep(kStep);
    }
}

void TPEReader::AnalyzeImage() {
    const ByteView v = View();
    FCtx.View = v;
    FVI = std::make_unique<TVersionInformation>(v);

    if (FCtx.IsDOSImage()) {
        FCtx.Signature = IMAGE_DOS_SIGNATURE;
        const auto lfanew = static_cast<std::int32_t>(v.z32(0x3C));
        if (lfanew < FResults->MappedSize) {
            FVI->SetFileName(FFilename);
            // A fault in the resource tree ends the version resources' list; the reader says so.
            if (!FVI->ResourceListError().empty())
                AddWarning("VersionInfo", FVI->ResourceListErrorOffset(), FVI->ResourceListError());
            if (lfanew >= 0) {
                FCtx.NtHeaders = lfanew;
                const auto nt = static_cast<std::uint64_t>(lfanew);
                FCtx.Is64 = v.z16(nt + 24) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
                FCtx.Signature = v.z16(nt);
                FCtx.HeadersAddress = lfanew;
                // The section table starts where the loader looks for it: right after the
                // optional header, whose length the file header gives.
                FCtx.HeadersSize = 24u + v.z16(nt + 20);
            }
        }
    }

    // Why the file is not a PE image (or not an executable at all), when it is not.
    vestrel::CheckHeaders(FCtx, *FResults);
    if (!FCtx.IsDOSImage()) return;

    // Only a PE image has NT headers; the NE and LE headers stand at the same offset.
    if (FCtx.Signature != IMAGE_NT_SIGNATURE) FCtx.NtHeaders = -1;
    FCtx.ReadHeaderRecords();
    vestrel::ReadHeaders(FCtx, *FResults);
    FCtx.CacheSectionHeaders();
    if (FCtx.HasPEHeaders()) {
        FResults->LoadConfigRecord = vestrel::ReadLoadConfigRecord(FCtx);
        FResults->TLSRecord = vestrel::ReadTLSRecord(FCtx);
    }
    const bool loadPipeline = !FOptions.ReadHeadersOnly && FCtx.IsPEImage();
    if (FCtx.IsPEImage()) {
        const auto checksum = vestrel::CheckShape(FCtx, *FResults, loadPipeline && FMFB);
        if (loadPipeline && FMFB) StartScan(checksum ? &*checksum : nullptr);
    }
    if (loadPipeline) {
        // There is no data-only module load on this platform; nothing depends on it.
        for (const TLoadStep& step : kLoadSteps)
            if (!step.Option || FOptions.*step.Option) RunStep(step);
    }
    // The checksum warning and the outputs of a pass made at open are there when open returns.
    if (FScanChecksum) TakeScan();
    FResults->Valid = true;
}

IMAGE_EXPORT_DIRECTORY TPEReader::ExportDir() const {
    if (FResults->ExportDir < 0) return {};
    return View().readZ<IMAGE_EXPORT_DIRECTORY>(static_cast<std::uint64_t>(FResults->ExportDir));
}

}  // namespace vestrel
