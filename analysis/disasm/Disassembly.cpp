/*
 * Turns machine code of an open PE image into instruction text through Capstone. ArchOf maps the
 * header's Machine value to a Capstone mode, and both CanDisassemble and Disassemble depend on it,
 * so they accept the same images. Header values are looked up by name in the display field lists.
 * A non-negative result of EntryPointCodeOffset can serve as the start offset for Disassemble.
 */
#include "disasm/Disassembly.h"

#include <capstone/capstone.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "Orvane_PE.h"
#include "display/HeaderFields.h"

namespace vestrel {

namespace {

constexpr std::uint32_t kComImageIlOnly = 0x00000001;  // COMIMAGE_FLAGS_ILONLY

// A missing or valueless field reads as 0, just like a stored zero: Machine 0 is then unsupported,
// and ImageBase 0 leaves addresses as plain RVAs.
std::int64_t Field(const THeaderFields& fields, std::string_view name) {
    for (const THeaderField& f : fields)
        if (f.Name == name && !f.Values.empty()) return f.Values.front();
    return 0;
}

struct TArch {
    cs_arch Arch;
    cs_mode Mode;
};

bool ArchOf(const TPEReader& r, TArch& out) {
    if (!r.HasPEHeaders()) return false;
    switch (static_cast<std::uint16_t>(Field(FileHeaderFields(r), "Machine"))) {
        case IMAGE_FILE_MACHINE_I386: out = {CS_ARCH_X86, CS_MODE_32}; return true;
        case IMAGE_FILE_MACHINE_AMD64: out = {CS_ARCH_X86, CS_MODE_64}; return true;
        case IMAGE_FILE_MACHINE_ARM64: out = {CS_ARCH_ARM64, CS_MODE_ARM}; return true;
        default: return false;
    }
}

// The RVA at which the loader maps file offset `offset`: inside a section's raw data, or in the
// headers before the first section.
std::uint64_t RvaOfOffset(const TPEReader& r, std::uint64_t offset) {
    // With raw data at 0x400 mapped to RVA 0x1000, offset 0x450 gives 0x1050. The 64-bit `begin`
    // keeps the end sum from wrapping.
    for (std::int32_t i = 0; i < r.SectionCount(); ++i) {
        const TSectionItem s = r.Sections(i);
        const std::uint64_t begin = s.Data.PointerToRawData;
        if (s.Data.SizeOfRawData > 0 && offset >= begin && offset < begin + s.Data.SizeOfRawData)
            return offset - begin + s.Data.VirtualAddress;
    }
    return offset;
}

}  // namespace

bool CanDisassemble(const TPEReader& r) {
    TArch arch{};
    return ArchOf(r, arch);
}

std::int64_t EntryPointCodeOffset(const TPEReader& r) {
    if (!r.HasPEHeaders() || Field(OptionalHeaderFields(r), "AddressOfEntryPoint") == 0) return -1;
    if (r.CLRHeaderOffset() >= 0) {
        const ByteView v = r.View();
        const auto at = static_cast<std::uint64_t>(r.CLRHeaderOffset()) +
                        offsetof(IMAGE_COR20_HEADER, Flags);
        // A flags field cut off by the end of the file does not count as IL-only.
        if (v.contains(at, 4) && (v.z32(at) & kComImageIlOnly) != 0) return -1;
    }
    if (r.EPSectionIndex() < 0 || r.FileOffset() >= r.View().size()) return -1;
    return r.FileOffset();
}

std::vector<TInstruction> Disassemble(const TPEReader& r, std::uint64_t offset, int count) {
    std::vector<TInstruction> out;
    TArch arch{};
    const ByteView v = r.View();
    // Rejecting count <= 0 here also protects the unsigned casts below, where a negative count
    // would become a huge length and reservation.
    if (count <= 0 || !ArchOf(r, arch) || offset >= v.size()) return out;
    csh handle = 0;
    if (cs_open(arch.Arch, arch.Mode, &handle) != CS_ERR_OK) return out;
    const std::uint64_t base = static_cast<std::uint64_t>(Field(OptionalHeaderFields(r), "ImageBase"));
    // At most 15 bytes an instruction on x86, 4 on ARM64: the bytes `count` of them can take.
    const std::uint64_t length = std::min<std::uint64_t>(v.size() - offset, 16 * static_cast<std::uint64_t>(count));
    const std::uint8_t* code = v.data() + offset;
    std::size_t size = static_cast<std::size_t>(length);
    std::uint64_t address = base + RvaOfOffset(r, offset);
    // One instruction buffer serves the whole loop, so each result is copied into `out` before the
    // next call overwrites it.
    cs_insn* insn = cs_malloc(handle);
    out.reserve(static_cast<std::size_t>(count));
    while (static_cast<int>(out.size()) < count &&
           cs_disasm_iter(handle, &code, &size, &address, insn)) {
        TInstruction& i = out.emplace_back();
        // Capstone has already moved `code` past the instruction: for three bytes at 0x400 it
        // stands at 0x403, and subtracting the size gives 0x400 again.
        i.Offset = static_cast<std::uint64_t>(code - v.data()) - insn->size;
        i.Address = insn->address;
        for (std::uint16_t k = 0; k < insn->size; ++k) {
            if (k > 0) i.Bytes += ' ';
            i.Bytes += fmt::format("{:02X}", insn->bytes[k]);
        }
        // Instructions without operands get no trailing space.
        i.Text = insn->op_str[0] ? fmt::format("{} {}", insn->mnemonic, insn->op_str)
                                 : std::string(insn->mnemonic);
    }
    cs_free(insn, 1);
    cs_close(&handle);
    return out;
}

}  // namespace vestrel
