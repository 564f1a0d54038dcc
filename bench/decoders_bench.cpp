// Cost of the export and import decoders on generated images: a DLL with 10,000 to 60,000
// named exports, and a program importing 5,000 to 45,000 functions from 200 modules (half of
// them also delay-loaded, so module merging and name de-duplication do their full work).
//
// Each case opens the image with only the decoder under test switched on, beside a baseline
// that opens the same image with it switched off (headers, entropy and the steps that always
// run); the difference is the decoder's own cost. Complexity(oN) fits the growth.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "expimp_images.h"

namespace {

using vtest::DataSection;

std::vector<std::uint8_t> ExportDll(std::int64_t count) {
    DataSection d;
    std::vector<std::uint32_t> functions;
    std::vector<std::pair<std::string, std::uint16_t>> names;
    for (std::int64_t i = 0; i < count; ++i) {
        functions.push_back(static_cast<std::uint32_t>(0x400000 + 16 * i));
        char name[48];
        std::snprintf(name, sizeof name, "Export_Function_%05lld", static_cast<long long>(i));
        // The ordinal table holds 16-bit slot indexes: names reach the first 65,536 slots.
        names.emplace_back(name, static_cast<std::uint16_t>(i));
    }
    const auto l = vtest::addExportDirectory(d, 1, functions, names);
    return d.builder(false)
        .dll()
        .directory(vtest::kDirExport, l.directory, d.end() - l.directory)
        .build();
}

// `count` functions over 200 modules by name; the first half of the modules is delay-loaded as
// well, with the same names in other letter case (all dropped as repeats) plus one more each.
std::vector<std::uint8_t> ImportExe(std::int64_t count, bool pe64) {
    constexpr int kModules = 200;
    std::vector<vtest::ModuleSpec> normal(kModules), delayed(kModules / 2);
    for (std::size_t m = 0; m < normal.size(); ++m)
        normal[m].dll = "module_" + std::to_string(m) + ".dll";
    for (std::int64_t i = 0; i < count; ++i) {
        const auto m = static_cast<std::size_t>(i % kModules);
        char name[48];
        std::snprintf(name, sizeof name, "Imported_Function_%06lld", static_cast<long long>(i));
        normal[m].functions.push_back(vtest::byName(name, static_cast<std::uint16_t>(i)));
    }
    for (std::size_t m = 0; m < delayed.size(); ++m) {
        delayed[m].dll = "MODULE_" + std::to_string(m) + ".DLL";
        for (const auto& f : normal[m].functions) {
            std::string upper = f.name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            delayed[m].functions.push_back(vtest::byName(upper));
        }
        delayed[m].functions.push_back(vtest::byName("Delay_Only_" + std::to_string(m)));
    }
    DataSection d;
    const auto imports = vtest::addImportDirectory(d, normal, pe64);
    const auto delay = vtest::addDelayImportDirectory(d, delayed, pe64, true, 0);
    return d.builder(pe64)
        .directory(vtest::kDirImport, imports.directory, imports.size)
        .directory(vtest::kDirDelayImport, delay.directory, delay.size)
        .build();
}

// A reader with every optional decoder off except the ones asked for.
void OnlyDecoders(vestrel::TPEReader& r, bool exports, bool imports) {
    r.SetScanCLR(false);
    r.SetScanResources(false);
    r.SetScanForms(false);
    r.SetScanDebug(false);
    r.SetScanExceptions(false);
    r.SetScanLoadConfigList(false);
    r.SetScanTLS(false);
    r.SetScanCertificates(false);
    r.SetScanPackageInfo(false);
    r.SetScanClasses(false);
    r.SetScanExports(exports);
    r.SetScanImports(imports);
}

void Run(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool exports,
         bool imports) {
    vestrel::TPEReader r;
    OnlyDecoders(r, exports, imports);
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto _ : state) {
        r.OpenBuffer(view);
        benchmark::DoNotOptimize(r.ExportCount());
        benchmark::DoNotOptimize(r.ImportCount());
    }
    state.SetComplexityN(state.range(0));
    state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024.0;
    if (exports) {
        if (r.ExportCount() != state.range(0) || r.Exports(r.ExportCount() - 1).Name.empty())
            state.SkipWithError("exports not decoded");
    }
    if (imports) {
        std::int64_t functions = 0;
        for (std::int32_t i = 0; i < r.ImportCount(); ++i)
            functions += r.ImportFunctionCount(i);
        if (r.ImportCount() != 200 || functions != state.range(0) + 100)
            state.SkipWithError("imports not decoded");
    }
}

void BM_Exports(benchmark::State& state) { Run(state, ExportDll(state.range(0)), true, false); }
void BM_ExportsBaseline(benchmark::State& state) {
    Run(state, ExportDll(state.range(0)), false, false);
}
void BM_Imports32(benchmark::State& state) {
    Run(state, ImportExe(state.range(0), false), false, true);
}
void BM_Imports64(benchmark::State& state) {
    Run(state, ImportExe(state.range(0), true), false, true);
}
void BM_ImportsBaseline(benchmark::State& state) {
    Run(state, ImportExe(state.range(0), false), false, false);
}

constexpr auto kMs = benchmark::kMillisecond;
BENCHMARK(BM_Exports)->Arg(10000)->Arg(30000)->Arg(60000)->Unit(kMs)->Complexity(benchmark::oN);
BENCHMARK(BM_ExportsBaseline)->Arg(10000)->Arg(30000)->Arg(60000)->Unit(kMs);
BENCHMARK(BM_Imports32)->Arg(5000)->Arg(15000)->Arg(45000)->Unit(kMs)->Complexity(benchmark::oN);
BENCHMARK(BM_Imports64)->Arg(5000)->Arg(15000)->Arg(45000)->Unit(kMs)->Complexity(benchmark::oN);
BENCHMARK(BM_ImportsBaseline)->Arg(5000)->Arg(45000)->Unit(kMs);

}  // namespace

BENCHMARK_MAIN();
