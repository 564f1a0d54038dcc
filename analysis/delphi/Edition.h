// The edition marker (the 16-byte "DVCLAL" resource) and the words the viewer shows for the
// package flags. The three edition values live here only; the reader and the viewer both use
// this table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

struct TDelphiEdition {
    std::uint32_t Value;       // the first fold: W0 xor W1 xor W2 xor W3, stored in GDAL
    std::uint32_t SecondFold;  // W0, then for W1..W3: rotate right by kEditionRotation, xor
    const char* Name;          // the viewer's words
};

inline constexpr unsigned kEditionRotation = 5;
inline constexpr std::uint32_t kNoEdition = 0xFFFFFFFFu;

inline constexpr std::array<TDelphiEdition, 3> kDelphiEditions{{
    {0xFFFFFFF0u, 0x42C3ECEFu, "Standard/Personal"},
    {0xFFFFEBF0u, 0x20F7AEB6u, "Professional"},
    {0x00000000u, 0xD1C2F74Eu, "Enterprise/ClientServer"},
}};

// The edition value of a marker's four little-endian words, or kNoEdition when the two folds
// match none of the three editions.
std::uint32_t EditionFromMarker(std::uint32_t W0, std::uint32_t W1, std::uint32_t W2,
                                std::uint32_t W3);
// The name of an edition value; empty for any other value.
std::string_view EditionName(std::uint32_t gdal);

// The lines of the viewer's flags page: the description (when not empty), "Options: ...",
// "Type: ...", "Producer: ..." (not for producer bits 0x04000000) and "Producer Edition: ..."
// (only for an edition value).
std::vector<std::string> PackageFlagLines(std::string_view description, std::int32_t flags,
                                          std::uint32_t gdal);

}  // namespace vestrel
