// Binary component streams (signature TPF0) of form resources, and their text notation.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/ByteView.h"
#include "resources/ResourceStream.h"

namespace vestrel {

// Raised for a malformed component stream; the message names what was wrong and where.
class EFormStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The four bytes a component stream begins with.
inline constexpr char kFormSignature[4] = {'T', 'P', 'F', '0'};

// The text of the component stream `stream` exactly as the conversion writes it: CR LF line
// ends, two blanks per nesting level, and a UTF-8 byte-order mark in front when some name or
// text needs characters outside ASCII. Empty when the stream does not begin with TPF0. Only the
// root component is converted; bytes after it are ignored. Throws EFormStreamError.
std::string FormStreamToString(ByteView stream);

// Empties ADest, then, when the stream begins with TPF0, converts the whole stream (from its
// start) and fills ADest with the lines of the text (UTF-8, without line ends or byte-order
// mark). A malformed stream throws EFormStreamError with ADest left empty.
void FormStreamToText(TResourceRawStream& Stream, std::vector<std::string>& ADest);

// Splits a form text into lines: a leading byte-order mark is dropped, lines end at CR LF, a
// lone CR or a lone LF, and a final line end adds no empty line.
std::vector<std::string> SplitFormText(std::string_view text);

}  // namespace vestrel
