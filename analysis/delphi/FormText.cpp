// Conversion of a binary component stream into the text notation of forms.
//
// The stream: "TPF0", then one component:
//   [prefix]  a byte F0..FF: low bits 1 inherited, 2 child position, 4 inline; with bit 2 an
//             integer value (the child position) follows
//   class name, component name   (length byte + UTF-8 bytes)
//   properties                    (name, value)... then a zero byte
//   child components              component... then a zero byte
// A value is a type byte and its data:
//    0 null         1 list: values, zero      2/3/4 integer, 8/16/32-bit  19 integer, 64-bit
//    5 extended (10 bytes)   15 single   21 double   17 date (double)   16 currency (64-bit
//      integer, ten-thousandths)
//    6 string (length byte, ANSI)   12 long string (32-bit length, ANSI)   20 UTF-8 string
//      (32-bit length)   18 wide string (32-bit length in UTF-16 units)
//    7 identifier (length byte)   8 False   9 True   13 nil
//   10 binary (32-bit length)   11 set: names (length byte each), then an empty name
//   14 collection: items, then zero; an item is an optional 8/16/32-bit integer (its index), a
//      list byte, properties, zero
//
// The text: one block per component ("object", "inherited" or "inline", then "Name: " when the
// component has a name, the class, " [n]" for a child position; its properties; its children;
// "end"), two blanks per level, CR LF line ends. Strings are quoted with '' for a quote and
// control characters written as #n outside the quotes; other characters are kept, as UTF-8.
// Numbers use "." as decimal separator whatever the locale; single, currency and date values
// carry the suffixes s, c and d so that they read back as what they were.
#include "delphi/FormText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/Format.h"
#include "core/Text.h"
#include "delphi/DelphiSupport.h"

namespace vestrel {

namespace {

enum TValueType : std::uint8_t {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
    vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
    vaInt64, vaUTF8String, vaDouble
};

// Components, lists and collections nest; real forms stay far below this. The bound keeps a
// hostile stream from exhausting the stack and keeps the indentation, and so the text, within
// a fixed multiple of the stream's size.
constexpr int kMaxNesting = 64;
constexpr std::size_t kBinaryBytesPerLine = 32;

template <typename T>
std::string ShortestText(T value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, r.ptr);
    // "2.5e-08" -> "2.5E-8", "1e+300" -> "1E300"
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e);
    std::size_t k = e + 1;
    const bool negative = s[k] == '-';
    if (s[k] == '-' || s[k] == '+') ++k;
    while (k + 1 < s.size() && s[k] == '0') ++k;
    return mantissa + (negative ? "E-" : "E") + s.substr(k);
}

// The 10-byte x87 extended format: 64-bit mantissa with an explicit integer bit, 15-bit
// exponent biased by 16383, sign.
long double ExtendedValue(std::string_view raw) {
    std::uint64_t mantissa = 0;
    std::uint16_t se = 0;
    std::memcpy(&mantissa, raw.data(), 8);
    std::memcpy(&se, raw.data() + 8, 2);
    const bool negative = se & 0x8000;
    const int exponent = se & 0x7FFF;
    long double v;
    if (exponent == 0x7FFF) {
        v = (mantissa << 1) == 0 ? HUGE_VALL : std::nanl("");
    } else {
        // Denormals use the exponent of the smallest normal number.
        const int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
        v = std::ldexp(static_cast<long double>(mantissa), e);
    }
    return negative ? -v : v;
}

std::string CurrencyText(std::int64_t value) {
    const bool negative = value < 0;
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
    std::string s = (negative ? "-" : "") + std::to_string(m / 10000);
    std::uint64_t frac = m % 10000;
    if (frac != 0) {
        std::string digits = std::to_string(frac);
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        s += '.' + digits;
    }
    return s;
}

bool HasNonAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<std::uint8_t>(c) >= 0x80) return true;
    return false;
}

class FormConverter {
public:
    explicit FormConverter(ByteView in) : in_(in) {}

    std::string Run() {
        in_.Seek(sizeof kFormSignature);
        Object();
        if (nonAscii_) return "\xEF\xBB\xBF" + out_;
        return std::move(out_);
    }

private:
    [[noreturn]] void Fail(const std::string& what, std::uint64_t at) const {
        throw EFormStreamError(Fmt("%s at offset %d of the form data", what, at));
    }
    void Need(std::uint64_t n) const {
        if (!in_.Has(n)) Fail("Stream read error: the data ends", in_.Size());
    }
    std::uint8_t Peek() const {
        Need(1);
        return in_.Block().u8(in_.Position());
    }
    std::uint8_t Byte() {
        Need(1);
        return in_.U8();
    }
    template <typename T>
    T Read() {
        Need(sizeof(T));
        return in_.Get<T>();
    }
    std::string_view Bytes(std::uint64_t n) {
        Need(n);
        return in_.Bytes(n);
    }
    // A 32-bit length of a long string, a wide string or binary data.
    std::uint64_t Length() {
        const std::uint64_t at = in_.Position();
        const auto n = Read<std::int32_t>();
        if (n < 0) Fail(Fmt("Invalid length %d", n), at);
        return static_cast<std::uint64_t>(n);
    }
    bool EndOfList() const { return Peek() == vaNull; }
    void ListEnd() { Byte(); }

    // Names are UTF-8; streams of older compilers hold them in the ANSI code page.
    std::string NameText(std::string_view raw) {
        if (!HasNonAscii(raw)) return std::string(raw);
        nonAscii_ = true;
        return IsValidUtf8(raw) ? std::string(raw) : AnsiToUtf8(raw);
    }
    std::string ShortName() { return NameText(Bytes(Byte())); }

    void Enter() {
        if (++depth_ > kMaxNesting)
            Fail(Fmt("Form nesting deeper than %d levels", kMaxNesting), in_.Position());
    }
    void Leave() { --depth_; }
    // Every line starts here. Deep nesting turns one byte of the stream into a long indented
    // line, so the text is held to a multiple of the stream's size that real forms never reach.
    void Indent() {
        if (out_.size() > 16 * in_.Size() + (1u << 20))
            Fail("Form text grows past 16 times the size of its stream", in_.Position());
        out_.append(2 * static_cast<std::size_t>(level_), ' ');
    }
    void NewLine() {
        out_ += "\r\n";
        Indent();
    }

    std::int64_t Integer() {
        const std::uint64_t at = in_.Position();
        switch (Byte()) {
            case vaInt8: return Read<std::int8_t>();
            case vaInt16: return Read<std::int16_t>();
            case vaInt32: return Read<std::int32_t>();
            default: Fail("Invalid integer value", at);
        }
    }

    void Object() {
        Enter();
        std::uint8_t flags = 0;
        std::int64_t childPos = 0;
        if ((Peek() & 0xF0) == 0xF0) {
            flags = Byte() & 0x0F;
            if (flags & 2) childPos = Integer();
        }
        const std::string className = ShortName();
        const std::string name = ShortName();
        Indent();
        out_ += (flags & 1) ? "inherited " : (flags & 4) ? "inline " : "object ";
        if (!name.empty()) out_ += name + ": ";
        out_ += className;
        if (flags & 2) out_ += " [" + std::to_string(childPos) + "]";
        out_ += "\r\n";
        ++level_;
        while (!EndOfList()) Property();
        ListEnd();
        while (!EndOfList()) Object();
        ListEnd();
        --level_;
        Indent();
        out_ += "end\r\n";
        Leave();
    }

    void Property() {
        const std::string name = ShortName();
        Indent();
        out_ += name;
        out_ += " = ";
        Value();
        out_ += "\r\n";
    }

    void Quoted(std::string_view s) {
        if (s.empty()) {
            out_ += "''";
            return;
        }
        bool open = false;
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<std::uint8_t>(s[i]);
            unsigned control = 0x100;  // none
            if (c < 0x20 || c == 0x7F) control = c;
            else if (c == 0xC2 && i + 1 < s.size() && static_cast<std::uint8_t>(s[i + 1]) <= 0x9F)
                control = static_cast<std::uint8_t>(s[i + 1]);  // U+0080..U+009F
            if (control != 0x100) {
                if (open) out_ += '\'';
                open = false;
                out_ += '#' + std::to_string(control);
                i += control < 0x80 ? 1 : 2;
                continue;
            }
            if (!open) out_ += '\'';
            open = true;
            if (c == '\'') out_ += '\'';
            if (c >= 0x80) nonAscii_ = true;
            out_ += static_cast<char>(c);
            ++i;
        }
        if (open) out_ += '\'';
    }

    void Binary() {
        const std::uint64_t n = Length();
        const std::string_view data = Bytes(n);
        static constexpr char kHex[] = "0123456789ABCDEF";
        out_ += '{';
        ++level_;
        const std::size_t lines = (data.size() + kBinaryBytesPerLine - 1) / kBinaryBytesPerLine;
        out_.reserve(out_.size() + lines * (2 + 2 * static_cast<std::size_t>(level_)) +
                     2 * data.size() + 1);
        char hex[2 * kBinaryBytesPerLine];
        for (std::size_t i = 0; i < data.size(); i += kBinaryBytesPerLine) {
            NewLine();
            const std::size_t end = std::min(data.size(), i + kBinaryBytesPerLine);
            std::size_t h = 0;
            for (std::size_t k = i; k < end; ++k) {
                const auto b = static_cast<std::uint8_t>(data[k]);
                hex[h++] = kHex[b >> 4];
                hex[h++] = kHex[b & 15];
            }
            out_.append(hex, h);
        }
        --level_;
        out_ += '}';
    }

    void Collection() {
        out_ += '<';
        ++level_;
        while (!EndOfList()) {
            NewLine();
            out_ += "item";
            const std::uint8_t t = Peek();
            if (t == vaInt8 || t == vaInt16 || t == vaInt32)
                out_ += " [" + std::to_string(Integer()) + "]";
            out_ += "\r\n";
            const std::uint64_t at = in_.Position();
            if (Byte() != vaList) Fail("Collection item without its list marker", at);
            ++level_;
            while (!EndOfList()) Property();
            ListEnd();
            --level_;
            Indent();
            out_ += "end";
        }
        ListEnd();
        --level_;
        out_ += '>';
    }

    void Value() {
        const std::uint64_t at = in_.Position();
        const std::uint8_t type = Byte();
        switch (type) {
            case vaNull: out_ += "Null"; break;
            case vaList:
                Enter();
                out_ += '(';
                ++level_;
                while (!EndOfList()) {
                    NewLine();
                    Value();
                }
                ListEnd();
                --level_;
                out_ += ')';
                Leave();
                break;
            case vaInt8: out_ += std::to_string(Read<std::int8_t>()); break;
            case vaInt16: out_ += std::to_string(Read<std::int16_t>()); break;
            case vaInt32: out_ += std::to_string(Read<std::int32_t>()); break;
            case vaInt64: out_ += std::to_string(Read<std::int64_t>()); break;
            case vaExtended: out_ += ShortestText(ExtendedValue(Bytes(10))); break;
            case vaSingle: out_ += ShortestText(Read<float>()) + 's'; break;
            case vaDouble: out_ += ShortestText(Read<double>()); break;
            case vaDate: out_ += ShortestText(Read<double>()) + 'd'; break;
            case vaCurrency: out_ += CurrencyText(Read<std::int64_t>()) + 'c'; break;
            case vaString: Quoted(AnsiToUtf8(Bytes(Byte()))); break;
            case vaLString: Quoted(AnsiToUtf8(Bytes(Length()))); break;
            case vaUTF8String: Quoted(Utf8Text(Bytes(Length()))); break;
            case vaWString: {
                const std::uint64_t n = Length();
                Need(2 * n);
                const std::u16string units = in_.Units16(n);
                Quoted(Utf16ToUtf8(units));
                break;
            }
            case vaIdent: out_ += ShortName(); break;
            case vaFalse: out_ += "False"; break;
            case vaTrue: out_ += "True"; break;
            case vaNil: out_ += "nil"; break;
            case vaSet: {
                out_ += '[';
                for (bool first = true;; first = false) {
                    const std::uint8_t n = Byte();
                    if (n == 0) break;
                    if (!first) out_ += ", ";
                    out_ += NameText(Bytes(n));
                }
                out_ += ']';
                break;
            }
            case vaBinary: Binary(); break;
            case vaCollection:
                Enter();
                Collection();
                Leave();
                break;
            default: Fail(Fmt("Invalid property value (value type %d)", type), at);
        }
    }

    ByteCursor in_;
    std::string out_;
    int level_ = 0;
    int depth_ = 0;
    bool nonAscii_ = false;
};

}  // namespace

std::string FormStreamToString(ByteView stream) {
    if (stream.size() < sizeof kFormSignature ||
        std::memcmp(stream.data(), kFormSignature, sizeof kFormSignature) != 0)
        return {};
    return FormConverter(stream).Run();
}

std::vector<std::string> SplitFormText(std::string_view text) {
    std::vector<std::string> lines;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void FormStreamToText(TResourceRawStream& Stream, std::vector<std::string>& ADest) {
    ADest.clear();
    Stream.SetPosition(0);
    std::vector<std::string> lines = SplitFormText(FormStreamToString(Stream.Memory()));
    Stream.SetPosition(Stream.Size());
    ADest = std::move(lines);
}

}  // namespace vestrel
