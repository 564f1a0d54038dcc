// The version resource in the readable summary ([Version]) and for --version-info.
#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

// Writes the indented fields that VersionSection and --version-info share. Both callers rule out a
// null pointer and an empty block first; a block that is present but not valid gets the single
// line "Valid = false".
void VersionLines(const TVersionInformation& vi, std::ostream& out) {
    out << "  Valid = " << (vi.Valid() ? "true" : "false") << '\n';
    if (!vi.Valid()) return;
    out << "  FileVersionNumber = " << VersionNumberText(vi.FileVersionNumber()) << '\n';
    out << "  ProductVersionNumber = " << VersionNumberText(vi.ProductVersionNumber()) << '\n';
    out << "  FileFlags = " << FileFlagsText(vi.FileFlags()) << '\n';
    out << Fmt("  FileOS = 0x%8.8X\n", vi.FileOS());
    out << Fmt("  FileType = 0x%8.8X\n", vi.FileType());
    const TTranslation rl = vi.ResourceLanguage();
    // Both numbers are four hex digits, the code page too: language 0x409 with code page 1200
    // prints as "0409 04B0".
    out << Fmt("  ResourceLanguage = %4.4X %4.4X\n", rl.Lang, rl.CodePage);
    for (const TStringFileInfo& t : vi.StringTables()) {
        out << Fmt("  StringTable Lang=%4.4X CodePage=%4.4X\n", t.Translation.Lang, t.Translation.CodePage);
        for (const TVersionStringValue& v : t.Values) out << "    " << v.Name << " = " << v.Value << '\n';
    }
}

// Writes nothing, not even the heading, when there is no resource.
void VersionSection(const TVersionInformation* vi, std::ostream& out) {
    if (!vi || vi->BlockSize() == 0) return;
    out << "\n[Version]\n";
    VersionLines(*vi, out);
}

}  // namespace vestrel::cli
