// vestrel-cli --resources FILE
// vestrel-cli --resource INDEX|TYPE/NAME[/LANG] --as text|hex|raw|image FILE [-o OUT]
//
// INDEX is the item's position in the reader's resource list (the order of the JSON report);
// TYPE/NAME[/LANG] names it instead (cli/Extract.h).
// Output goes to stdout or to the file named by -o; the analysed file is never written.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Extract.h"
#include "core/Format.h"
#include "display/DisplayTable.h"
#include "resources/ResourceDecoders.h"
#include "resources/ResourceKind.h"

namespace vestrel::cli {

namespace {

enum class ViewAs { Text, Hex, Raw, Image };

// Accepts decimal digits only, so a sign, a space or an empty string gives nullopt and a result is
// never negative: "12" goes 1, then 1 * 10 + 2 = 12. The limit of 12 characters keeps the sum at
// 999999999999 or less, far from overflowing int64, though it can exceed int32; the caller must
// check the range before narrowing.
std::optional<std::int64_t> ParseIndex(const std::string& s) {
    if (s.empty() || s.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The columns are the rows of the resource page's property table (the size without its unit).
void ListResources(const TPEReader& r, std::ostream& out) {
    out << Fmt("%5s  %-14s  %-20s  %-6s  %8s  %-10s  %-10s  %10s  %s\n", "Index", "Type", "Name",
               "Lang", "CodePage", "RVA", "Offset", "Size", "Entropy");
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        // Each line is read from the item's property table by row name, so the names given to the
        // lambdas below must match the table's first column exactly.
        const auto p = MakeResourcePropertyTable(r.Resources(i));
        const auto row = [&p](std::string_view property) {
            // The search stops at the last row at the latest, so the index never runs past the
            // table; a name that is not found therefore yields that last row.
            int at = 0;
            while (at + 1 < p->RowCount() && p->Text(at, 0) != property) ++at;
            return at;
        };
        const auto text = [&](std::string_view property) { return p->Text(row(property), 1); };
        // Size is taken raw, as a number without its unit. std::get throws std::bad_variant_access
        // if that cell ever holds another type than uint64_t, so a change of the table's cell type
        // must be followed here.
        out << Fmt("%5d  %-14s  %-20s  %-6s  %8s  %-10s  %-10s  %10u  %s\n", i, text("Type"),
                   text("Name"), text("Language"), text("Code page"), text("RVA"), text("Offset"),
                   std::get<std::uint64_t>(p->Raw(row("Size"), 1)), text("Entropy"));
    }
    out << Fmt("%d resource(s), %d B\n", r.ResourceCount(), r.TotalResourceSize());
}

// Creates the file or empties an existing one, then writes all the bytes; empty input leaves an
// empty file. After a failure part of the output may remain on disk.
bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test because the stream buffers: an error such as a full disk may show
    // only when the last bytes are flushed, and the destructor would hide it.
    f.close();
    return static_cast<bool>(f);
}

// Every line gets a line end, the last one too: {"a", "b"} becomes "a\nb\n", and an empty list
// gives an empty string.
std::string JoinLines(const TStringList& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

// The same file, whatever the spelling of its path.
bool SameFile(const std::string& a, const std::string& b) {
    // With an error code equivalent does not throw. An output file that does not exist yet
    // therefore counts as a different file, while a link to the analysed file counts as the same
    // one.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

// Data that runs past the end of the file: what lies inside it is written.
void WarnTruncated(std::ostream& err, std::int64_t index, const TResourceRawStream& s) {
    err << Fmt("vestrel-cli: resource %d: %u of its %u bytes lie inside the file\n", index,
                     s.Size(), s.DeclaredSize());
}

// The one FILE a resource command takes.
const std::string* OneFile(const Invocation& inv) {
    if (inv.files.empty()) {
        UsageError(inv.err, "no FILE given");
        return nullptr;
    }
    if (inv.files.size() > 1) {
        UsageError(inv.err, "one FILE only");
        return nullptr;
    }
    return &inv.files[0];
}

// Lists the resources by the same index that --resource accepts, since both count through
// reader.Resources.
class ResourcesCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override { return app.add_flag("--resources"); }
    std::string Usage() const override {
        return "  --resources FILE            list the resources with their index\n";
    }
    int Run(const Invocation& inv) override {
        const std::string* file = OneFile(inv);
        if (!file) return kExitUsage;
        TPEReader reader;
        if (const int status = OpenValidFile(reader, *file, inv.err); status != kExitOk)
            return status;
        ListResources(reader, inv.out);
        return kExitOk;
    }
};

// Extracts one resource in three stages: check the arguments, open the file and find the item,
// then build the whole output in memory before any of it is written.
class ResourceCommand : public Command {
public:
    CLI::Option* Declare(CLI::App& app) override {
        // CLI11 stores the values through references to the members, so the object must outlive
        // the parse. The values are plain strings here; Run checks them.
        CLI::Option* chooser = app.add_option("--resource", index_);
        app.add_option("--as", as_);
        app.add_option("-o", outPath_);
        return chooser;
    }
    std::string Usage() const override {
        return "  --resource INDEX|TYPE/NAME[/LANG] --as text|hex|raw|image FILE [-o OUT]\n"
               "                              one resource as script text, hex dump lines,\n"
               "                              raw bytes or a BMP/.ico/.cur file (an icon or\n"
               "                              cursor group as one file of all its images);\n"
               "                              TYPE as in the type table, a number or \"NAME\";\n"
               "                              exit 2 when it has no text form or no picture\n";
    }
    int Run(const Invocation& inv) override;

private:
    // Empty means not given: Run refuses an empty as_, and an empty outPath_ selects stdout.
    std::string index_, as_, outPath_;
};

}  // namespace

// Bad arguments are refused before the file is opened. Later failures return before the output is
// written, so stdout or OUT gets nothing from a run that stops early.
int ResourceCommand::Run(const Invocation& inv) {
    std::ostream& err = inv.err;
    const std::string* file = OneFile(inv);
    if (!file) return kExitUsage;
    if (as_.empty()) return UsageError(err, "--resource needs INDEX and --as");
    // An index, or TYPE/NAME[/LANG] resolved once the file is open.
    const auto parsed = ParseIndex(index_);
    const auto wanted = parsed ? std::nullopt : ParseResourcePath(index_);
    if (!parsed && !wanted)
        return UsageError(err, "bad resource " + index_ + " (INDEX or TYPE/NAME[/LANG])");
    // The -1 is a placeholder for the path form; FindResource replaces it before the index is
    // used.
    std::int64_t index = parsed ? *parsed : -1;
    ViewAs view = ViewAs::Text;
    if (as_ == "text") view = ViewAs::Text;
    else if (as_ == "hex") view = ViewAs::Hex;
    else if (as_ == "raw") view = ViewAs::Raw;
    else if (as_ == "image") view = ViewAs::Image;
    else return UsageError(err, "unknown --as " + as_ + " (text, hex, raw or image)");
    const bool toFile = !outPath_.empty();
    // This has to come before any writing, because WriteFile truncates its target on opening and
    // would destroy the input.
    if (toFile && SameFile(outPath_, *file))
        return UsageError(err, "-o names the analysed file; it is never written");
    // Only the two binary views are refused on a terminal; text and hex dump lines may go there.
    if (!toFile && (view == ViewAs::Raw || view == ViewAs::Image) && isatty(STDOUT_FILENO))
        return UsageError(err, "binary output needs -o OUT or a redirected stdout");

    TPEReader reader;
    if (const int status = OpenValidFile(reader, *file, err); status != kExitOk) return status;
    if (wanted) {
        // A negative result means no match, so the range check below needs to test the upper end
        // only.
        index = FindResource(reader, *wanted);
        if (index < 0) return UsageError(err, "no resource " + index_);
    }
    // Compared as 64-bit values before the cast below. With 3 resources, 3 is refused and 2 is the
    // last one accepted; an index such as 4294967296 is caught here and not narrowed to 0.
    if (index >= reader.ResourceCount())
        return UsageError(err, Fmt("resource index %d out of range (%d resource(s))", index,
                                   reader.ResourceCount()));
    const TResourceItem item = reader.Resources(static_cast<std::int32_t>(index));
    const ByteView fileView = reader.View();
    // The output is collected here and not streamed, so that the check for a changed file can
    // still suppress all of it.
    std::string output;
    switch (view) {
        case ViewAs::Text: {
            // Bytes of data that has no text form would only come out as noise.
            if (!IsTextKind(ResourceKindOf(item))) {
                err << "vestrel-cli: resource " << index << " is not text: " << item.TypeName
                    << " has no text form (--as hex or raw shows its bytes)\n";
                return kExitInvalid;
            }
            // Declared outside the try so that the lines added before an exception survive it.
            // Such a partial text is still written, and the exception alone does not change the
            // exit status.
            TStringList lines;
            try {
                ResourceItemToText(fileView, item, lines);
            } catch (const std::exception& e) {
                // What was decoded before the fault is still printed.
                err << "vestrel-cli: resource " << index << ": " << e.what() << '\n';
            }
            output = JoinLines(lines);
            break;
        }
        case ViewAs::Hex: {
            TStringList lines;
            const TResourceRawStream stream(fileView, item);
            if (stream.Truncated()) WarnTruncated(err, index, stream);
            // A true result only adds a note on err; the lines that were produced are still
            // written.
            if (HexDump(stream.Bytes(), lines)) err << kHexDumpTooBigText << '\n';
            output = JoinLines(lines);
            break;
        }
        case ViewAs::Raw: {
            const TResourceRawStream stream(fileView, item);
            if (stream.Truncated()) WarnTruncated(err, index, stream);
            // Copies the bytes by length, so zero bytes inside the resource are kept. For a
            // truncated resource this is just the part that lies in the file.
            output.assign(stream.Bytes());
            break;
        }
        case ViewAs::Image: {
            // Unlike the text view, a failure here leaves nothing worth writing: the reason goes
            // to err and the command ends with kExitInvalid.
            try {
                const TResourcePicture picture = ResourcePicture(reader, item);
                output.assign(picture.Bytes.begin(), picture.Bytes.end());
            } catch (const std::exception& e) {
                err << "vestrel-cli: resource " << index << " is not a picture: " << e.what()
                          << '\n';
                return kExitInvalid;
            }
            break;
        }
    }
    // Bytes of a file that changed under us are not the file's: write nothing.
    if (ReportFileChanged(reader, *file, err)) return kExitOpen;
    if (!toFile) {
        // An unformatted write of the exact bytes, with no line end added, so a redirected raw or
        // image output equals what -o would store.
        inv.out.write(output.data(), static_cast<std::streamsize>(output.size()));
        return kExitOk;  // a failed write is reported by the caller
    }
    if (!WriteFile(outPath_, output)) {
        err << "vestrel-cli: cannot write " << outPath_ << ": " << std::strerror(errno) << '\n';
        return kExitOpen;
    }
    return kExitOk;
}

// The command classes are local to this file, so these two functions are the way for other code to
// create them.
std::unique_ptr<Command> MakeResourcesCommand() { return std::make_unique<ResourcesCommand>(); }
std::unique_ptr<Command> MakeResourceCommand() { return std::make_unique<ResourceCommand>(); }

}  // namespace vestrel::cli
