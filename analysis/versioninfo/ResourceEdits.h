// The resource edits beyond the version block, each turned into a list of TResourceEdit for one
// rewrite (versioninfo/ResourceSectionRewriter.h): resource ids from their texts, the
// application icon from an .ico file, and the manifest's requested execution level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "versioninfo/ResourceSectionRewriter.h"

namespace vestrel {

// A resource type, name or language as a user writes it: a number, a type name of the type
// table ("ICON", "MANIFEST", any letter case; types only), or a name, with or without double
// quotes (stored upper-cased, as the resource compiler stores names). False when the text is
// empty or a number does not fit 16 bits.
bool ResIdFromText(std::string_view text, bool isType, TResId& id, std::string& error);
// The id as the resource list shows it: a number, or the name.
std::string ResIdText(const TResId& id);

// The language used for a resource added without one: U.S. English, as the resource compiler
// and the version resource written for a file without one use it.
inline constexpr std::uint32_t kDefaultResourceLanguage = 0x0409;

// Replaces the application icon (the first icon group in directory order; a new group 1 in the
// default language when there is none) with the images of `ico`, an .ico file. The images get
// icon ids that no icon of the file uses; the group's old images are removed unless another
// group lists them. `summary` says what changes. False (with `error`) for a malformed .ico:
// a wrong header, no images, an image outside the file or too small to be one.
bool IconEdits(const std::vector<TRawResource>& resources, std::string_view ico,
               std::vector<TResourceEdit>& edits, std::string& summary, std::string& error);

// The execution levels a manifest may request.
bool IsExecutionLevel(std::string_view level);
// Sets the level attribute of the manifest's requestedExecutionLevel element, inserting the
// element (or the trustInfo block around it) where it is missing. `before` receives the level
// that was requested (empty: none). The manifest must be UTF-8 text with an assembly element;
// False (with `error`) otherwise.
bool SetExecutionLevel(std::string& manifest, std::string_view level, std::string& before, std::string& error);
// A manifest of its own for a file that has none: the assembly element and the trustInfo block.
std::string NewManifest(std::string_view level);

}  // namespace vestrel
