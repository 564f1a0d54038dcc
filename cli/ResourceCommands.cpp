// vestrel-cli --resources FILE
// vestrel-cli --resource INDEX --as text|hex|raw|image FILE [-o OUT]
//
// INDEX is the item's position in the reader's resource list (the order of the JSON report).
// Output goes to stdout or to the file named by -o; the analysed file is never written.
#include "ResourceCommands.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "Report.h"
#include "core/Format.h"
#include "resources/ResourceDecoders.h"

namespace vestrel::cli {

namespace {

// A failed write and a file that changed while it was read also end with kExitOpen, a resource
// that is not a picture with kExitInvalid, and an index past the end of the list with kExitUsage.
constexpr int kExitOk = 0;
constexpr int kExitOpen = 1;
constexpr int kExitInvalid = 2;
constexpr int kExitUsage = 64;

enum class ViewAs { Text, Hex, Raw, Image };

int UsageError(const std::string& message) {
    std::cerr << "vestrel-cli: " << message << '\n'
              << "usage: vestrel-cli --resources FILE\n"
                 "       vestrel-cli --resource INDEX --as text|hex|raw|image FILE [-o OUT]\n";
    return kExitUsage;
}

// Builds the number digit by digit: "12" gives 0*10+1 = 1, then 1*10+2 = 12. A sign, a space or an
// empty string gives nullopt, so a parsed index can't be negative. The upper bound is left to
// ResourceCommandMain, which knows the resource count.
std::optional<std::int64_t> ParseIndex(const std::string& s) {
    // Twelve digits stay far below the int64 limit, so the loop below can't overflow.
    if (s.empty() || s.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

void ListResources(const TPEReader& r, std::ostream& out) {
    out << Fmt("%5s  %-14s  %-20s  %-6s  %8s  %-10s  %-10s  %10s  %s\n", "Index", "Type", "Name",
               "Lang", "CodePage", "RVA", "Offset", "Size", "Entropy");
    // The loop counter printed in the first column is the INDEX that --resource accepts. A file
    // without resources still gets the heading and the closing total.
    for (std::int32_t i = 0; i < r.ResourceCount(); ++i) {
        const TResourceItem& e = r.Resources(i);
        out << Fmt("%5d  %-14s  %-20s  %-6s  %8u  0x%8.8X  0x%8.8X  %10u  %s\n", i, e.TypeName,
                   e.Name, e.Lang, e.CodePage, e.RawDataOffset, e.Offset, e.RawDataSize,
                   EntropyText(e.Entropy));
    }
    out << Fmt("%d resource(s), %d B\n", r.ResourceCount(), r.TotalResourceSize());
}

// Without a path the bytes go to stdout, otherwise to a file that is created or emptied first.
// Returns false when opening, writing or flushing fails.
bool WriteBytes(const std::optional<std::string>& path, std::string_view bytes) {
    if (!path) {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing before the state is tested lets an error on buffered bytes show in the result.
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    // Opening truncates an existing file, which is why the caller first rules out that the path is
    // the analysed file.
    std::ofstream f(*path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered and sets the fail state on error, so a full disk
    // is noticed by the test below.
    f.close();
    return static_cast<bool>(f);
}

// The last line gets its newline too; an empty list gives an empty string and so empty output.
std::string JoinLines(const TStringList& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

// A device-independent bitmap header of a known size and bit depth; the BMP conversion itself
// takes any bytes, which would make a file no viewer opens.
bool LooksLikeBitmap(const TResourceRawStream& s) {
    const ByteView v = s.Memory();
    // The reads below go no further than offset 14 plus two bytes, so 16 bytes cover both header
    // layouts.
    if (!v.contains(0, 16)) return false;
    // The header begins with its own size, which decides where the bit depth lies: at offset 10 in
    // the 12-byte form with 16-bit dimensions, at 14 in the longer ones. A 40-byte header with 24
    // at offset 14 passes; a leading 41 is refused.
    const std::uint32_t size = v.u32(0);
    std::uint16_t bits = 0;
    if (size == 12) {
        bits = v.u16(10);
    } else if (size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
               size == 108 || size == 124) {
        bits = v.u16(14);
    } else {
        return false;
    }
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The same file, whatever the spelling of its path.
bool SameFile(const std::string& a, const std::string& b) {
    // The error_code overload reports a failure without throwing. An OUT that doesn't exist yet
    // counts as a different file, so writing a new one is allowed.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

// Data that runs past the end of the file: what lies inside it is written.
void WarnTruncated(std::int64_t index, const TResourceRawStream& s) {
    // Goes to stderr, so the note can't mix with resource bytes sent to stdout.
    std::cerr << Fmt("vestrel-cli: resource %d: %u of its %u bytes lie inside the file\n", index,
                     s.Size(), s.DeclaredSize());
}

}  // namespace

// Matches whole arguments and stops at the first "--", so words after it don't select a
// subcommand.
bool IsResourceCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--resources") == 0 || std::strcmp(argv[i], "--resource") == 0)
            return true;
    }
    return false;
}

// Works in stages: parse the arguments, check their combination, open the file, decode the
// resource into memory, then write. Problems with the arguments are thus reported before the file
// is opened, except an index out of range, which needs the resource count.
int ResourceCommandMain(int argc, char** argv) {
    bool list = false;
    std::optional<std::string> indexText, asText, outPath, file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i on, so the loop doesn't see it
        // again. It is taken even when it starts with a dash: "--resource -1" reaches ParseIndex,
        // which refuses it. When an option is repeated, the last value wins.
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= argc) return false;
            slot = argv[++i];
            return true;
        };
        if (a == "--resources") {
            list = true;
        } else if (a == "--resource") {
            if (!value(indexText)) return UsageError("--resource needs an index");
        } else if (a == "--as") {
            if (!value(asText)) return UsageError("--as needs text, hex, raw or image");
        } else if (a == "-o") {
            // A lone "-" fails the length test in the next branch and is therefore taken as FILE.
            if (!value(outPath)) return UsageError("-o needs a file name");
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option " + a);
        } else if (file) {
            return UsageError("one FILE only");
        } else {
            file = a;
        }
    }
    if (!file) return UsageError("no FILE given");
    if (list && (indexText || asText || outPath))
        return UsageError("--resources takes no --resource, --as or -o");

    ViewAs view = ViewAs::Text;
    // Stays -1 only for --resources, which returns before the index is used.
    std::int64_t index = -1;
    if (!list) {
        if (!indexText || !asText) return UsageError("--resource needs INDEX and --as");
        const auto parsed = ParseIndex(*indexText);
        if (!parsed) return UsageError("bad resource index " + *indexText);
        index = *parsed;
        if (*asText == "text") view = ViewAs::Text;
        else if (*asText == "hex") view = ViewAs::Hex;
        else if (*asText == "raw") view = ViewAs::Raw;
        else if (*asText == "image") view = ViewAs::Image;
        else return UsageError("unknown --as " + *asText + " (text, hex, raw or image)");
        // Checked before anything is opened for writing, because WriteBytes would empty the file.
        if (outPath && SameFile(*outPath, *file))
            return UsageError("-o names the analysed file; it is never written");
        // Raw and picture bytes could upset a terminal; text and hex lines are allowed there.
        if (!outPath && (view == ViewAs::Raw || view == ViewAs::Image) && isatty(STDOUT_FILENO))
            return UsageError("binary output needs -o OUT or a redirected stdout");
    }

    TPEReader reader;
    try {
        reader.SetFileName(*file);
    } catch (const EPEReaderError& e) {
        std::cerr << "vestrel-cli: " << *file << ": " << e.what() << '\n';
        return kExitOpen;
    }
    // A file that opens but isn't a valid executable gets its own status, 2 instead of 1, so
    // scripts can tell the two apart.
    if (!reader.Valid()) {
        std::cerr << "vestrel-cli: " << *file << ": File is not valid Portable Executable\n";
        return kExitInvalid;
    }
    if (list) {
        ListResources(reader, std::cout);
        return kExitOk;
    }
    // Compared in 64 bits before the cast below: 4294967296 would otherwise shrink to 0 and select
    // the first resource. With an empty list even index 0 is refused.
    if (index >= reader.ResourceCount())
        return UsageError(Fmt("resource index %d out of range (%d resource(s))", index,
                              reader.ResourceCount()));

    const TResourceItem item = reader.Resources(static_cast<std::int32_t>(index));
    const ByteView fileView = reader.View();
    // The whole result is collected here first, so a picture that can't be decoded leaves an
    // existing OUT as it was.
    std::string output;
    switch (view) {
        case ViewAs::Text: {
            TStringList lines;
            // A decoding error is reported but doesn't end the command: the lines gathered so far
            // go through the same writing step, and the exit status can still be 0.
            try {
                ResourceItemToText(fileView, item, lines);
            } catch (const std::exception& e) {
                // What was decoded before the fault is still printed.
                std::cerr << "vestrel-cli: resource " << index << ": " << e.what() << '\n';
            }
            output = JoinLines(lines);
            break;
        }
        case ViewAs::Hex: {
            TStringList lines;
            const TResourceRawStream stream(fileView, item);
            if (stream.Truncated()) WarnTruncated(index, stream);
            // A true result adds a note on stderr; the lines that were produced are still written.
            if (HexDump(stream.Bytes(), lines)) std::cerr << kHexDumpTooBigText << '\n';
            output = JoinLines(lines);
            break;
        }
        case ViewAs::Raw: {
            const TResourceRawStream stream(fileView, item);
            if (stream.Truncated()) WarnTruncated(index, stream);
            output.assign(stream.Bytes());
            break;
        }
        case ViewAs::Image: {
            std::vector<std::uint8_t> picture;
            try {
                // Types 1 and 3 are the Windows resource types for a single cursor and a single
                // icon. Any other type is tried as a bitmap.
                if (item.Typ == 1 || item.Typ == 3) {
                    IconResourceToStream(fileView, item, picture);
                } else {
                    // Thrown inside the try block so that it ends in the same message and status
                    // as a failed conversion.
                    if (!LooksLikeBitmap(TResourceRawStream(fileView, item)))
                        throw EDecodeError("no bitmap header");
                    BitmapResourceToStream(fileView, item, picture);
                }
            } catch (const std::exception& e) {
                std::cerr << "vestrel-cli: resource " << index << " is not a picture: " << e.what()
                          << '\n';
                return kExitInvalid;
            }
            output.assign(picture.begin(), picture.end());
            break;
        }
    }
    // Bytes of a file that changed under us are not the file's: write nothing.
    if (ReportFileChanged(reader, *file, std::cerr)) return kExitOpen;
    if (!WriteBytes(outPath, output)) {
        std::cerr << "vestrel-cli: cannot write " << (outPath ? *outPath : "stdout") << ": "
                  << std::strerror(errno) << '\n';
        return kExitOpen;
    }
    return kExitOk;
}

}  // namespace vestrel::cli
