// Inputs and the floor shared by the whole-file benchmarks: a valid PE with a large overlay,
// and one bare pass of a 256-bin byte histogram over a file, mapped as the reader maps it.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pe_builder.h"

namespace vbench {

using Clock = std::chrono::steady_clock;

inline void GenerateFile(const std::string& path, std::uint64_t size, bool textBlocks) {
    vtest::Section text;
    text.name = ".text";
    text.virtualAddress = 0x1000;
    text.virtualSize = 0x1000;
    text.sizeOfRawData = 0x1000;
    text.pointerToRawData = 0x400;
    auto head = vtest::PeBuilder().section(text).entryPoint(0x1000).build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Overlay: xorshift bytes; with textBlocks every fourth block of 64 KiB is text-like, so the
    // histogram is neither flat nor degenerate.
    std::vector<std::uint8_t> block(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull, written = head.size();
    while (written < size) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&block[i], &x, 8);
        }
        if (textBlocks)
            for (std::size_t i = 0; i < block.size(); i += 4 * 65536)
                for (std::size_t k = 0; k < 65536; ++k)
                    block[i + k] = static_cast<std::uint8_t>('a' + k % 26);
        const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// The floor: map the file and count every byte once, one counter table.
inline double BareHistogram(const std::string& path, std::uint64_t& checksum) {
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

}  // namespace vbench
