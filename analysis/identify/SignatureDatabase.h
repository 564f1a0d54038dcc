// Signature databases in the PEiD format, given by the user beside the built-in tables:
//
//   ; a comment
//   [UPX 3.x -> Markus & Laszlo]
//   signature = 60 BE ?? ?? ?? ?? 8D BE ?? ?? ?? ?? 57
//   ep_only = true
//   section_start_only = false
//
// A row with ep_only true matches only at the entry point's file offset; one with
// section_start_only true only at the first raw byte of a section; any other anywhere in the
// file. "??" is any byte, "7?" or "?A" a byte with one hexadecimal digit given. A line that is
// none of these is a warning naming the file and the line; its row is left out, the rest stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Orvane_PE.h"
#include "identify/PatternSearch.h"

namespace vestrel {

enum class TSignatureWhere : std::uint8_t { EntryPoint, SectionStart, File };

struct TSignatureRow {
    std::string Name;
    TCompiledPattern Pattern;
    TSignatureWhere Where = TSignatureWhere::File;
    std::uint32_t Database = 0;  // index in Databases()
    std::int32_t Line = 0;       // line of its [Name]
};

class TSignatureDatabase {
public:
    TSignatureDatabase() = default;
    TSignatureDatabase(const TSignatureDatabase&) = delete;  // it points into its own rows
    TSignatureDatabase& operator=(const TSignatureDatabase&) = delete;
    // Reads a database file and adds its rows. Throws EPEReaderError ("PATH: system error
    // text") when it cannot be read; a malformed line is only a warning.
    void Load(const std::string& Path);
    // Adds the rows of a database's text (UTF-8, or else the ANSI code page); `Name` names it
    // in matches and warnings.
    void Parse(std::string_view Text, const std::string& Name);

    const std::vector<TSignatureRow>& Rows() const { return Rows_; }
    const std::vector<std::string>& Databases() const { return Databases_; }
    // "FILE:LINE: what is wrong", in the order of the files and lines.
    const std::vector<std::string>& Warnings() const { return Warnings_; }

    // The matches in the reader's current file, in offset order (rows in database order at
    // one offset). The rows searched anywhere share one pass over the file.
    TExternalSignatures Match(const TPEReader& Reader) const;

private:
    std::vector<TSignatureRow> Rows_;
    std::vector<std::string> Databases_;
    std::vector<std::string> Warnings_;
    // The rows searched anywhere: their patterns and their places in Rows_.
    std::vector<const TCompiledPattern*> FilePatterns_;
    std::vector<std::size_t> FileRows_;
};

// A signature text to bytes: blank-separated tokens, each one or more back-to-back pairs of
// hexadecimal digits, "??", or a pair with one digit given ("7?"). False, with `Error` set,
// for anything else or an empty text.
bool ParseSignatureText(std::string_view Text, std::vector<std::uint8_t>& Bytes,
                        std::vector<bool>& Wildcards, std::vector<std::uint8_t>& KnownBits,
                        std::string& Error);

}  // namespace vestrel
