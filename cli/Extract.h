// Resources by type, name and language, and every resource of a file written to a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Orvane_PE.h"

namespace vestrel::cli {

// A resource named as TYPE/NAME[/LANG]. TYPE is a name from the type table ("ICON", any
// letter case), a number, or a named type with or without its double quotes ("MYTYPE" or
// MYTYPE); NAME and LANG are compared with the items' Name and Lang texts, without regard to
// ASCII letter case. Either part may be quoted to hold a '/'.
struct ResourcePath {
    std::string type;
    std::string name;
    std::optional<std::string> lang;
};

// Splits TYPE/NAME[/LANG]; nullopt when it has not two or three parts.
std::optional<ResourcePath> ParseResourcePath(std::string_view text);
// Index of the first item the path names, or -1.
std::int32_t FindResource(const TPEReader& reader, const ResourcePath& wanted);

// The file name a resource is written under by --extract-all: TYPE_NAME_LANG and an extension
// that fits the content (".ico", ".cur", ".bmp", ".txt", ".bin"); characters other than
// letters, digits, '-', '.' and '_' become '_'.
std::string ExtractFileName(const TResourceItem& item, std::string_view extension);

// Writes every resource of the open file into DIR (created when missing): icon and cursor
// groups as multi-image .ico/.cur files, single icons and cursors as .ico/.cur, bitmaps as
// .bmp, menus, dialogs, string tables, accelerators and message tables as script text (.txt,
// CR LF line ends), HTML, manifests and REGISTRY scripts as their bytes (.txt), anything else
// as its bytes (.bin). A resource whose content cannot be decoded is written as its bytes
// (.bin) with a message on `err`. Every file is new: a name already in DIR (a file, a folder or
// a symbolic link, which is never followed) gets "~2", "~3", ... before its extension, as do
// resources whose file names would be the same. Returns the exit status (0, or 1 when a file
// could not be written). Prints one line per file written to `out`.
int ExtractAll(const TPEReader& reader, const std::string& dir, std::ostream& out,
               std::ostream& err);

}  // namespace vestrel::cli
