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
#include "pe_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

void GenerateFile(const std::string& path, std::uint64_t size) {
    vtest::Section text;
    text.name = ".text";
    text.virtualAddress = 0x1000;
    text.virtualSize = 0x1000;
    text.sizeOfRawData = 0x1000;
    text.pointerToRawData = 0x400;
    auto head = vtest::PeBuilder().section(text).entryPoint(0x1000).build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Overlay: xorshift bytes, with every fourth block of 64 KiB text-like, so the histogram is
    // neither flat nor degenerate.
    std::vector<std::uint8_t> block(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull, written = head.size();
    while (written < size) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&block[i], &x, 8);
        }
        for (std::size_t i = 0; i < block.size(); i += 4 * 65536)
            for (std::size_t k = 0; k < 65536; ++k) block[i + k] = static_cast<std::uint8_t>('a' + k % 26);
        const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// The floor: map the file and count every byte once, one counter table.
double BareHistogram(const std::string& path, std::uint64_t& checksum) {
    const auto t0 = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::madvise(p, size, MADV_SEQUENTIAL);
    std::uint64_t counts[256] = {};
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < size; ++i) ++counts[b[i]];
    ::munmap(p, size);
    ::close(fd);
    const auto t1 = Clock::now();
    checksum += counts[0] + counts[255];
    return std::chrono::duration<double>(t1 - t0).count();
}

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
        GenerateFile(path, sizeMiB << 20);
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
