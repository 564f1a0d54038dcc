// Saving resource edits into a file safely: the new image is written to a temporary file in the
// same folder, flushed, read back and checked (every resource the one intended, byte for byte;
// the COFF symbol table found again where the headers say), and only then renamed over the
// original, keeping its permissions (and owner, where that is allowed). On any failure the
// original stays as it was and the temporary file is removed.
//
// Refused before anything is written: a file that is not a regular file, a read-only file (no
// write permission bit, or one this process may not write), and a file with other hard links
// (the rename would split it from them).
#pragma once

#include <string>
#include <vector>

#include "Orvane_VersionInfo.h"
#include "versioninfo/ResourceSectionRewriter.h"

namespace vestrel {

struct TResourceSaveOptions {
    bool DropSignature = false;
    TSaveFailPoint FailPoint = TSaveFailPoint::None;  // test hook
};

// Applies `edits` to the file's resources in one rewrite and one rename. False, with `error`
// telling why, when nothing was written. `result` (optional) receives the rewrite.
bool SaveResourceEdits(const std::string& file, const std::vector<TResourceEdit>& edits,
                       const TResourceSaveOptions& options, std::string& error,
                       TResourceRewrite* result = nullptr);

}  // namespace vestrel
