// Version strings for identification, from the reader's version object.
#include "identify/VersionStrings.h"

namespace vestrel {

TVersionStrings ReadVersionStrings(const TPEReader& Reader) {
    const TVersionInformation* vi = Reader.VersionInfo();
    if (!vi) return {};
    return {vi->CompanyName(), vi->FileVersion(), vi->InternalName(), vi->LegalCopyright(),
            vi->ProductName()};
}

}  // namespace vestrel
