// One identification run over the reader's current file: the steps that name the overlay data,
// protector, packer, installer and compiler, the searches of the signature rows they ask for,
// and the evidence for each name.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Orvane_PE.h"
#include "identify/PatternSearch.h"
#include "identify/SearchRegion.h"
#include "identify/VersionStrings.h"

namespace vestrel {

// Reads the decoders' results through the reader's public face and writes the names and their
// evidence into `Out` (the reader's own results); releases the pages of large regions of `File`
// behind its searches when given.
class TIdentifier {
public:
    TIdentifier(const TPEReader& Reader, TReaderResults& Out, const FileData* File);
    void Run();

    // The names identification sets.
    enum class TField { OverlayDataType, Protector, Packer, Installer, Compiler };

private:
    // Where a row's first match stands.
    struct THit {
        std::int64_t Result = -1;      // what FindPattern gives for the row
        std::int64_t FileOffset = -1;  // file offset of the match, -1 when none
        std::string_view Region;       // the region searched (empty: none)
    };
    // The rows that search one region. They are searched together, on the first request for
    // any of them: one pass over the region for all of its rows.
    struct TRegionRows {
        TSearchRegion Region;
        std::vector<const TCompiledPattern*> Patterns;
        std::vector<std::int64_t> Found;  // per pattern: offset from Region.Start, -1: none
        bool Searched = false;
    };
    struct TRowSlot {
        std::size_t Group, Pattern;
        std::string Region;
    };

    // --- searches -----------------------------------------------------------------------
    // The compiled pattern of a row's text: shared for the signature tables' texts, else made
    // for this run.
    const TCompiledPattern& Compiled(std::string_view Text);
    void PlanRow(const TSearchPattern& Row);
    THit Search(const TSearchPattern& Row);
    // An OverlaySignatures row: whether its pattern stands at the very start of the overlay
    // (FindPattern result 0). Only that position counts, so only that position is read.
    bool MatchesAtOverlayStart(const TSearchPattern& Row);

    // --- the steps (Identify.cpp) -------------------------------------------------------
    void OverlayKind();
    void ProtectorAndPacker();
    void InstallerSteps();
    bool SectionExists(std::string_view Name) const;
    // True when some section X0 is directly followed by X1 ... (X not "UPX").
    bool HasNumberedSections(std::uint8_t First, std::uint8_t Last) const;
    const TVersionStrings& Versions();

    // --- compiler stages (Compiler.cpp) ---------------------------------------------------
    void CompilerStages();
    bool RichBuildStage();
    bool ReadOnlyDataStage();
    bool DataSectionStages();
    bool ClassSizeStage();
    bool BorlandDataStage();
    bool SignatureTableStage();
    void RichOrLinkerFallback();
    void ResourceOnlyStage();

    // --- names and evidence ----------------------------------------------------------------
    std::string& Name(TField Field);
    // Sets a name and makes this record the one that decided it (an empty value clears it).
    void Set(TField Field, std::string Value, std::string Rule, std::string_view Region = {},
             std::int64_t Offset = -1, std::string Detail = {});
    // Empties a name that was set, with a record of why.
    void Withdraw(TField Field, std::string Rule, std::string_view Region = {},
                  std::int64_t Offset = -1, std::string Detail = {});
    // Appends to a name; its deciding record follows, with Why added to its detail.
    void Append(TField Field, std::string_view Suffix, std::string_view Why);
    // The deciding record of a field (a copy), to put back with Restore.
    std::optional<TIdentificationEvidence> DecidingRecord(TField Field) const;
    void Restore(TField Field, const std::string& Value,
                 const std::optional<TIdentificationEvidence>& Record);
    void SetFromRow(TField Field, std::string Value, std::string_view Table, std::size_t Row,
                    const THit& Hit, std::string Detail = {});
    void Finish();

    const TPEReader& R;
    TReaderResults& Out;
    const FileData* File;
    ByteView V;
    std::uint64_t Mapped = 0;
    std::uint8_t LinkMajor = 0, LinkMinor = 0;
    bool HasClr = false;
    std::optional<TVersionStrings> VersionCache;

    std::deque<TCompiledPattern> OwnPatterns;  // patterns of texts outside the tables
    std::vector<TRegionRows> Groups;
    std::map<const TSearchPattern*, TRowSlot> Slots;
    std::string FirstSectionName;
    TSearchPattern ClassProbe;

    struct TRecord {
        TIdentificationEvidence Evidence;
        bool Current = true;  // false: replaced by a later record for the same field
    };
    std::vector<TRecord> Records;
    std::array<std::int64_t, 5> Deciding{-1, -1, -1, -1, -1};  // per field: index in Records
};

}  // namespace vestrel
