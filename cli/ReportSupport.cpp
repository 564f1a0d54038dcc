// Small pieces the report commands share.
#include <cmath>
#include <ostream>
#include <string>

#include "Report.h"
#include "core/Format.h"

namespace vestrel::cli {

std::string EntropyText(double entropy) {
    return std::isnan(entropy) ? std::string("-") : Fmt("%1.3f", entropy);
}

bool ReportFileChanged(const TPEReader& reader, const std::string& file, std::ostream& err) {
    if (!reader.FileChanged()) return false;
    err << "vestrel-cli: " << file << ": the file changed on disk while it was read\n";
    return true;
}

}  // namespace vestrel::cli
