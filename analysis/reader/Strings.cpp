// Embedded strings: printable runs of 8-bit and of 16-bit characters.
//
// The reader keeps each run as 64 bits: its position, whether that position is in the file
// (a byte offset; 16-bit runs are narrowed when read) or in the reader's string arena (after
// ReleaseFile), and its length in characters. A million runs then take 8 MB instead of a
// std::string each.
#include <cstring>

#include "Orvane_PE.h"
#include "reader/Decoders.h"
#include "reader/StringScan.h"

namespace vestrel {

namespace {
constexpr std::size_t kMinRun = 5;
constexpr std::size_t kMaxRun = 1024;
constexpr std::size_t kMaxStrings = 1000000;

// Calls emit(first unit, units) for every run of 5 to 1024 printable units that a non-printable
// unit ends; a longer run is dropped whole, and a run the data ends is not counted. Stops after
// kMaxStrings runs. Between blocks of kTickUnits units it asks tick(units done) whether to go
// on; false when it stopped there.
constexpr std::int64_t kTickUnits = std::int64_t{1} << 20;
template <typename Unit, typename Emit, typename Tick>
bool ScanRuns(const std::uint8_t* data, std::int64_t count, Emit emit, Tick tick) {
    std::size_t run = 0;
    std::size_t found = 0;
    for (std::int64_t block = 0; block < count; block += kTickUnits) {
        if (block > 0 && !tick(block)) return false;
        const std::int64_t end = count - block < kTickUnits ? count : block + kTickUnits;
        for (std::int64_t i = block; i < end; ++i) {
            Unit u;
            std::memcpy(&u, data + static_cast<std::size_t>(i) * sizeof(Unit), sizeof(Unit));
            if (u >= 32 && u <= 126) {
                ++run;
                continue;
            }
            if (run >= kMinRun && run <= kMaxRun) {
                emit(static_cast<std::uint64_t>(i) - run, run);
                if (++found >= kMaxStrings) return true;
            }
            run = 0;
        }
    }
    return true;
}
template <typename Unit, typename Emit>
void ScanRuns(const std::uint8_t* data, std::int64_t count, Emit emit) {
    ScanRuns<Unit>(data, count, emit, [](std::int64_t) { return true; });
}

template <typename Unit>
void FindRuns(const std::uint8_t* data, std::int64_t count, TStringList& list) {
    list.clear();
    ScanRuns<Unit>(data, count, [&](std::uint64_t first, std::size_t units) {
        std::string& s = list.emplace_back(units, '\0');
        for (std::size_t k = 0; k < units; ++k) {
            Unit u;
            std::memcpy(&u, data + (first + k) * sizeof(Unit), sizeof(Unit));
            s[k] = static_cast<char>(u);
        }
    });
}

// A run: position << 12 | in-arena flag << 11 | length (at most 1024).
constexpr std::uint64_t kArenaBit = std::uint64_t{1} << 11;
constexpr std::uint64_t kLengthMask = kArenaBit - 1;
std::uint64_t PackRun(std::uint64_t pos, std::size_t length, bool arena) {
    return pos << 12 | (arena ? kArenaBit : 0) | length;
}
std::uint64_t RunPos(std::uint64_t run) { return run >> 12; }
std::size_t RunLength(std::uint64_t run) { return static_cast<std::size_t>(run & kLengthMask); }
bool RunInArena(std::uint64_t run) { return (run & kArenaBit) != 0; }

// The text of a run: from the arena, or from the file (`unit` bytes per character, of which
// the low byte is the character: every unit of a run is printable ASCII).
std::string RunText(std::uint64_t run, const std::string& arena, ByteView file, std::size_t unit) {
    const std::size_t length = RunLength(run);
    if (RunInArena(run)) return arena.substr(static_cast<std::size_t>(RunPos(run)), length);
    const std::string_view bytes = file.bytes(RunPos(run), length * unit);
    if (unit == 1) return std::string(bytes);
    std::string out(length, '\0');
    for (std::size_t k = 0; k < length; ++k) out[k] = bytes[k * unit];
    return out;
}

}  // namespace

void FindAnsiStrings(const std::uint8_t* data, std::int64_t count, TStringList& list) {
    FindRuns<std::uint8_t>(data, count, list);
}

void FindUnicodeStrings(const std::uint8_t* data, std::int64_t count, TStringList& list) {
    FindRuns<std::uint16_t>(data, count, list);
}

void ReadStrings(const TReadContext& ctx, TReaderResults& r) {
    const ByteView v = ctx.View;
    r.StringRuns.clear();
    r.UnicodeRuns.clear();
    ScanRuns<std::uint8_t>(v.data(), static_cast<std::int64_t>(v.size()),
                           [&](std::uint64_t first, std::size_t units) {
                               r.StringRuns.push_back(PackRun(first, units, false));
                           });
    ScanRuns<std::uint16_t>(v.data(), static_cast<std::int64_t>(v.size() / 2),
                            [&](std::uint64_t first, std::size_t units) {
                                r.UnicodeRuns.push_back(PackRun(2 * first, units, false));
                            });
}

bool ScanStrings(ByteView view, bool unicode,
                 const std::function<void(std::uint64_t offset, std::size_t length)>& emit,
                 const std::function<bool(std::uint64_t bytesDone)>& keepGoing) {
    if (!unicode)
        return ScanRuns<std::uint8_t>(
            view.data(), static_cast<std::int64_t>(view.size()), emit,
            [&](std::int64_t units) { return keepGoing(static_cast<std::uint64_t>(units)); });
    return ScanRuns<std::uint16_t>(
        view.data(), static_cast<std::int64_t>(view.size() / 2),
        [&](std::uint64_t first, std::size_t units) { emit(2 * first, units); },
        [&](std::int64_t units) { return keepGoing(2 * static_cast<std::uint64_t>(units)); });
}

std::string TPEReader::Strings(std::int32_t i) const {
    return RunText(FResults->StringRuns[static_cast<std::size_t>(i)], FResults->StringArena, View(), 1);
}

std::string TPEReader::UnicodeStrings(std::int32_t i) const {
    return RunText(FResults->UnicodeRuns[static_cast<std::size_t>(i)], FResults->StringArena, View(), 2);
}

const TStringList& TPEReader::Strings() const {
    if (!FResults->StringsBuilt) {
        TStringList list;
        list.reserve(FResults->StringRuns.size());
        for (std::int32_t i = 0; i < StringCount(); ++i) list.push_back(Strings(i));
        FResults->StringsCache = std::move(list);
        FResults->StringsBuilt = true;
    }
    return FResults->StringsCache;
}

const TStringList& TPEReader::UnicodeStrings() const {
    if (!FResults->UnicodeStringsBuilt) {
        TStringList list;
        list.reserve(FResults->UnicodeRuns.size());
        for (std::int32_t i = 0; i < UnicodeStringCount(); ++i) list.push_back(UnicodeStrings(i));
        FResults->UnicodeStringsCache = std::move(list);
        FResults->UnicodeStringsBuilt = true;
    }
    return FResults->UnicodeStringsCache;
}

// Moves the runs still in the file into the string arena, narrowed.
void TPEReader::DetachStringRuns() {
    const ByteView file = View();
    std::string& arena = FResults->StringArena;
    std::size_t total = arena.size();
    for (const auto* list : {&FResults->StringRuns, &FResults->UnicodeRuns})
        for (const std::uint64_t run : *list)
            if (!RunInArena(run)) total += RunLength(run);
    arena.reserve(total);
    const auto detach = [&](std::deque<std::uint64_t>& list, std::size_t unit) {
        for (std::uint64_t& run : list) {
            if (RunInArena(run)) continue;
            const std::size_t at = arena.size();
            arena += RunText(run, arena, file, unit);
            run = PackRun(at, RunLength(run), true);
        }
    };
    detach(FResults->StringRuns, 1);
    detach(FResults->UnicodeRuns, 2);
}

}  // namespace vestrel
