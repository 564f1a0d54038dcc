// The compact lists of names, classes, imports and embedded strings: emptied at each open, and
// moved out of the file before its bytes go away.
#include <map>
#include <utility>

#include "Orvane_PE.h"
#include "core/Text.h"

namespace vestrel {

void TPEReader::ClearTextLists() {
    FCL.clear();
    FRP.clear();
    FCU.clear();
    FDFM.clear();
    FIT.clear();
    FImpFns.clear();
    std::vector<std::uint32_t>().swap(FImpOrder);
    FStrRuns.clear();
    FUniRuns.clear();
    FStrings.clear();
    FUniStrings.clear();
    FStringsBuilt = FUniStringsBuilt = false;
    std::string().swap(FStrArena);
}

void TPEReader::DetachTextLists() {
    const ByteView v = View();
    for (auto* list : {&FRP, &FCU, &FDFM})
        for (TTextRef& ref : *list) FText.Detach(ref, v);
    // Many classes may share one name: each distinct name is copied once.
    std::map<std::pair<std::uint64_t, std::uint32_t>, TTextRef> names;
    for (TClassRef& c : FCL) {
        if (!c.Name.Present() || c.Name.InArena()) continue;
        const auto [it, added] = names.try_emplace({c.Name.Pos(), c.Name.Size()}, c.Name);
        if (added) FText.Detach(it->second, v);
        c.Name = it->second;
    }
    for (TImportModuleRef& m : FIT) FText.Detach(m.Name, v);
    for (TImportFunctionRef& f : FImpFns) FText.Detach(f.Name, v);
    DetachStringRuns();
}

}  // namespace vestrel
