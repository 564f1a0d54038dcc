// What identification costs on a large file, beside the physical floor: one bare pass of a
// 256-bin byte histogram over the same bytes, mapped the same way.
//
//   identify_bench [FILE] [--size-mib N] [--runs N] [--keep]
// Without FILE it generates a valid PE with a large overlay of pseudo-random bytes (default
// 1 GiB) in /tmp and removes it afterwards (with --keep it stays, for timing whole commands). Every signature row that searches the overlay then
// scans all of it without a match, the worst case for the signature tables.
//
// Identification alone = opening the file with the full pipeline (the entropy is computed on
// first use, so not here) minus opening it with the headers only; the other decoders have
// next to nothing to read in such a file. The whole pipeline adds the entropy pass.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Orvane_PE.h"
#include "LargeFile.h"

namespace {

using vbench::BareHistogram;
using vbench::Clock;

// Opens the file; with `entropy` also computes the whole-file entropy (the whole pipeline).
double Open(const std::string& path, bool headersOnly, bool entropy, std::string& names) {
    const auto t0 = Clock::now();
    vestrel::TPEReader reader;
    reader.SetReadHeadersOnly(headersOnly);
    reader.SetFileName(path);
    if (entropy) reader.Entropy();
    const auto t1 = Clock::now();
    names = reader.OverlayDataType() + "|" + reader.Protector() + "|" + reader.Packer() + "|" +
            reader.Installer() + "|" + reader.Compiler();
    reader.Close();
    return std::chrono::duration<double>(t1 - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    std::uint64_t sizeMiB = 1024;
    int runs = 7;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size-mib" && i + 1 < argc) sizeMiB = std::stoull(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::stoi(argv[++i]);
        else if (a == "--keep") keep = true;
        else path = a;
    }
    const bool generated = path.empty();
    if (generated) {
        path = "/tmp/vestrel-identify-bench.exe";
        std::fprintf(stderr, "generating %llu MiB at %s\n", static_cast<unsigned long long>(sizeMiB),
                     path.c_str());
        vbench::GenerateFile(path, sizeMiB << 20, false);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    const double bytes = static_cast<double>(st.st_size);

    std::uint64_t sink = 0;
    BareHistogram(path, sink);  // warm the page cache
    std::vector<double> bare, headers, full, whole;
    std::string names;
    for (int i = 0; i < runs; ++i) {  // interleaved, so drift hits all alike
        bare.push_back(BareHistogram(path, sink));
        headers.push_back(Open(path, true, false, names));
        full.push_back(Open(path, false, false, names));
        whole.push_back(Open(path, false, true, names));
    }
    const double histogram = Median(bare);
    const double identify = std::max(0.0, Median(full) - Median(headers));
    std::printf("file                 %s (%.0f MiB)\n", path.c_str(), bytes / (1 << 20));
    std::printf("names                %s\n", names.c_str());
    std::printf("bare histogram       %.3f s (%.1f MiB/s, median of %d)\n", histogram,
                bytes / histogram / (1 << 20), runs);
    std::printf("open, headers only   %.4f s\n", Median(headers));
    std::printf("open, full pipeline  %.4f s\n", Median(full));
    std::printf("identification       %.4f s\n", identify);
    std::printf("whole pipeline       %.3f s (with the entropy pass)\n", Median(whole));
    std::printf("ratio identification / histogram  %.3f (at most 0.5)\n", identify / histogram);
    std::printf("ratio whole pipeline / histogram  %.3f (at most 1.0)\n", Median(whole) / histogram);
    if (sink == 0xFFFFFFFFFFFFFFFFull) std::printf(" ");
    if (generated && !keep) ::unlink(path.c_str());
    return 0;
}
