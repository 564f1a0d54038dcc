// Reports over an analysed file: the readable summary and the JSON document.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "display/DisplayTable.h"  // the display tables and texts the reports print
#include "identify/Hashes.h"

namespace vestrel::cli {

struct ReportOptions {
    bool strings = false;  // include Strings and UnicodeStrings
    bool all = false;      // text report: every entry of long tables, not only the first ones
    bool explain = false;  // text report: how identification decided each name
    // JSON: only these top-level keys, and FileName; empty: every key.
    std::vector<std::string> only;
    // The hashes computed for Hashes and "[Hashes]" (THashSet bits).
    std::uint32_t hashes = kDefaultHashes;
};

// The whole-file hashes a reader should compute in its pass over every byte for a report with
// these options (TPEReader::SetFileHashes): none when --only leaves Hashes out.
std::uint32_t ReaderFileHashes(const ReportOptions& opts);
// "[Hashes]": one "Name = value" line for each hash computed.
void HashesSection(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);

// The JSON document of the file, written row by row (one line, no final line end).
void WriteJsonReport(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);
// The same document as a value (parsed back from what WriteJsonReport writes).
nlohmann::ordered_json JsonReport(const TPEReader& reader, const ReportOptions& opts);
// The top-level keys of the JSON document, in their order (Strings and UnicodeStrings included).
std::vector<std::string> JsonReportKeys();
void TextReport(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);
// The Delphi sections of the readable summary: [Packages], [Units], [Forms], [Classes].
void DelphiSections(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);
// [Security] (every item with its reason) and, for a signed file, [Authenticode].
void SecuritySections(const TPEReader& reader, std::ostream& out);
// The matches of the user's signature databases, one "Signature = ..." line each (with
// `explain`, the database line of each row), under the identified names.
void ExternalSignatureLines(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);
// [YARA]: the rules that matched, with their tags and string matches; nothing when none did.
void YaraSection(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);
// [Version]: the fixed fields, the translations and every string table of the version resource;
// nothing when the file has none.
void VersionSection(const TVersionInformation* vi, std::ostream& out);
// The lines of that section, without its title.
void VersionLines(const TVersionInformation& vi, std::ostream& out);
// True, after telling `err`, when FILE changed on disk after it was opened: what was read from
// it may then be zeros or the new content, so a caller must not pass it on as the file's.
bool ReportFileChanged(const TPEReader& reader, const std::string& file, std::ostream& err);

}  // namespace vestrel::cli
