// The security summary: each item is decided from the headers, the load configuration, the
// debug directory and the certificate table the way the Windows loader reads them.
//
// Loader facts the decisions rest on:
//   - Data directories at or past NumberOfRvaAndSizes do not exist for the loader.
//   - A load configuration field lies inside the structure only when it ends within the
//     structure's own Size (its first 32 bits); the loader treats a field past it as absent.
//     Older linkers write a short structure, which is how a field is "not there".
//   - An image is only moved to a random base when it asks for it (DYNAMIC_BASE) and can be
//     moved: its relocations are not stripped (IMAGE_FILE_RELOCS_STRIPPED) and it has a base
//     relocation directory.
//   - SafeSEH is an x86 notion: PE32+ and other machines find handlers through table-based
//     unwind data, so the question does not arise there.
#include "security/Security.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "security/Authenticode.h"

namespace vestrel {

namespace {

// The image's data directory, or an empty one when it lies past NumberOfRvaAndSizes.
IMAGE_DATA_DIRECTORY Directory(const TPEReader& r, std::uint16_t index) {
    // NumberOfRvaAndSizes sits at a different offset in the PE32 and PE32+ optional headers,
    // because the pointer-sized fields before it differ in width, so it must be read through the
    // header type that fits the image.
    const std::uint32_t count = r.Is64bit() ? r.OptionalHeader64().NumberOfRvaAndSizes
                                            : r.OptionalHeader32().NumberOfRvaAndSizes;
    // Indexes start at zero, so a count of 10 covers directories 0 to 9 and the load
    // configuration, index 10, comes back empty. The empty result has zero Size and
    // VirtualAddress, which is what callers test for, so they need no separate check for a missing
    // directory.
    if (index >= count) return {};
    return r.GetDataDirectory(index);
}

// Builds a decided item, yes or no. The reason is passed for both outcomes, because the report has
// to explain a yes as well as a no.
TSecurityItem Item(const char* name, bool value, std::string why) {
    return {name, value ? TSecurityValue::svYes : TSecurityValue::svNo, std::move(why)};
}
// The third outcome, for a question that does not arise for the image. Keeping it apart from a no
// stops a PE32 file, for example, from being reported as failing HighEntropyVA.
TSecurityItem NotApplicable(const char* name, std::string why) {
    return {name, TSecurityValue::svNotApplicable, std::move(why)};
}

}  // namespace

// The fields are those of the load configuration record the reader copied at open.
TLoadConfigSecurity ReadLoadConfigSecurity(const TPEReader& Reader) {
    TLoadConfigSecurity lc;
    const IMAGE_DATA_DIRECTORY dir = Directory(Reader, IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    const TLoadConfigRecord& record = Reader.LoadConfigRecord();
    // The directory and the copied record must both be there: a directory entry may be filled in
    // while the reader has no record for it. Present stays unset on this path, and the CFG,
    // SafeSEH and GS decisions test it before they look at any field.
    if (dir.Size == 0 || dir.VirtualAddress == 0 || !record.Present) return lc;
    lc.Present = true;
    lc.Size = record.Size;
    // One generic body serves both layouts. The field names are the same in the 32-bit and 64-bit
    // structures but offsets and widths are not, so both are taken from S, the plain structure
    // type left once const and the reference are stripped for offsetof.
    const auto fill = [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // Width of the pointer-sized fields: 8 bytes in the 64-bit structure, 4 in the 32-bit one.
        // The handler and guard function counts have this width too, so it serves for them as
        // well.
        constexpr std::uint32_t ptr = sizeof(s.SecurityCookie);
        // The assignment inside the condition is intended: it records whether the field exists and
        // guards the copy. The flag keeps an absent field apart from one that holds zero, which
        // the GS item reports with different reasons.
        if ((lc.HasSecurityCookie = record.Has(offsetof(S, SecurityCookie), ptr)))
            lc.SecurityCookie = s.SecurityCookie;
        // Testing the count covers the table pointer too, since the count directly follows it. In
        // the 32-bit layout the table is at 64 and the count at 68, so a structure of 72 bytes has
        // both, while one of 64 bytes ends right after the cookie and has neither.
        if ((lc.HasSEHandlers = record.Has(offsetof(S, SEHandlerCount), ptr))) {
            lc.SEHandlerTable = s.SEHandlerTable;
            lc.SEHandlerCount = s.SEHandlerCount;
        }
        if ((lc.HasGuardFunctions = record.Has(offsetof(S, GuardCFFunctionCount), ptr))) {
            lc.GuardCFFunctionTable = s.GuardCFFunctionTable;
            lc.GuardCFFunctionCount = s.GuardCFFunctionCount;
        }
        // Tested apart from the function table because the flags come after it: a 32-bit structure
        // of 88 bytes holds the table and its count but not the flags, which end at 92. The CFG
        // item therefore asks for both.
        if ((lc.HasGuardFlags = record.Has(offsetof(S, GuardFlags), sizeof(s.GuardFlags))))
            lc.GuardFlags = s.GuardFlags;
    };
    if (Reader.Is64bit())
        fill(record.LC64);
    else
        fill(record.LC32);
    return lc;
}

namespace {

// Decides every item in a fixed order; each chain of tests below adds exactly one item, and the
// first test that holds supplies the reason. A null Signatures means that nobody checked them,
// which affects only the Signed item.
TSecuritySummary Summary(const TPEReader& Reader, const TAuthenticodeTally* Signatures) {
    TSecuritySummary out;
    // Everything after this block reads PE headers, so other files must leave here. They still get
    // an item for each name, which lets a report show the full list.
    if (!Reader.Valid() || !Reader.IsPEImage()) {
        for (const char* name : kSecurityItemNames) out.push_back(NotApplicable(name, "not a PE image"));
        return out;
    }

    const bool is64 = Reader.Is64bit();
    const IMAGE_FILE_HEADER fh = Reader.NtFileHeader();
    const std::uint16_t dll = is64 ? Reader.OptionalHeader64().DllCharacteristics
                                   : Reader.OptionalHeader32().DllCharacteristics;
    const IMAGE_DATA_DIRECTORY relocs = Directory(Reader, IMAGE_DIRECTORY_ENTRY_BASERELOC);
    // Read once and shared by the CFG, SafeSEH and GS decisions.
    const TLoadConfigSecurity lc = ReadLoadConfigSecurity(Reader);

    // ASLR
    bool aslr = false;
    if (!(dll & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE))
        out.push_back(Item("ASLR", false, "DYNAMIC_BASE not set"));
    else if (fh.Characteristics & IMAGE_FILE_RELOCS_STRIPPED)
        out.push_back(Item("ASLR", false, "DYNAMIC_BASE set but relocations are stripped"));
    else if (relocs.Size == 0 || relocs.VirtualAddress == 0)
        out.push_back(Item("ASLR", false, "DYNAMIC_BASE set but no base relocation directory"));
    else {
        // Remembered for HighEntropyVA, which counts only when the image can be moved at all.
        aslr = true;
        out.push_back(Item("ASLR", true, "DYNAMIC_BASE set and base relocations present"));
    }

    // HighEntropyVA
    if (!is64)
        out.push_back(NotApplicable("HighEntropyVA", "PE32 image: 32-bit address space"));
    else if (!(dll & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA))
        out.push_back(Item("HighEntropyVA", false, "HIGH_ENTROPY_VA not set"));
    else if (!aslr)
        out.push_back(Item("HighEntropyVA", false, "HIGH_ENTROPY_VA set but ASLR is off"));
    else
        out.push_back(Item("HighEntropyVA", true, "HIGH_ENTROPY_VA set with ASLR"));

    // DEP
    if (dll & IMAGE_DLLCHARACTERISTICS_NX_COMPAT)
        out.push_back(Item("DEP", true, "NX_COMPAT set"));
    else
        out.push_back(Item("DEP", false, is64 ? "NX_COMPAT not set (64-bit processes get DEP anyway)"
                                              : "NX_COMPAT not set"));

    // CFG
    if (!(dll & IMAGE_DLLCHARACTERISTICS_GUARD_CF))
        out.push_back(Item("CFG", false, "GUARD_CF not set"));
    else if (!lc.Present)
        out.push_back(Item("CFG", false, "GUARD_CF set but no load configuration"));
    else if (!lc.HasGuardFlags || !lc.HasGuardFunctions)
        out.push_back(Item("CFG", false, "GUARD_CF set but the load configuration has no guard fields"));
    else if (!(lc.GuardFlags & IMAGE_GUARD_CF_INSTRUMENTED))
        out.push_back(Item("CFG", false, "GUARD_CF set but guard flags lack CF_INSTRUMENTED"));
    else if (lc.GuardCFFunctionTable == 0 || !(lc.GuardFlags & IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT))
        out.push_back(Item("CFG", false, "GUARD_CF set but no guard function table"));
    else
        out.push_back(Item("CFG", true, Fmt("GUARD_CF set, CF_INSTRUMENTED, function table of %u entries",
                                            lc.GuardCFFunctionCount)));

    // SafeSEH
    if (is64)
        out.push_back(NotApplicable("SafeSEH", "PE32+ image: table-based exception handling"));
    else if (fh.Machine != IMAGE_FILE_MACHINE_I386)
        out.push_back(NotApplicable("SafeSEH", "not an x86 image"));
    else if (dll & IMAGE_DLLCHARACTERISTICS_NO_SEH)
        out.push_back(Item("SafeSEH", true, "NO_SEH set: the image uses no structured exception handlers"));
    else if (!lc.Present)
        out.push_back(Item("SafeSEH", false, "no load configuration"));
    else if (!lc.HasSEHandlers)
        out.push_back(Item("SafeSEH", false, "load configuration too short for a handler table"));
    else if (lc.SEHandlerTable == 0)
        out.push_back(Item("SafeSEH", false, "no SE handler table"));
    else
        out.push_back(Item("SafeSEH", true, Fmt("SE handler table of %u handlers", lc.SEHandlerCount)));

    // GS
    if (!lc.Present)
        out.push_back(Item("GS", false, "no load configuration"));
    else if (!lc.HasSecurityCookie)
        out.push_back(Item("GS", false, "load configuration too short for a security cookie"));
    else if (lc.SecurityCookie == 0)
        out.push_back(Item("GS", false, "no security cookie"));
    else if (lc.HasGuardFlags && (lc.GuardFlags & IMAGE_GUARD_SECURITY_COOKIE_UNUSED))
        out.push_back(Item("GS", false, "guard flags say SECURITY_COOKIE_UNUSED"));
    else
        out.push_back(Item("GS", true, Fmt("security cookie at 0x%X", lc.SecurityCookie)));

    // CET
    bool extFound = false;
    std::uint32_t ext = 0;
    // The first entry of this type decides and later ones are ignored. extFound is kept apart from
    // ext so that an entry with no bits set is reported differently from a missing entry.
    for (std::int32_t i = 0; i < Reader.DebugCount(); ++i) {
        const TDebugItem d = Reader.DebugEntries(i);
        if (d.Typ == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS) {
            extFound = true;
            ext = d.ExtDllChars;
            break;
        }
    }
    if (!extFound)
        out.push_back(Item("CET", false, "no extended DLL characteristics debug entry"));
    else if (ext & IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT)
        out.push_back(Item("CET", true, "CET_COMPAT set in the extended DLL characteristics"));
    else
        out.push_back(Item("CET", false, "CET_COMPAT not set in the extended DLL characteristics"));

    out.push_back(Item("ForceIntegrity", (dll & IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY) != 0,
                       (dll & IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY) ? "FORCE_INTEGRITY set" : "FORCE_INTEGRITY not set"));
    out.push_back(Item("AppContainer", (dll & IMAGE_DLLCHARACTERISTICS_APPCONTAINER) != 0,
                       (dll & IMAGE_DLLCHARACTERISTICS_APPCONTAINER) ? "APPCONTAINER set" : "APPCONTAINER not set"));
    // Here a yes means that the image declines isolation, so unlike the items above it does not
    // stand for a protection.
    out.push_back(Item("NoIsolation", (dll & IMAGE_DLLCHARACTERISTICS_NO_ISOLATION) != 0,
                       (dll & IMAGE_DLLCHARACTERISTICS_NO_ISOLATION) ? "NO_ISOLATION set" : "NO_ISOLATION not set"));

    // Signed
    const IMAGE_DATA_DIRECTORY certs = Directory(Reader, IMAGE_DIRECTORY_ENTRY_SECURITY);
    bool pkcs7 = false;
    // One PKCS#7 entry among others is enough; a table holding only other certificate types is
    // reported as unsigned.
    for (std::int32_t i = 0; i < Reader.CertificateCount(); ++i)
        if (Reader.Certificates(i).Header.wCertificateType == WIN_CERT_TYPE_PKCS_SIGNED_DATA) pkcs7 = true;
    // The table's VirtualAddress is a file offset. Its entries were listed unless the reader
    // was asked for less.
    const std::uint64_t fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(Reader.Size(), 0));
    // A count of zero proves an empty table only if the reader was set to list the entries. When
    // it was not, the item falls back on the table's presence.
    const bool entriesRead = !Reader.ReadHeadersOnly() && Reader.ScanCertificates() &&
                             !Reader.ScanOnlyCertPresence();
    // The order matters: the unread case must come before the plain zero count, or a headers-only
    // read would call a signed file unsigned. The end of the table is summed in 64 bits, since an
    // offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 in 32 bits and seem to fit.
    if (certs.Size == 0)
        out.push_back(Item("Signed", false, "no certificate table"));
    else if (certs.VirtualAddress >= fileSize)
        out.push_back(Item("Signed", false,
                           Fmt("certificate table at 0x%X lies outside the file (%d bytes)",
                               certs.VirtualAddress, fileSize)));
    else if (Reader.CertificateCount() == 0 && !entriesRead)
        out.push_back(Item("Signed", true, "certificate table present (entries not read)"));
    else if (Reader.CertificateCount() == 0)
        out.push_back(Item("Signed", false,
                           std::uint64_t{certs.VirtualAddress} + certs.Size > fileSize
                               ? "certificate table runs past the end of the file: no entry read"
                               : "certificate table holds no entry"));
    else if (!pkcs7)
        out.push_back(Item("Signed", false, "certificate table holds no PKCS#7 signature"));
    else if (!Signatures)
        out.push_back(Item("Signed", true, "PKCS#7 signature present (not checked)"));
    else {
        const bool good = Signatures->Good, matches = Signatures->Matches,
                   parsed = Signatures->Parsed;
        // Tested from the best result down, so one good signature outweighs any failed ones beside
        // it. The last branch is left with a digest that matches the file but a signature that
        // does not verify.
        if (good)
            out.push_back(Item("Signed", true, "signature matches the file and verifies (chain not checked)"));
        else if (!parsed)
            out.push_back(Item("Signed", false, "signature present but unreadable"));
        else if (!matches)
            out.push_back(Item("Signed", false, "signature present but the file's digest does not match it"));
        else
            out.push_back(Item("Signed", false, "signature present but does not verify"));
    }
    return out;
}

}  // namespace

// Folds one signature into the tally. Flags are only ever raised, so signatures may be added in
// any order and a later failure does not undo an earlier success.
void TAuthenticodeTally::Add(const TAuthenticodeItem& Entry) {
    if (Entry.Error.empty()) Parsed = true;
    if (Entry.DigestMatches) Matches = true;
    // Both must hold for the same signature. If one matches the file without verifying and another
    // verifies over a different digest, Matches is set but Good is not.
    if (Entry.DigestMatches && Entry.SignatureVerifies) Good = true;
}

TSecuritySummary SecuritySummary(const TPEReader& Reader,
                                 const std::vector<TAuthenticodeItem>* Signatures) {
    // A null pointer and an empty list differ: null reports a PKCS#7 entry as present but not
    // checked, while an empty list gives a tally with nothing parsed, which reports the same entry
    // as unreadable.
    if (!Signatures) return Summary(Reader, nullptr);
    TAuthenticodeTally tally;
    for (const TAuthenticodeItem& s : *Signatures) tally.Add(s);
    return Summary(Reader, &tally);
}

// For callers that add signatures to a tally as they read them and do not keep the list. The tally
// must be complete before this call, which reads it once and keeps no reference to it.
TSecuritySummary SecuritySummary(const TPEReader& Reader, const TAuthenticodeTally& Signatures) {
    return Summary(Reader, &Signatures);
}

}  // namespace vestrel
