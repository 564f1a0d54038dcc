/*
 * Builds, from one decoded debug entry, the list of titled values and the optional one-line text
 * that stand for its payload. DebugPayload switches on the entry's type and fills a fresh
 * TDebugPayload; Number and Text make a field's raw value and its display text from the same
 * argument, so the two agree. GuidText formats the GUID for both the field list and the one-line
 * text. No state is kept between calls, so the result depends on the entry alone.
 */
#include "display/DebugTypes.h"

#include <fmt/format.h>

#include "Orvane_PE.h"
#include "core/Format.h"

namespace vestrel {

namespace {

// The title and key are stored as views, so callers pass string literals that outlive the field.
// The display text is plain decimal.
TDebugPayloadField Number(std::string_view title, std::string_view key, std::uint64_t v,
                          bool inViewer = false) {
    return {title, key, inViewer, TRawValue(v), std::to_string(v)};
}
// The string goes into the field twice, as raw value and as text. Moving it into the first would
// leave nothing reliable for the second.
TDebugPayloadField Text(std::string_view title, std::string_view key, std::string v,
                        bool inViewer = false) {
    return {title, key, inViewer, TRawValue(v), v};
}

}  // namespace

// The first three groups are little-endian numbers and the last eight bytes print in stored order:
// bytes 78 56 34 12 at the start come out as 12345678.
std::string GuidText(const std::uint8_t (&g)[16]) {
    auto le32 = [&](int o) {
        // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more
        // shifted by 24 would reach the sign bit of int.
        return static_cast<std::uint32_t>(g[o] | g[o + 1] << 8 | g[o + 2] << 16 |
                                          static_cast<std::uint32_t>(g[o + 3]) << 24);
    };
    auto le16 = [&](int o) { return static_cast<std::uint32_t>(g[o] | g[o + 1] << 8); };
    return Fmt("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", le32(0), le16(4), le16(6),
               g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

TDebugPayload DebugPayload(const TDebugItem& d) {
    TDebugPayload p;
    // A type without a case leaves the payload as constructed: no fields, no JSON key and no
    // summary.
    switch (d.Typ) {
        // These fields have no JSON key and stay out of the viewer, which leaves the summary as
        // the one readable form here.
        case IMAGE_DEBUG_TYPE_COFF:
            p.Fields = {Number("Symbols", {}, d.COFF.NumberOfSymbols),
                        Number("First symbol", {}, d.COFF.LvaToFirstSymbol),
                        Number("Line numbers", {}, d.COFF.NumberOfLinenumbers),
                        Number("First line number", {}, d.COFF.LvaToFirstLinenumber)};
            p.Summary = Fmt("symbols %d at 0x%8.8X, line numbers %d at 0x%8.8X",
                            d.COFF.NumberOfSymbols, d.COFF.LvaToFirstSymbol,
                            d.COFF.NumberOfLinenumbers, d.COFF.LvaToFirstLinenumber);
            break;
        case IMAGE_DEBUG_TYPE_CODEVIEW: {
            // The signature's four bytes in memory order, up to the first zero byte.
            const std::uint32_t s = d.CodeView.Signature;
            // Shifting takes the low byte first: 0x53445352 gives 'R', 'S', 'D', 'S'. The fifth
            // element ends the string for AnsiToUtf8.
            const char sig[5] = {static_cast<char>(s & 0xFF), static_cast<char>((s >> 8) & 0xFF),
                                 static_cast<char>((s >> 16) & 0xFF),
                                 static_cast<char>((s >> 24) & 0xFF), 0};
            const std::string signature = AnsiToUtf8(sig);
            p.JsonKey = "CodeView";
            p.Fields = {Text("Signature", "Signature", signature, true),
                        Text("GUID", "GUID", GuidText(d.CodeView.GUID)),
                        Number("Age", "Age", d.CodeView.Age, true),
                        Text("PDB Filename", "PDBFilename", d.CodeView.PDBFilename, true)};
            // A payload the decoder did not know stays zero and gets no summary line.
            if (s != 0)
                p.Summary = Fmt("%c%c%c%c  GUID %s  age %d  PDB %s", sig[0], sig[1], sig[2],
                                sig[3], GuidText(d.CodeView.GUID), d.CodeView.Age,
                                d.CodeView.PDBFilename);
            break;
        }
        case IMAGE_DEBUG_TYPE_MISC:
            p.JsonKey = "Misc";
            p.Fields = {Text("Data", "Data", d.Misc.Data, true)};
            // The summary is set even when the text is empty; the debug table's layout then drops
            // it through its empty IfEmpty.
            p.Summary = d.Misc.Data;
            break;
        case IMAGE_DEBUG_TYPE_VC_FEATURE:
            p.JsonKey = "VC";
            p.Fields = {Number("Pre-VC++ 11", "PreVCCPP11", d.VC.PreVCCPP11),
                        Number("C/C++", "CCPP", d.VC.CCPP), Number("/GS", "GS", d.VC.GS),
                        Number("/sdl", "SDL", d.VC.SDL), Number("guardN", "GuardN", d.VC.GuardN)};
            p.Summary = Fmt("pre-VC++ 11 %d  C/C++ %d  /GS %d  /sdl %d  guardN %d",
                            d.VC.PreVCCPP11, d.VC.CCPP, d.VC.GS, d.VC.SDL, d.VC.GuardN);
            break;
        case IMAGE_DEBUG_TYPE_POGO:
            p.JsonKey = "POGO";
            p.Fields = {Text("Signature", "Signature", d.POGO.Signature)};
            p.Summary = d.POGO.Signature;
            break;
        case IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            p.JsonKey = "ExtDllChars";
            p.JsonScalar = true;
            // Number would give decimal text, so the field is written out here: value 1 keeps the
            // raw number 1 but shows 0x00000001.
            p.Fields = {{"Extended DLL characteristics", "ExtDllChars", false,
                         TRawValue(std::uint64_t{d.ExtDllChars}), Fmt("0x%8.8X", d.ExtDllChars)}};
            p.Summary = Fmt("0x%8.8X", d.ExtDllChars);
            break;
        default: break;
    }
    return p;
}

}  // namespace vestrel
