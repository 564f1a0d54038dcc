// The kinds of debug entries: what each kind's payload shows (their names come with the decoded
// entry, from directories/Debug.cpp). This is the one place that tells the debug types apart
// after decoding; the viewer's detail list, the readable summary and the JSON report all take
// the payload from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Orvane_Windows.h"
#include "display/DisplayTable.h"

namespace vestrel {

struct TDebugItem;

struct TDebugPayloadField {
    std::string_view Title;    // the viewer's detail caption ("Signature", "Age", "PDB Filename",
                               // "Data"), or the reports' name for a field it does not show
    std::string_view JsonKey;  // the key inside the JSON payload; empty when not printed there
    bool InViewer = false;
    TRawValue Raw;
    std::string Text;
};

struct TDebugPayload {
    // The JSON report's key for the payload ("CodeView", "Misc", "VC", "POGO", "ExtDllChars");
    // empty when it prints none for this type.
    std::string_view JsonKey;
    bool JsonScalar = false;  // the key holds the first field's raw value instead of an object
    std::vector<TDebugPayloadField> Fields;
    std::optional<std::string> Summary;  // the readable summary's detail line, if it shows one
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a GUID stored in its in-file byte order.
std::string GuidText(const std::uint8_t (&g)[16]);

// The payload of a decoded debug entry, by its type.
TDebugPayload DebugPayload(const TDebugItem& d);

}  // namespace vestrel
