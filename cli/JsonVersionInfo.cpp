// JSON key VersionInfo.
#include "JsonKeys.h"

namespace vestrel::cli {

void JsonVersionInfo(JsonWriter& w, const TPEReader&) {
    // The version block decoder is not in the library yet: null means "no version information".
    w.Field("VersionInfo", nullptr);
}

}  // namespace vestrel::cli
