// Form resources: RCDATA items whose data begins with the component stream signature.
#include <cstring>

#include "Orvane_PE.h"
#include "core/Format.h"
#include "delphi/FormText.h"
#include "reader/Decoders.h"

namespace vestrel {

// Lists a resource as a form by its type and first four bytes alone; the component stream is not
// parsed here, so a malformed one is still listed and fails only when GetFormSource converts it.
void ReadForms(const TReadContext& ctx, TReaderResults& r) {
    const std::uint64_t mapped = ctx.View.size();
    const auto count = static_cast<std::int32_t>(r.Resources.size());
    for (std::int32_t i = 0; i < count; ++i) {
        if (r.Resources[static_cast<std::size_t>(i)].Typ != RT_RCDATA) continue;
        const TResourceItem item = ResourceItem(r, i);
        // The sum is taken in 64 bits so that it cannot wrap; an item reaching past the view is
        // skipped whole.
        if (std::uint64_t{item.Offset} + item.RawDataSize > mapped) continue;
        TResourceRawStream stream(ctx.View, item);
        char head[sizeof kFormSignature];
        // Data shorter than the signature gives a short read and is no form.
        if (stream.Read(head, sizeof head) != sizeof head) continue;
        if (std::memcmp(head, kFormSignature, sizeof head) != 0) continue;
        r.Forms.push_back(ctx.Text->Add(item.Name));
        r.FormSize += item.RawDataSize;
    }
}

// Forms holds only names, so the resource is searched for again by type and name. ADest stays
// untouched when the index is rejected or nothing matches.
void TPEReader::GetFormSource(std::uint32_t Index, TStringList& ADest) const {
    if (Index >= FResults->Forms.size())
        throw std::out_of_range(Fmt("List index out of bounds (%d)", Index));
    const std::string name = Forms(static_cast<std::int32_t>(Index));
    for (std::int32_t i = 0; i < ResourceCount(); ++i) {
        const TResourceEntry& e = FResults->Resources[static_cast<std::size_t>(i)];
        if (e.Typ != RT_RCDATA || !SameTextAscii(ResourceText(e.Name), name)) continue;
        const TResourceItem item = Resources(i);
        TResourceRawStream stream(View(), item);
        FormStreamToText(stream, ADest);
        return;
    }
}

}  // namespace vestrel
