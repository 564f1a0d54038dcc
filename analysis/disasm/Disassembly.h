// Machine code of the open file as text (Capstone): the instructions at the entry point or at
// any file offset, for x86, x64 and ARM64 images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vestrel {

class TPEReader;

struct TInstruction {
    std::uint64_t Offset = 0;   // file offset of its first byte
    std::uint64_t Address = 0;  // virtual address (image base + RVA)
    std::string Bytes;          // "55 89 E5"
    std::string Text;           // "push ebp", "mov ebp, esp"
};

// File offset of the entry point's code, -1 when there is none to show: not a PE image, no
// entry point (0), an entry point outside the file's bytes, or IL-only .NET code (the CLR
// header's ILONLY flag).
std::int64_t EntryPointCodeOffset(const TPEReader& r);

// Whether the image's machine is one the disassembler reads (i386, AMD64, ARM64).
bool CanDisassemble(const TPEReader& r);

// Up to `count` instructions from file offset `offset` on, in the image's machine code; the
// walk ends at the end of the file or at bytes that are no instruction. Empty when the machine
// is not one CanDisassemble accepts or the offset lies outside the file.
std::vector<TInstruction> Disassemble(const TPEReader& r, std::uint64_t offset, int count);

}  // namespace vestrel
