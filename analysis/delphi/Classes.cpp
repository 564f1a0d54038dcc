// Class discovery in 32-bit packages: method tables found by their layout alone.
//
// A method table's address T is the class reference; 32-bit slots below it hold a pointer to T
// itself (at T - 88), the class name's address (T - 56), three more pointers into the data
// after the table (T - 60 .. T - 68) and four into code (T - 72 .. T - 84). A position P is a
// candidate when the value at P is P + 88; that one compare rejects nearly every position, so
// the scan is a single pass over the code section.
#include <cstring>

#include "Orvane_PE.h"
#include "core/CopyBudget.h"
#include "reader/Decoders.h"

namespace vestrel {

namespace {

constexpr std::uint32_t kSelfSlot = 88;
// Each slot's value must be 0 or lie in [T, end of scan].
constexpr std::int32_t kAfterTableSlots[] = {-56, -60, -64, -68};
// Each slot's value must be 0 or lie in [start of code section, end of scan].
constexpr std::int32_t kCodeSlots[] = {-72, -76, -80, -84};
constexpr std::int32_t kNameSlot = -56;

bool IsFirstNameChar(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(std::uint8_t c) { return IsFirstNameChar(c) || (c >= '0' && c <= '9'); }

// The export directory names a function "Initialize". Read here whatever the export option
// says; names that lie outside the file are passed over.
bool ExportsInitialize(const TReadContext& ctx) {
    if (ctx.GetDataDirectory(IMAGE_DIRECTORY_ENTRY_EXPORT).Size == 0) return false;
    const ByteView v = ctx.View;
    const std::uint64_t at = ctx.GetDirectoryData(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (!v.contains(at, sizeof(IMAGE_EXPORT_DIRECTORY))) return false;
    const auto ed = v.read<IMAGE_EXPORT_DIRECTORY>(at);
    const std::uint64_t names = ctx.RvaToPointer(ed.AddressOfNames, true);
    const std::uint64_t count = std::min<std::uint64_t>(ed.NumberOfNames, v.remaining(names) / 4);
    constexpr std::string_view kWanted = "Initialize";
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t name = ctx.RvaToPointer(v.u32(names + 4 * j), true);
        if (v.cstring(name, kWanted.size() + 1) == kWanted) return true;
    }
    return false;
}

}  // namespace

void ReadClasses(const TReadContext& ctx, TReaderResults& r) {
    r.Classes.clear();
    if (ctx.Is64 || !ExportsInitialize(ctx)) return;
    std::int64_t header = 0;
    if (!ctx.SectionExists("CODE", header) && !ctx.SectionExists(".text", header)) return;
    const ByteView v = ctx.View;
    const auto s = v.readZ<IMAGE_SECTION_HEADER>(static_cast<std::uint64_t>(header));
    if (s.SizeOfRawData < 4) return;

    // Virtual addresses as 64-bit values, so that nothing wraps; a VA x inside the section is
    // at file offset raw + (x - start).
    const std::uint64_t start = std::uint64_t{ctx.OptionalHeader32().ImageBase} + s.VirtualAddress;
    const std::uint64_t end = start + s.SizeOfRawData - 4;
    const std::uint64_t raw = s.PointerToRawData;
    const auto slot = [&](std::uint64_t va, std::uint32_t& value) {
        const std::uint64_t off = raw + (va - start);
        if (!v.contains(off, 4)) return false;
        std::memcpy(&value, v.data() + off, 4);
        return true;
    };

    // Records may share one name. Each refers to it in the file, but ReleaseFile gives each
    // distinct name a copy, and the budget still bounds what a copy per record would take: a
    // name past it ends the scan with the classes found so far.
    CopyBudget nameBudget(v.size());
    // Positions whose own four bytes lie outside the file end the scan.
    const std::uint64_t fileEnd = v.size() >= 4 ? v.size() - 4 : 0;
    for (std::uint64_t p = start; p < end; p += 4) {
        const std::uint64_t off = raw + (p - start);
        if (off > fileEnd || v.size() < 4) break;
        std::uint32_t self;
        std::memcpy(&self, v.data() + off, 4);
        if (self != p + kSelfSlot) continue;
        const std::uint64_t t = p + kSelfSlot;

        bool ok = true;
        std::uint32_t value = 0;
        for (const std::int32_t k : kAfterTableSlots)
            ok = ok && slot(t - static_cast<std::uint64_t>(-k), value) && (value == 0 || (t <= value && value <= end));
        for (const std::int32_t k : kCodeSlots)
            ok = ok && slot(t - static_cast<std::uint64_t>(-k), value) && (value == 0 || (start <= value && value <= end));
        std::uint32_t nameVa = 0;
        ok = ok && slot(t - static_cast<std::uint64_t>(-kNameSlot), nameVa) && nameVa != 0;
        if (!ok) continue;

        // The name: a length byte of at least 2, then that many characters.
        const std::uint64_t nameOff = raw + (nameVa - start);
        if (!v.contains(nameOff, 1)) continue;
        const std::uint8_t len = v.u8(nameOff);
        if (len < 2 || !v.contains(nameOff + 1, len)) continue;
        const std::string_view name = v.bytes(nameOff + 1, len);
        bool valid = IsFirstNameChar(static_cast<std::uint8_t>(name[0]));
        for (std::size_t i = 1; valid && i < name.size(); ++i)
            valid = IsNameChar(static_cast<std::uint8_t>(name[i]));
        if (!valid) continue;
        nameBudget.Charge(len, "class names repeat past twice the file's size");
        r.Classes.push_back({static_cast<std::uint32_t>(t), TTextStore::InFile(nameOff + 1, len)});
    }
}

}  // namespace vestrel
