// The version block reader on arbitrary bytes: the block as the version resource's data, every
// getter read.
#include <cstddef>
#include <cstdint>

#include "Orvane_VersionInfo.h"

// Parses the input once, then calls the getters and folds their results into one number, so every
// string, item and table the reader built gets touched.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vestrel::TVersionInformation vi;
    // No Valid() check follows, so the getters also run on an object whose block was refused.
    vi.ReadBlock({data, size});
    std::size_t sum = vi.CompanyName().size() + vi.FileDescription().size() + vi.FileVersion().size() +
                      vi.InternalName().size() + vi.LegalCopyright().size() + vi.LegalTrademarks().size() +
                      vi.OriginalFilename().size() + vi.ProductName().size() + vi.ProductVersion().size() +
                      vi.Comments().size();
    for (int i = 0; i < vi.ItemCount(); ++i) sum += vi.Items(i).Name.size() + vi.Items(i).Value.size();
    for (const auto& t : vi.StringTables()) sum += t.Values.size() + t.Translation.Lang;
    sum += static_cast<std::size_t>(vi.FileVersionNumber().Major) + vi.FileFlags().Bits() + vi.FileOS();
    // The return value depends on sum, which keeps the reads above in use.
    return sum == 0x7FFFFFFF ? 1 : 0;
}
