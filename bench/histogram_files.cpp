// The physical floor of a batch run: one 256-bin byte histogram per file over the files named
// on standard input (one per line), each opened and mapped as the reader maps it, on one thread.
// Prints the number of files, their bytes and a checksum of the counts (so that nothing is
// optimised away).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

int main() {
    std::uint64_t files = 0, bytes = 0, checksum = 0;
    std::string path;
    while (std::getline(std::cin, path)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                std::uint64_t counts[256] = {};
                const auto* b = static_cast<const std::uint8_t*>(p);
                for (std::size_t i = 0; i < size; ++i) ++counts[b[i]];
                for (int i = 0; i < 256; ++i) checksum = checksum * 31 + counts[i];
                ::munmap(p, size);
                bytes += size;
            }
        }
        ::close(fd);
        ++files;
    }
    std::printf("%llu files, %llu bytes, checksum %llx\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(checksum));
    return 0;
}
