// Form resources: RCDATA items whose data begins with the component stream signature.
#include <cstring>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "delphi/FormText.h"

namespace vestrel {

void TPEReader::ReadForms() {
    const std::uint64_t mapped = View().size();
    for (const TResourceItem& item : FRD) {
        if (item.Typ != RT_RCDATA) continue;
        if (std::uint64_t{item.Offset} + item.RawDataSize > mapped) continue;
        TResourceRawStream stream(View(), item);
        char head[sizeof kFormSignature];
        if (stream.Read(head, sizeof head) != sizeof head) continue;
        if (std::memcmp(head, kFormSignature, sizeof head) != 0) continue;
        FDFM.push_back(FText.Add(item.Name));
        FFormSize += item.RawDataSize;
    }
}

void TPEReader::GetFormSource(std::uint32_t Index, TStringList& ADest) const {
    if (Index >= FDFM.size())
        throw std::out_of_range(Fmt("List index out of bounds (%d)", Index));
    const std::string name = Forms(static_cast<std::int32_t>(Index));
    for (const TResourceItem& item : FRD) {
        if (item.Typ != RT_RCDATA || !SameTextAscii(item.Name, name)) continue;
        TResourceRawStream stream(View(), item);
        FormStreamToText(stream, ADest);
        return;
    }
}

}  // namespace vestrel
