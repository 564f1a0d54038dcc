// Reports over an analysed file: the readable summary and the JSON document.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>

#include "Orvane_PE.h"

namespace vestrel::cli {

struct ReportOptions {
    bool strings = false;  // include Strings and UnicodeStrings
};

nlohmann::ordered_json JsonReport(const TPEReader& reader, const ReportOptions& opts);
void TextReport(const TPEReader& reader, const ReportOptions& opts, std::ostream& out);

}  // namespace vestrel::cli
