// vestrel-cli --form NAME FILE: the text of one form resource.
#include <iostream>

#include "Report.h"

namespace vestrel::cli {

int FormCommand(const std::string& name, const std::string& file, std::ostream& out,
                std::ostream& err) {
    TPEReader reader;
    try {
        reader.SetFileName(file);
    } catch (const EPEReaderError& e) {
        err << "vestrel-cli: " << file << ": " << e.what() << '\n';
        return 1;
    }
    if (!reader.Valid()) {
        err << "vestrel-cli: " << file << ": File is not valid Portable Executable\n";
        return 2;
    }
    std::int32_t index = -1;
    for (std::int32_t i = 0; i < reader.FormCount() && index < 0; ++i)
        if (SameTextAscii(reader.Forms(i), name)) index = i;
    if (index < 0) {
        err << "vestrel-cli: " << file << ": no form named '" << name << "'";
        if (reader.FormCount() == 0) {
            err << " (the file has no forms)\n";
        } else {
            err << "; the forms are:";
            for (std::int32_t i = 0; i < reader.FormCount(); ++i) err << ' ' << reader.Forms(i);
            err << '\n';
        }
        return 64;
    }
    TStringList lines;
    try {
        reader.GetFormSource(static_cast<std::uint32_t>(index), lines);
    } catch (const EFormStreamError& e) {
        err << "vestrel-cli: " << file << ": form " << reader.Forms(index) << ": " << e.what()
            << '\n';
        return 2;
    }
    // The text as the conversion writes it: a byte-order mark when it needs UTF-8, CR LF.
    std::string text;
    bool ascii = true;
    for (const std::string& line : lines) {
        for (const char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        text += line;
        text += "\r\n";
    }
    if (ReportFileChanged(reader, file, err)) return 1;
    if (!ascii) out << "\xEF\xBB\xBF";
    out << text;
    out.flush();
    return 0;
}

}  // namespace vestrel::cli
