// Edition marker folds and the package flag words.
#include "delphi/Edition.h"

#include <bit>

namespace vestrel {

std::uint32_t EditionFromMarker(std::uint32_t W0, std::uint32_t W1, std::uint32_t W2,
                                std::uint32_t W3) {
    // Plain xor ignores the order of the words; the rotation in the second fold makes their order
    // count.
    const std::uint32_t first = W0 ^ W1 ^ W2 ^ W3;
    std::uint32_t second = W0;
    for (const std::uint32_t w : {W1, W2, W3}) second = std::rotr(second, kEditionRotation) ^ w;
    // Both folds must match the same entry. Four zero words fold to 0 twice, which fits the first
    // value of one edition but not its second, so the result is kNoEdition.
    for (const auto& e : kDelphiEditions)
        if (e.Value == first && e.SecondFold == second) return first;
    return kNoEdition;
}

std::string_view EditionName(std::uint32_t gdal) {
    for (const auto& e : kDelphiEditions)
        if (e.Value == gdal) return e.Name;
    return {};
}

std::vector<std::string> PackageFlagLines(std::string_view description, std::int32_t flags,
                                          std::uint32_t gdal) {
    const auto f = static_cast<std::uint32_t>(flags);
    std::vector<std::string> lines;
    if (!description.empty()) lines.push_back("Package description: " + std::string(description));

    std::string options;
    static constexpr std::pair<std::uint32_t, const char*> kOptions[] = {
        {0x1, "NeverBuild,"}, {0x2, "DesignOnly,"}, {0x4, "RunOnly,"}, {0x8, "IgnoreDupUnits,"}};
    for (const auto& [bit, word] : kOptions)
        if (f & bit) options += word;
    // Flags 0x6 build "DesignOnly,RunOnly," and lose the last comma here. With no option set there
    // is nothing to remove, and the line reads "Options: " alone.
    if (!options.empty()) options.pop_back();  // the final comma
    lines.push_back("Options: " + options);

    // The top two bits are compared together, so both set or both clear fall to Executable.
    switch (f & 0xC0000000u) {
        case 0x80000000u: lines.emplace_back("Type: Library"); break;
        case 0x40000000u: lines.emplace_back("Type: Package"); break;
        default: lines.emplace_back("Type: Executable"); break;
    }
    switch (f & 0x0C000000u) {
        case 0x00000000u: lines.emplace_back("Producer: Delphi 3 or C++ Builder 3"); break;
        case 0x08000000u: lines.emplace_back("Producer: C++ Builder 4 or later"); break;
        case 0x0C000000u: lines.emplace_back("Producer: Delphi 4 or later"); break;
        default: break;
    }
    // A `gdal` of 0 is itself an edition value and gets a line; kNoEdition has no name and gets
    // none.
    const std::string_view edition = EditionName(gdal);
    if (!edition.empty()) lines.push_back("Producer Edition: " + std::string(edition));
    return lines;
}

}  // namespace vestrel
