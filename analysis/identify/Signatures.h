// The signature database and its pattern search: the five tables of byte patterns that
// identification walks, the names of Rich build numbers, and the routines that turn a pattern
// text into bytes and find it in a region of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ByteView.h"

namespace vestrel {

// Which region of the file a signature row searches.
enum class TSearchStartType : std::uint8_t {
    sstOrigin,       // the start of the file (up to e_lfanew + 1024 bytes)
    sstEP,           // the raw data of the section holding the entry point
    sstSection,      // the raw data of one section: by ObjectName, else by Offset as index
    sstLastSection,  // the raw data of the last section (the one before it when that is empty)
    sstResource,     // the data of one resource: ObjectName, optionally "TYPE.NAME"
    sstOverlay,      // everything after the last section's raw data
    sstNETStream,    // the data of one .NET metadata stream, by ObjectName
    sstOffset,       // exactly the pattern's length at file offset Offset
};

// One signature. Texts are views of constant data (or of a caller's string for rows made at run
// time); a row is only read while it is searched.
struct TSearchPattern {
    std::string_view Name;     // reported when the row matches (may be empty)
    std::string_view NETName;  // compiler rows: reported instead of Name for .NET files
    std::uint8_t LinkerMajor = 0;  // 0: any linker; else exactly this major and LinkerMinor
    std::uint8_t LinkerMinor = 0;
    TSearchStartType SearchStart = TSearchStartType::sstOrigin;
    std::string_view ObjectName;  // section, resource or stream name
    std::int64_t Offset = -1;     // sstSection without name: index; sstOffset: file offset
    std::string_view Pattern;     // hexadecimal pairs, "??" for any byte
};

extern const TSearchPattern ProtectorSignatures[14];
extern const TSearchPattern PackerSignatures[14];
extern const TSearchPattern OverlaySignatures[13];
extern const TSearchPattern InstallerSignatures[13];
extern const TSearchPattern CompilerSignatures[63];

// Tool-set names by the build number of a Rich entry: each row names one or more numbers or
// inclusive ranges of numbers.
struct TBuildRange {
    std::uint16_t First = 1, Last = 0;  // First > Last: unused slot
    constexpr TBuildRange() = default;
    constexpr TBuildRange(std::uint16_t Build) : First(Build), Last(Build) {}
    constexpr TBuildRange(std::uint16_t AFirst, std::uint16_t ALast) : First(AFirst), Last(ALast) {}
};
struct TRichBuildName {
    std::string_view Name;
    TBuildRange Builds[7];
};
extern const TRichBuildName RichBuildNames[80];
// The name of a Rich build number, empty when no row names it.
std::string_view RichBuildName(std::uint16_t Build);

// Pattern text to bytes and wildcard flags (both of the same length). Pairs of hexadecimal
// digits stand back to back or are separated by one blank or comma; a pair that is not two
// hexadecimal digits is a wildcard.
void ParsePattern(std::string_view Text, std::vector<std::uint8_t>& Bytes,
                  std::vector<bool>& Wildcards);

// First match of Bytes (with Wildcards; empty: none) in the Length bytes of View at Start: the
// distance from Start for an sstOverlay search, otherwise the file offset; -1 when there is
// none or the region does not lie inside the view.
std::int64_t ScanForPattern(const ByteView& View, std::uint64_t Start, std::uint64_t Length,
                            const std::vector<std::uint8_t>& Bytes,
                            const std::vector<bool>& Wildcards, TSearchStartType Kind);

}  // namespace vestrel
