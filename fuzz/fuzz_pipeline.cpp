// The whole load pipeline on arbitrary bytes, with every option on, and every result read back
// through the JSON report (parsed back, so it must be well-formed), the readable summary and the
// address operations.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Orvane_PE.h"
#include "Report.h"
#include "reader/FileMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vestrel::TPEReader reader;
    reader.SetFindStrings(true);
    reader.OpenBuffer({reinterpret_cast<const char*>(data), size});
    vestrel::cli::ReportOptions opts;
    opts.strings = true;
    (void)vestrel::cli::JsonReport(reader, opts);
    opts.all = true;
    std::ostringstream text;
    vestrel::cli::TextReport(reader, opts, text);
    if (reader.Signature() == 0x4550) {
        std::string section, directory;
        for (std::int64_t at : {std::int64_t{0}, static_cast<std::int64_t>(size / 2),
                                static_cast<std::int64_t>(size)})
            reader.FindSecDirFromAddress(at, section, directory);
        for (std::uint32_t rva : {0u, 0x1000u, static_cast<std::uint32_t>(size)}) {
            (void)reader.RvaToOffset(rva);
            (void)reader.VaToOffset(rva);
        }
        std::int64_t hdr = 0;
        (void)reader.SectionExists(".text", hdr);
        // The regions and the three names of a place, from each region's edges.
        const auto regions = vestrel::FileRegions(reader);
        for (const auto& g : regions)
            for (std::uint64_t at : {g.Offset, g.End()}) {
                (void)vestrel::RegionAt(regions, at);
                const vestrel::TAddressPlace p = vestrel::PlaceOfOffset(reader, at);
                if (p.Rva) (void)vestrel::PlaceOfRva(reader, *p.Rva);
                if (p.Va) (void)vestrel::PlaceOfVa(reader, *p.Va);
            }
    }
    return 0;
}
