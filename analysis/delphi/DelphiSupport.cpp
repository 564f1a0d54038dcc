// RCDATA lookup that works with or without the reader's resource list, and UTF-8 checks.
#include "delphi/DelphiSupport.h"

#include <unordered_set>

#include "directories/ResourceNames.h"

namespace vestrel {

namespace {

// Finds the first RCDATA leaf with a given name the way the resource walk would list it: the
// leaf's name is the text of the entry one level above it, the type is the root entry's. The
// walk keeps the resource walk's guards: no directory twice, a depth bound, and work budgets
// linear in the file size.
class RCDataLookup {
public:
    RCDataLookup(const TPEReader& reader, std::string_view name)
        : r_(reader), v_(reader.View()), name_(name), textBudget_(v_.size()) {
        root_ = reader.GetDirectoryData(2);
        entryBudget_ = v_.size() / 8 + 64;
    }

    bool Find(TResourceItem& item) {
        if (r_.GetDataDirectory(2).Size == 0) return false;
        const std::uint64_t count = EntryCount(root_);
        visited_.insert(root_);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = root_ + 16 + 8 * i;
            ChargeResourceBudget(entryBudget_, 1);
            if (v_.u32(at) != 10) continue;  // RCDATA is the numeric type 10
            if (Directory(at, 1, item)) return true;
        }
        return false;
    }

private:
    static constexpr int kMaxDepth = 32;

    std::uint64_t Pointer(std::uint32_t offset) const { return root_ + (offset & 0x7FFFFFFFu); }
    std::uint64_t EntryCount(std::uint64_t dir) const {
        return std::uint64_t{v_.u16(dir + 12)} + v_.u16(dir + 14);
    }

    bool NameMatches(std::uint32_t name) {
        if (!(name & 0x80000000u)) return SameTextAscii(std::to_string(name & 0xFFFFu), name_);
        return SameTextAscii(ResourceNameString(v_, Pointer(name), textBudget_), name_);
    }

    bool Directory(std::uint64_t entryAt, int depth, TResourceItem& item) {
        const bool match = NameMatches(v_.u32(entryAt));
        const std::uint64_t dir = Pointer(v_.u32(entryAt + 4));
        if (entryAt == dir + 16) return false;
        if (depth > kMaxDepth || !visited_.insert(dir).second) return false;
        const std::uint64_t count = EntryCount(dir);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = dir + 16 + 8 * i;
            ChargeResourceBudget(entryBudget_, 1);
            const std::uint32_t childData = v_.u32(at + 4);
            if (childData & 0x80000000u) {
                if (Directory(at, depth + 1, item)) return true;
                continue;
            }
            if (!match) continue;
            const std::uint64_t data = Pointer(childData);
            const std::uint32_t rva = v_.u32(data);
            TResourceItem found;
            found.Typ = 10;
            found.TypeName = "RCDATA";
            found.Name = std::string(name_);
            found.RawDataSize = v_.u32(data + 4);
            found.CodePage = v_.u32(data + 8);
            found.RawDataOffset = rva;
            found.Offset = r_.RvaToOffset(rva);
            found.RawDataAddress = r_.RvaToPointer(rva, true);
            item = std::move(found);
            return true;
        }
        return false;
    }

    const TPEReader& r_;
    const ByteView v_;
    const std::string_view name_;
    std::uint64_t root_ = 0;
    std::unordered_set<std::uint64_t> visited_;
    std::uint64_t entryBudget_ = 0;
    CopyBudget textBudget_;
};

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    if (s.size() - i < n) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

bool FindRCDataItem(const TPEReader& reader, std::string_view name, TResourceItem& item) {
    if (reader.ScanResources()) {
        TResourceItem found = reader.GetResourceByName(name, "RCDATA");
        if (found.Typ != 10) return false;
        item = std::move(found);
        return true;
    }
    return RCDataLookup(reader, name).Find(item);
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Utf8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            AppendUtf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace vestrel
