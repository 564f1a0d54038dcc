// TVersionInformation::SaveData: the rebuilt block is stored as the file's version resource
// through the safe save of resource edits (versioninfo/ResourceSave.h).
#include "Orvane_VersionInfo.h"
#include "versioninfo/ResourceSave.h"
#include "versioninfo/VersionBlockWriter.h"

namespace vestrel {

// Returns an empty string both when no block was read and when the writer refuses one, and drops
// the reason. SaveData calls BuildVersionBlock itself to keep that text.
std::string TVersionInformation::BuildBlock() const {
    if (FHeader.empty()) return {};
    std::string block, error;
    return BuildVersionBlock(FixedInfo(), FVI, block, error) ? block : std::string();
}

TResourceEdit TVersionInformation::BlockEdit(const std::string& block) const {
    TResourceEdit e;
    e.Type = {false, 16, {}};
    e.Name = {false, 1, {}};
    e.Lang = {false, FRL.empty() ? 0u : FRL[0].Lang & 0xFFFF, {}};
    e.CodePage = FRL.empty() ? 0u : FRL[0].CodePage;
    e.Data = block;
    e.Label = "VERSION/1";
    return e;
}

bool TVersionInformation::SaveData() {
    FLastError.clear();
    bool ok = false;
    if (FHeader.empty()) {
        FLastError = "no version block was read";
        return false;
    }
    std::string block;
    if (FRL.empty())
        FLastError = "the file has no version resource to store the block under";
    else if (BuildVersionBlock(FixedInfo(), FVI, block, FLastError))
        ok = SaveResourceEdits(FFilename, {BlockEdit(block)}, {FDropSignature, FFailPoint}, FLastError);
    if (ok) {
        // Later reads take the new file from disk, not the view of the old one.
        FMFB = {};
        FRMF = true;
    }
    FModified = false;
    return ok;
}

}  // namespace vestrel
