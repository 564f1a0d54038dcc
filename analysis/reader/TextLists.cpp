// The compact lists of names, classes, imports and embedded strings: moved out of the file
// before its bytes go away.
#include <map>
#include <utility>

#include "Orvane_PE.h"
#include "reader/Results.h"
#include "core/Text.h"

namespace vestrel {

void TPEReader::DetachTextLists() {
    const ByteView v = View();
    for (auto* list : {&FResults->Packages, &FResults->Units, &FResults->Forms})
        for (TTextRef& ref : *list) FResults->Text.Detach(ref, v);
    // Many classes may share one name: each distinct name is copied once.
    std::map<std::pair<std::uint64_t, std::uint32_t>, TTextRef> names;
    for (TClassRef& c : FResults->Classes) {
        if (!c.Name.Present() || c.Name.InArena()) continue;
        const auto [it, added] = names.try_emplace({c.Name.Pos(), c.Name.Size()}, c.Name);
        if (added) FResults->Text.Detach(it->second, v);
        c.Name = it->second;
    }
    for (TImportModuleRef& m : FResults->ImportModules) FResults->Text.Detach(m.Name, v);
    for (TImportFunctionRef& f : FResults->ImportFunctions) FResults->Text.Detach(f.Name, v);
    DetachStringRuns();
}

}  // namespace vestrel
