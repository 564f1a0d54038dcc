// vestrel-cli --diff A B: what differs between the analyses of two files, field by field.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "Report.h"

namespace vestrel::cli {

// One difference. `field` names it from the top-level key down, records by their key:
// "FileHeader[TimeDateStamp]", "Sections[.text].Entropy", "Imports[KERNEL32.dll].Functions[Sleep]",
// "Exports[#3]" (an export without a name), "Resources[ICON/1/1033].RawDataSize".
// `in` is "both" when both files have the field, else "A" or "B" (then the other value is null).
struct Difference {
    std::string field;
    std::string in;
    nlohmann::ordered_json a, b;
};

// The differences between two JSON documents of the report, in the order of A's keys and
// records, then what only B has. FileName is not compared. Records are matched by their key:
// sections, directories, metadata streams and tables and classes by name, imports by module
// and function name (ordinal for a function without a name), exports by name or ordinal,
// resources by type/name/language, [name, value] rows by name, lists of texts by their
// members; other lists by position. A repeated key gets "#2", "#3", ... after it.
std::vector<Difference> DiffReports(const nlohmann::ordered_json& a,
                                    const nlohmann::ordered_json& b);

// The JSON document of the open file as the diff compares it: the report, and per section a
// "Bytes" field with a 64-bit FNV-1a hash of its raw data (what lies inside the file), so that
// changed code or data shows even where its entropy stays the same.
nlohmann::ordered_json DiffDocument(const TPEReader& reader, const ReportOptions& opts);

// Analyses both files and prints their differences: readable lines ("field: a -> b", "field:
// only in A: value"), or with `json` one document {A, B, Differences: [{Field, In, A, B}]}.
// Returns kExitOk when nothing differs and kExitDiffers when something does; kExitOpen when a
// file cannot be opened or changed while it was read (nothing is printed) and kExitInvalid when
// a file is not a valid executable (the differences are still printed), as for the report.
int RunDiff(const std::string& fileA, const std::string& fileB, bool json, bool headersOnly,
                const ReportOptions& opts, std::ostream& out, std::ostream& err);

}  // namespace vestrel::cli
