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

}  // namespace vestrel::cli
