// readobj_text.h - reads the blocks of recorded llvm-readobj output.
//
// llvm-readobj prints nested blocks:
//   DebugEntry {
//     Type: CodeView (0x2)
//     PDBInfo {
//       PDBAge: 1
//     }
//   }
// ReadobjBlocks(text, "DebugEntry") returns one key -> value map per block of that name, with
// the keys of nested blocks flattened into it (the first occurrence of a key wins). A flag set
// such as "Characteristics [ (0x0)" records its number under its key.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

using ReadobjBlock = std::map<std::string, std::string>;

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "Key: value" -> {Key, value}; "Key [ (0x0)" -> {Key, 0x0}; anything else -> empty key.
inline std::pair<std::string, std::string> ReadobjField(const std::string& t) {
    std::size_t k = 0;
    while (k < t.size() && (std::isalnum(static_cast<unsigned char>(t[k])) || t[k] == '_')) ++k;
    if (k == 0) return {};
    if (t.compare(k, 2, ": ") == 0) return {t.substr(0, k), t.substr(k + 2)};
    if (t.compare(k, 4, " [ (") == 0 && t.back() == ')')
        return {t.substr(0, k), t.substr(k + 4, t.size() - k - 5)};
    return {};
}

inline std::vector<ReadobjBlock> ReadobjBlocks(const std::string& text, const std::string& name) {
    std::vector<ReadobjBlock> blocks;
    std::istringstream in(text);
    std::string line;
    int depth = 0;  // 0: outside a block of interest
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        const std::string t = line.substr(b);
        if (depth == 0) {
            if (t == name + " {" || t == name + " [") {
                blocks.emplace_back();
                depth = 1;
            }
            continue;
        }
        const auto [key, value] = ReadobjField(t);
        if (t == "}" || t == "]") {
            --depth;
        } else if (!key.empty() && t.back() == ')' && t.find(" [ (") != std::string::npos) {
            blocks.back().emplace(key, value);  // a flag set: its number, then its names
            ++depth;
        } else if (t.back() == '{' || t.back() == '[') {
            ++depth;
        } else if (!key.empty()) {
            blocks.back().emplace(key, value);
        }
    }
    return blocks;
}

// "0x501C", "35", "CodeView (0x2)", "(0x140001000)", "2020-09-13 12:26:40 (0x5F5E1000)".
inline std::uint64_t ReadobjNumber(const std::string& value) {
    const auto open = value.rfind("(0x");
    if (open != std::string::npos) return std::stoull(value.substr(open + 1), nullptr, 16);
    if (value.rfind("0x", 0) == 0) return std::stoull(value, nullptr, 16);
    return std::stoull(value, nullptr, 10);
}

}  // namespace vtest
