// The one display text of an entropy, read by the display tables and the reports.
#pragma once

#include <cmath>
#include <string>

#include "core/Format.h"

namespace vestrel {

// "%1.3f", or "-" for an entropy that was not computed (NaN).
inline std::string EntropyText(double entropy) {
    return std::isnan(entropy) ? std::string("-") : Fmt("%1.3f", entropy);
}

}  // namespace vestrel
