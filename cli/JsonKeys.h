// Keys of the JSON report that live in files of their own. Adding such a key: one function
// here, defined in its own file cli/JsonX.cpp, and one call in WriteJsonReport (JsonReport.cpp)
// at the place where the key belongs. The function writes the key and its value; the key is
// present for every file (empty list, empty object or null when the file has none).
#pragma once

#include "JsonWriter.h"
#include "Orvane_PE.h"

namespace vestrel::cli {

// VersionInfo: null, or the version resource's fixed fields and strings.
void JsonVersionInfo(JsonWriter& w, const TPEReader& r);
// Security {item: {Value, Why}} and Authenticode [per certificate entry], both from one check
// of the signatures.
void JsonSecurity(JsonWriter& w, const TPEReader& r);

// ExternalSignatures [{Name, Database, Offset, Where}] and YaraMatches [{Rule, Namespace, Tags,
// Meta [[name, value]], Strings [{Identifier, Offset, Length}]}]: the user's rules.
void JsonUserRules(JsonWriter& w, const TPEReader& r);
// Warnings [{Source, Offset, Text}]: what the reader noticed about the file.
void JsonWarnings(JsonWriter& w, const TPEReader& r);
// DOSHeaderFields, FileHeaderFields, OptionalHeaderFields {published field name: number} and
// FileCharacteristicsNames, DllCharacteristicsNames [published flag names].
void JsonHeaderFields(JsonWriter& w, const TPEReader& r);
// Hashes {MD5, SHA1, SHA256, Authentihash, ImpHash, RichHash, SSDeep, TLSH}: each a text, ""
// when not in `set` (THashSet bits) or not applicable.
void JsonHashes(JsonWriter& w, const TPEReader& r, std::uint32_t set);

}  // namespace vestrel::cli
