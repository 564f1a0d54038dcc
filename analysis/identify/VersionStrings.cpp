// Version strings for identification.
#include "identify/VersionStrings.h"

namespace vestrel {

// The version object does not decode the block yet: every key reads as absent.
TVersionStrings ReadVersionStrings(const TPEReader&) { return {}; }

}  // namespace vestrel
