// The version block writer.
#include "versioninfo/VersionBlockWriter.h"

#include <cstring>
#include <stdexcept>

#include "core/Format.h"
#include "core/Text.h"

namespace vestrel {

namespace {

// Serialises fixed information and string tables into one version block. BuildVersionBlock writes
// each head with a zero length, appends the contents and then patches the real length in. Each
// string table is built in a Stream of its own and copied into the main one. A length over 65535
// throws BlockTooLong from Patch, which BuildVersionBlock turns into false and an error text,
// leaving the caller's block untouched.
class BlockTooLong : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Padding counts from the stream's own start, so a stream may be appended only at a multiple of 4,
// or its inner boundaries shift.
class Stream {
public:
    std::size_t Size() const { return s_.size(); }
    void U16(std::uint16_t v) { Bytes(&v, 2); }
    void U32(std::uint32_t v) { Bytes(&v, 4); }
    void Bytes(const void* p, std::size_t n) { s_.append(static_cast<const char*>(p), n); }
    void Append(const Stream& o) { s_ += o.s_; }
    void PadToDword() {
        while (s_.size() % 4) s_.push_back('\0');
    }
    // A 16-bit length at `at`; a length that does not fit is refused.
    void Patch(std::size_t at, std::size_t value, const char* what) {
        if (value > 0xFFFF) throw BlockTooLong(Fmt("the %s block would be %d bytes long, more than 65535", what, value));
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(s_.data() + at, &v, 2);
    }
    // Head (wLength 0, patched by the caller), key with its NUL, padding, then the value:
    // wValueLength units of text for wType 1, wValueLength bytes otherwise.
    void WriteBlock(const std::u16string& key, std::uint16_t type, const void* value, std::size_t valueLength,
                    const char* what) {
        // The caller pads beforehand, so that the head starts on a boundary. For the root, 6 + 30
        // + 2 = 38 is padded to 40, where the reader expects the fixed information.
        const std::size_t at = Size();
        U16(0);
        U16(0);
        U16(type);
        Patch(at + 2, valueLength, what);
        Bytes(key.data(), 2 * key.size());
        U16(0);
        PadToDword();
        if (valueLength) Bytes(value, type == 1 ? 2 * valueLength : valueLength);
    }
    const std::string& Str() const { return s_; }

private:
    std::string s_;
};

std::u16string Units(const char* ascii) {
    std::u16string u;
    while (*ascii) u.push_back(static_cast<char16_t>(*ascii++));
    return u;
}

}  // namespace

bool BuildVersionBlock(const VS_FIXEDFILEINFO& fixed, const TStringVersionInfo& tables, std::string& block,
                       std::string& error) {
    try {
        Stream m;
        m.WriteBlock(u"VS_VERSION_INFO", 0, &fixed, sizeof fixed, "root");
        for (const TStringFileInfo& t : tables) {
            Stream table;
            table.WriteBlock(Units(Fmt("%4.4X%4.4X", t.Translation.Lang, t.Translation.CodePage).c_str()), 0, nullptr, 0,
                             "StringTable");
            for (const TVersionStringValue& v : t.Values) {
                table.PadToDword();
                // Taken after the padding, which thus counts towards the table's length but not
                // towards either string's.
                const std::size_t s = table.Size();
                std::u16string text = Utf8ToUtf16(v.Value);
                // The NUL is part of the value and its length: "1.0" counts 4 units.
                text.push_back(u'\0');
                table.WriteBlock(Utf8ToUtf16(v.Name), 1, text.data(), text.size(), "String");
                table.Patch(s, table.Size() - s, "String");
            }
            table.Patch(0, table.Size(), "StringTable");
            m.PadToDword();
            const std::size_t s = m.Size();
            // Each table gets its own StringFileInfo block. Its head and key take 36 bytes, so the
            // table lands on a boundary.
            m.WriteBlock(u"StringFileInfo", 0, nullptr, 0, "StringFileInfo");
            m.Append(table);
            m.Patch(s, m.Size() - s, "StringFileInfo");
        }
        if (!tables.empty()) {
            m.PadToDword();
            const std::size_t s = m.Size();
            m.WriteBlock(u"VarFileInfo", 0, nullptr, 0, "VarFileInfo");
            m.PadToDword();
            const std::size_t v = m.Size();
            m.WriteBlock(u"Translation", 0, nullptr, 0, "Var");
            // The order must match that of the tables, since the reader pairs them by position.
            for (const TStringFileInfo& t : tables)
                m.U32((std::uint32_t{t.Translation.CodePage} << 16) | t.Translation.Lang);
            m.Patch(v, m.Size() - v, "Var");
            // The head was written with value length 0 because the entries are added afterwards;
            // two tables make it 8 bytes.
            m.Patch(v + 2, tables.size() * 4, "Var");
            m.Patch(s, m.Size() - s, "VarFileInfo");
        }
        // Comes last, as the root's length covers everything; with no tables it is 92.
        m.Patch(0, m.Size(), "root");
        block = m.Str();
        return true;
    } catch (const BlockTooLong& e) {
        error = e.what();
        return false;
    }
}

}  // namespace vestrel
