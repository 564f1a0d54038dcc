// Embedded strings: printable runs of 8-bit and of 16-bit characters.
#include <cstring>

#include "Orvane_PE.h"

namespace vestrel {

namespace {
constexpr std::size_t kMinRun = 5;
constexpr std::size_t kMaxRun = 1024;
constexpr std::size_t kMaxStrings = 1000000;

template <typename Unit>
void FindRuns(const std::uint8_t* data, std::int64_t count, TStringList& list) {
    list.clear();
    std::string run;
    bool tooLong = false;  // a run beyond kMaxRun is dropped whole
    for (std::int64_t i = 0; i < count; ++i) {
        Unit u;
        std::memcpy(&u, data + static_cast<std::size_t>(i) * sizeof(Unit), sizeof(Unit));
        if (u >= 32 && u <= 126) {
            if (run.size() < kMaxRun)
                run.push_back(static_cast<char>(u));
            else
                tooLong = true;
            continue;
        }
        if (!tooLong && run.size() >= kMinRun) {
            list.push_back(run);
            if (list.size() >= kMaxStrings) return;
        }
        run.clear();
        tooLong = false;
    }
}
}  // namespace

void FindAnsiStrings(const std::uint8_t* data, std::int64_t count, TStringList& list) {
    FindRuns<std::uint8_t>(data, count, list);
}

void FindUnicodeStrings(const std::uint8_t* data, std::int64_t count, TStringList& list) {
    FindRuns<std::uint16_t>(data, count, list);
}

void TPEReader::ReadStrings() {
    const ByteView v = View();
    FindAnsiStrings(v.data(), static_cast<std::int64_t>(v.size()), FStrings);
    FindUnicodeStrings(v.data(), static_cast<std::int64_t>(v.size() / 2), FUniStrings);
}

}  // namespace vestrel
