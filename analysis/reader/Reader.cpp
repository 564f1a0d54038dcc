// Opening, closing and the load pipeline.
#include <exception>

#include "Orvane_PE.h"
#include "reader/FileData.h"

namespace vestrel {

TPEReader::TPEReader() = default;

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
    if (FExp.Address.empty() && FExp.Count > 0) {
        std::vector<std::uint32_t> slots(static_cast<std::size_t>(FExp.Count));
        for (std::uint64_t k = 0; k < FExp.Count; ++k)
            slots[k] = v.u32(FExp.Functions + 4 * k);
        FExp.Address = std::move(slots);
    }
    if (FRich.Detached.empty() && FRich.Count > 0) FRich.Detached = RichHeader();
    for (TExportNames& n : FExp.Named) {
        FText.Detach(n.Name, v);
        FText.Detach(n.Forwarder, v);
    }
    DetachTextLists();
    for (TDebugRecord& d : FDT) FText.Detach(d.Text, v);
    for (TCertRecord& c : FCD) FText.Detach(c.Data, v);
    if (FXD.empty() && FXCount > 0) {
        TExceptionData copy;
        copy.reserve(static_cast<std::size_t>(FXCount));
        for (std::uint64_t i = 0; i < FXCount; ++i)
            copy.push_back(ExceptionEntries(static_cast<std::int32_t>(i)));
        FXD = std::move(copy);
    }
}

void TPEReader::DropFile() {
    FVI.reset();
    FMFB.reset();
    FSecHdr.clear();
    FRvaIndex.clear();
    FEntropyHashed = 0;
    FEntropyPrefix.clear();
    FEntropyPrefix.shrink_to_fit();
    FEntropyMemo.clear();
}

void TPEReader::ClearLists() {
    FCL.clear();
    FRP.clear();
    FCU.clear();
    FDFM.clear();
    FHDR.Clear();
    FDOS.Clear();
    FOPT.Clear();
    FCLR.Clear();
    FCLRMD.Clear();
    FLC.Clear();
    FTLS.Clear();
    FStrings.clear();
    FUniStrings.clear();
    FRes.clear();
    FResText.clear();
    FExp = {};
    FIT.clear();
    FDT.clear();
    TExceptionData().swap(FXD);
    FXPos = FXCount = 0;
    FCD.clear();
    FMDS.clear();
    FMDT.clear();
    FDesc.clear();
    FWarnings.clear();
    ClearTextLists();
    FText.Clear();
}

void TPEReader::Close() {
    DropFile();
    FFilename.clear();
    ClearLists();
    // Lists are released, not only emptied: the next file must not inherit their capacity.
    TStringList().swap(FStrings);
    TStringList().swap(FUniStrings);
    std::deque<TResourceEntry>().swap(FRes);
    std::vector<TTextRef>().swap(FResText);
}

void TPEReader::ResetResults() {
    FIPI = false;
    FCLRHeader = -1;
    FValid = false;
    FRich = {};
    FCompiler.clear();
    FPacker.clear();
    FInstaller.clear();
    FProtector.clear();
    FOverlayStart = -1;
    FTypeName.clear();
    FSigned = false;
    FLinkerVersion.clear();
    FDescription.clear();
    FOverlayDataType.clear();
    FIdentEvidence.clear();
    FFormSize = FResSize = 0;
    FFS.clear();
    FExportDir = -1;
    FExportDirPresent = false;
    FDebugExtDLLChars = 0;
    FSig = 0;
    FIs64 = false;
    FEntropy = 0;
    FEntropyDone = false;
    FGDAL = 0;
    FOS.clear();
    FEPSection.clear();
    FEPSectionIndex = -1;
    FFileOffset = 0;
    FNtHeaders = -1;
    FSecHdr.clear();
    FRvaIndex.clear();
    FHeadersAddress = -1;
    FHeadersSize = 0;
    FFlags = 0;
}

void TPEReader::SetFileName(const std::string& name) {
    Close();
    ResetResults();
    FFilename = name;
    FSize = -1;
    FMSize = -1;
    FMFB = FileData::Open(name, FSize);  // throws with the system's text
    FMSize = FSize;
    if (FMFB->View().empty()) {
        FMFB.reset();  // a zero-length or unmappable file: no view, Valid stays false
        return;
    }
    FMSize = static_cast<std::int64_t>(FMFB->View().size());
    Analyze();
}

void TPEReader::OpenBuffer(std::string_view bytes, const std::string& name) {
    Close();
    ResetResults();
    FFilename = name;
    FSize = FMSize = static_cast<std::int64_t>(bytes.size());
    if (bytes.empty()) return;
    FMFB = FileData::FromBytes(bytes);
    Analyze();
}

bool TPEReader::IsDOSImage() const { return View().z16(0) == IMAGE_DOS_SIGNATURE; }

bool TPEReader::IsPEImage() const {
    return FNtHeaders >= 0 &&
           View().contains(static_cast<std::uint64_t>(FNtHeaders), sizeof(TImageNtHeaders)) &&
           View().z32(static_cast<std::uint64_t>(FNtHeaders)) == IMAGE_NT_SIGNATURE;
}

// The load pipeline, in its order: each step runs when its option is set (none: always), and a
// fault inside a step ends that step only; what it stored stays, and why it stopped goes to the
// warnings list under the step's name.
struct TPEReader::TLoadStep {
    const char* Name;
    bool TPEReader::*Option;
    void (*Run)(TPEReader&);
};

const TPEReader::TLoadStep TPEReader::kLoadSteps[] = {
    {"Description", nullptr, [](TPEReader& r) { r.ReadDescription(); }},
    {"Strings", &TPEReader::FRS, [](TPEReader& r) { r.ReadStrings(); }},
    {"CLR", &TPEReader::FSCLR, [](TPEReader& r) { r.ReadCLR(); }},
    {"Exports", &TPEReader::FSE, [](TPEReader& r) { r.ReadExports(); }},
    {"Imports", &TPEReader::FSI, [](TPEReader& r) { r.FIs64 ? r.ReadImports64() : r.ReadImports32(); }},
    {"Resources", &TPEReader::FSR, [](TPEReader& r) { r.ReadResources(); }},
    {"Forms", &TPEReader::FSF, [](TPEReader& r) { r.ReadForms(); }},
    {"Debug", &TPEReader::FSD, [](TPEReader& r) { r.ReadDebug(); }},
    {"Exceptions", &TPEReader::FSX,
     [](TPEReader& r) { r.FIs64 ? r.ReadExceptions64() : r.ReadExceptions32(); }},
    {"LoadConfig", &TPEReader::FSLC,
     [](TPEReader& r) { r.FIs64 ? r.ReadLoadConfig64() : r.ReadLoadConfig32(); }},
    {"TLS", &TPEReader::FSTLS, [](TPEReader& r) { r.FIs64 ? r.ReadTLS64() : r.ReadTLS32(); }},
    {"Certificates", &TPEReader::FSCERT, [](TPEReader& r) { r.ReadCertificates(); }},
    {"PackageDescription", &TPEReader::FSPI, [](TPEReader& r) { r.ReadPackageDescription(); }},
    {"RequiredPackages", &TPEReader::FSPI, [](TPEReader& r) { r.ReadRequiredPackages(); }},
    {"ContainedUnits", &TPEReader::FSPI, [](TPEReader& r) { r.ReadContainedUnits(); }},
    {"Edition", nullptr, [](TPEReader& r) { r.FGDAL = r.ReadGDAL(); }},
    {"Classes", &TPEReader::FSC, [](TPEReader& r) { r.ReadClasses(); }},
    {"Identification", nullptr, [](TPEReader& r) { r.IdentifyFile(); }},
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
    FWarnings.push_back({std::move(Source), Offset, std::move(Text)});
}

void TPEReader::Analyze() {
    const ByteView v = View();
    FVI.reset();
    FNtHeaders = -1;
    FRP.clear();
    FCU.clear();
    FFlags = 0;
    FDesc.clear();

    FVI = std::make_unique<TVersionInformation>(v);

    if (IsDOSImage()) {
        FSig = IMAGE_DOS_SIGNATURE;
        const auto lfanew = static_cast<std::int32_t>(v.z32(0x3C));
        if (lfanew < FMSize) {
            FVI->SetFileName(FFilename);
            if (lfanew >= 0) {
                FNtHeaders = lfanew;
                const auto nt = static_cast<std::uint64_t>(lfanew);
                FIs64 = v.z16(nt + 24) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
                FSig = v.z16(nt);
                FHeadersAddress = lfanew;
                // The section table starts where the loader looks for it: right after the
                // optional header, whose length the file header gives.
                FHeadersSize = 24u + v.z16(nt + 20);
            }
        }
    }

    if (!IsDOSImage()) return;

    ReadHeaders();
    CacheSectionHeaders();
    if (IsPEImage()) CheckShape();
    if (!FRHO && IsPEImage()) {
        // There is no data-only module load on this platform; nothing depends on it.
        for (const TLoadStep& step : kLoadSteps)
            if (!step.Option || this->*step.Option) RunStep(step);
    }
    FValid = true;
}

IMAGE_EXPORT_DIRECTORY TPEReader::ExportDir() const {
    if (FExportDir < 0) return {};
    return View().readZ<IMAGE_EXPORT_DIRECTORY>(static_cast<std::uint64_t>(FExportDir));
}

}  // namespace vestrel
