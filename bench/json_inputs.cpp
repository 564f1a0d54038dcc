// Inputs for bench/json.sh.
//
//   json_inputs sections OUT [RAW=512]
//                              a 2.6 MB PE32 file that declares 65,535 sections, each with RAW
//                              bytes of raw data of its own inside the file (the section table
//                              itself; 0: none, so no section entropy): a JSON report of 15-16 MB
//   json_inputs sparse OUT GIB a PE32 file of GIB GiB whose only bytes are its headers and one
//                              section at the start; the rest is a hole (no disk space used)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pe_builder.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: json_inputs sections OUT [RAW] | json_inputs sparse OUT GIB\n");
    return 64;
}

std::vector<uint8_t> ManySections(std::uint32_t raw) {
    vtest::PeBuilder b;
    b.noDefaultSection().dll();
    constexpr std::uint32_t kCount = 65535;
    // The raw data of section i starts 40 bytes after that of section i - 1: distinct ranges,
    // so that every section's entropy is its own.
    for (std::uint32_t i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ".s%05u", i);
        vtest::Section s;
        s.name = name;
        s.virtualAddress = 0x1000 + 0x1000 * i;
        s.virtualSize = 0x200 + i % 0x1000;
        s.pointerToRawData = 0x400 + 40 * i;
        s.sizeOfRawData = raw;
        s.characteristics = i % 3 == 0   ? vtest::kScnCode | vtest::kScnExecute | vtest::kScnRead
                            : i % 3 == 1 ? vtest::kScnInitData | vtest::kScnRead
                                         : vtest::kScnInitData | vtest::kScnRead | vtest::kScnWrite;
        s.fillRaw = false;
        b.section(std::move(s));
    }
    return b.build();
}

int Sparse(const char* out, long gib) {
    vtest::PeBuilder b;
    b.section({.name = ".text", .virtualAddress = 0x1000, .virtualSize = 0x1000,
               .sizeOfRawData = 0x1000, .pointerToRawData = 0x1000});
    const std::vector<uint8_t> bytes = b.build();
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::ftruncate(fd, static_cast<off_t>(gib) << 30) != 0 || ::close(fd) != 0) {
        std::perror(out);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "sections") == 0) {
        const long raw = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 512;
        if (raw < 0 || raw > 0x10000) return Usage();
        vtest::writeFile(argv[2], ManySections(static_cast<std::uint32_t>(raw)));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "sparse") == 0) {
        const long gib = std::strtol(argv[3], nullptr, 10);
        if (gib < 1) return Usage();
        return Sparse(argv[2], gib);
    }
    return Usage();
}
