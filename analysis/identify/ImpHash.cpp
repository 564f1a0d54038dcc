#include "identify/ImpHash.h"

#include "identify/ImportOrdinals.h"

namespace vestrel {

namespace {

void AppendLower(std::string& out, std::string_view text) {
    for (const char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void TImpHashSum::Module(std::string_view module) {
    if (any_ && module == module_) return;
    module_.assign(module);
    lower_.clear();
    AppendLower(lower_, module);
    // Only the last extension counts, and only these three: "msvcrt.dll" -> "msvcrt",
    // "a.b.dll" -> "a.b", "ntoskrnl.exe" stays.
    stem_ = lower_;
    const std::size_t dot = stem_.rfind('.');
    if (dot != std::string::npos) {
        const std::string_view ext = std::string_view(stem_).substr(dot + 1);
        if (ext == "dll" || ext == "ocx" || ext == "sys") stem_.resize(dot);
    }
}

void TImpHashSum::AddFunction(std::string_view module, std::string_view function) {
    Module(module);
    item_.assign(any_ ? "," : "");
    item_ += stem_;
    item_ += '.';
    AppendLower(item_, function);
    sum_.Add(item_);
    any_ = true;
}

void TImpHashSum::AddOrdinal(std::string_view module, std::uint16_t ordinal) {
    Module(module);
    const std::string_view known = OrdinalImportName(lower_, ordinal);
    AddFunction(module, known.empty() ? "ord" + std::to_string(ordinal) : std::string(known));
}

std::string TImpHashSum::Result() { return any_ ? sum_.Hex() : std::string(); }

}  // namespace vestrel
