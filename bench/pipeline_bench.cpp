// Throughput of the whole load pipeline on a large file, beside the physical floor: one bare
// pass of a 256-bin byte histogram over the same bytes, mapped the same way.
//
//   pipeline_bench [FILE] [--size-mib N] [--runs N]
// Without FILE it generates a valid PE with a large overlay of pseudo-random bytes (default
// 1 GiB) in /tmp and removes it afterwards.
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

double Pipeline(const std::string& path, double& entropy) {
    const auto t0 = Clock::now();
    vestrel::TPEReader reader;  // default options: every decoder on, no string scan
    reader.SetFileName(path);
    entropy = reader.Entropy();
    reader.Close();
    const auto t1 = Clock::now();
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
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size-mib" && i + 1 < argc) {
            sizeMiB = std::stoull(argv[++i]);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::stoi(argv[++i]);
        } else {
            path = a;
        }
    }
    const bool generated = path.empty();
    if (generated) {
        path = "/tmp/vestrel-pipeline-bench.exe";
        std::fprintf(stderr, "generating %llu MiB at %s\n", static_cast<unsigned long long>(sizeMiB),
                     path.c_str());
        vbench::GenerateFile(path, sizeMiB << 20, true);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    const double bytes = static_cast<double>(st.st_size);

    // Warm the page cache so both measure memory, not the disk.
    std::uint64_t sink = 0;
    BareHistogram(path, sink);
    std::vector<double> bare, pipe;
    double entropy = 0;
    for (int i = 0; i < runs; ++i) {  // interleaved, so drift hits both alike
        bare.push_back(BareHistogram(path, sink));
        pipe.push_back(Pipeline(path, entropy));
    }
    const double bareRate = bytes / Median(bare), pipeRate = bytes / Median(pipe);
    std::printf("file            %s (%.0f MiB)\n", path.c_str(), bytes / (1 << 20));
    std::printf("bare histogram  %.1f MiB/s (median of %d, %.3f s)\n", bareRate / (1 << 20), runs,
                Median(bare));
    std::printf("pipeline        %.1f MiB/s (median of %d, %.3f s), entropy %.6f\n",
                pipeRate / (1 << 20), runs, Median(pipe), entropy);
    std::printf("ratio           %.2f (pipeline / bare)\n", pipeRate / bareRate);
    if (sink == 0xFFFFFFFFFFFFFFFFull) std::printf(" ");
    if (generated) ::unlink(path.c_str());
    return 0;
}
