// Builds a version block (VS_VERSIONINFO) from fixed information and string tables.
//
// The layout written: the root (head, key "VS_VERSION_INFO", padding, the 52-byte fixed
// information), then per string table one StringFileInfo block holding that one table (key:
// language and code page as eight upper-case hexadecimal digits) with one String block per value
// (wType 1, wValueLength the UTF-16 units of the value with its NUL), and, when there is a table,
// one VarFileInfo block whose Var "Translation" lists each table's translation as a 32-bit value
// (code page in the high half). Each block is padded to 32 bits before its key's end and before
// each child; nothing is padded after a value.
#pragma once

#include <string>

#include "Orvane_VersionInfo.h"

namespace vestrel {

// Block lengths are 16-bit: a block that would be longer than 65535 bytes is refused (false,
// `error` says which) rather than written with a cut length.
bool BuildVersionBlock(const VS_FIXEDFILEINFO& fixed, const TStringVersionInfo& tables,
                       std::string& block, std::string& error);

}  // namespace vestrel
