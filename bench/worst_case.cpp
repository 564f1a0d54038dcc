// Writes the costliest file for a whole analysis (every decoder on, embedded strings included):
// one PE32 DLL in which each table the reader decodes is as large as its decoder lets it be
// within the file size, the tables overlapping wherever their bytes allow.
//
//   worst_case OUT [SIZE_MIB=64] [--only=TABLE,...] [--skip=TABLE,...] [--quiet]
//
// --only / --skip turn tables on or off to attribute time and memory to each (the layout does
// not move; the bytes of a table that is off stay filler). Tables:
//   rich         Rich marker below the NT headers, which stand at the end of the file: the
//                walk back to "DanS" reads the whole file below them
//   sections     65,535 section headers, none of which translates an RVA
//   decoys       every header but the last spans nearly the whole file from its own offset, so
//                the reports hash a large range per section (implies sections)
//   exports      a function array over the whole file, ~1M names cycling over the 65,536
//                ordinals a name can reach, the last names in one long run without a zero
//   imports      100K descriptors with distinct module names, each with a table of ordinal
//                thunks of its own (the reader charges only thunks read twice); the tables
//                fill the class area when no table that uses it is on, else a sixteenth of the
//                file; the last module's names start inside the long run
//   delay        the same for the delay-import directory
//   resources    root -> RCDATA -> 65,532 named entries -> one shared language directory whose
//                leaves reach the reader's leaf bound (one per 24 bytes of the file) within its
//                entry budget; every leaf is a form stream and hashes
//                a range that starts just past and ends just before an entropy block boundary
//   package      PACKAGEINFO over the class area (mostly zero bytes), DESCRIPTION over the long
//                run, DVCLAL; their named entries come last, so every lookup walks the list
//   debug        ~750K entries of type 2 (CodeView) and 4 (MISC) whose payloads decode to the
//                longest texts a debug entry keeps
//   strings      the debug entries carry 1M 8-bit and 1M 16-bit runs of five characters,
//                both lists' caps (with strings off the runs are one character short)
//   exceptions   the exception directory spans the whole file
//   certificates 16-byte attribute certificate entries
//   clr          a metadata root whose version text is the long run, 65,535 stream headers,
//                the last "#~" with every table bit set
//   classes      a CODE section of 36-byte method-table records sharing one 255-character
//                class name; the export names end with "Initialize"
//   misc         description directory over the long run, TLS and load configuration
//
// The output is deterministic: the filler comes from a fixed-seed xorshift generator.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// ---- tables ------------------------------------------------------------------------------------

enum Table : unsigned {
    kRich, kSections, kDecoys, kExports, kImports, kDelay, kResources, kPackage, kDebug, kStrings,
    kExceptions, kCertificates, kClr, kClasses, kMisc, kTableCount
};
constexpr const char* kTableNames[kTableCount] = {
    "rich",    "sections", "decoys", "exports",    "imports",      "delay", "resources", "package",
    "debug",   "strings",  "exceptions", "certificates", "clr", "classes", "misc"};

struct Tables {
    bool on[kTableCount] = {};
    bool operator[](Table t) const { return on[t]; }
};

// Comma-separated table names; throws on an unknown one.
std::vector<Table> ParseTables(std::string_view list) {
    std::vector<Table> out;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (name.empty()) continue;
        bool found = false;
        for (unsigned t = 0; t < kTableCount; ++t) {
            if (name == kTableNames[t]) {
                out.push_back(static_cast<Table>(t));
                found = true;
            }
        }
        if (!found) throw std::runtime_error("unknown table '" + std::string(name) + "'");
    }
    return out;
}

// ---- the image buffer --------------------------------------------------------------------------

class Image {
public:
    explicit Image(std::uint64_t size) : b_(size) {}

    std::uint64_t size() const { return b_.size(); }
    std::vector<std::uint8_t>& bytes() { return b_; }
    const std::vector<std::uint8_t>& bytes() const { return b_; }

    void put8(std::uint64_t off, std::uint8_t v) {
        check(off, 1);
        b_[off] = v;
    }
    void put16(std::uint64_t off, std::uint16_t v) {
        check(off, 2);
        b_[off] = static_cast<std::uint8_t>(v);
        b_[off + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::uint64_t off, std::uint32_t v) {
        check(off, 4);
        for (unsigned i = 0; i < 4; ++i) b_[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put64(std::uint64_t off, std::uint64_t v) {
        check(off, 8);
        for (unsigned i = 0; i < 8; ++i) b_[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void text(std::uint64_t off, std::string_view s) {
        check(off, s.size());
        std::memcpy(b_.data() + off, s.data(), s.size());
    }
    void fill(std::uint64_t off, std::uint64_t len, std::uint8_t v) {
        check(off, len);
        std::memset(b_.data() + off, v, static_cast<std::size_t>(len));
    }
    std::uint32_t get32(std::uint64_t off) const {
        check(off, 4);
        std::uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[off + i]) << (8 * i);
        return v;
    }

private:
    void check(std::uint64_t off, std::uint64_t len) const {
        if (off > b_.size() || len > b_.size() - off)
            throw std::logic_error("layout writes past the end of the file");
    }
    std::vector<std::uint8_t> b_;
};

std::uint32_t U32(std::uint64_t v) {
    if (v > 0xFFFFFFFFu) throw std::logic_error("value does not fit 32 bits");
    return static_cast<std::uint32_t>(v);
}

struct XorShift {
    std::uint64_t x;
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

constexpr std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// Five-character names from a number, lower-case letters and digits only (distinct after case
// folding; never "Rich", which has an upper-case letter).
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
char Digit(std::uint64_t n, unsigned position) {
    for (unsigned i = 0; i < position; ++i) n /= 36;
    return kAlphabet[n % 36];
}

// ---- layout ------------------------------------------------------------------------------------

constexpr std::uint32_t kImageBase = 0x10000000;
constexpr std::uint32_t kCodeVA = 0x20000000;      // above every RVA the tables use
constexpr std::uint32_t kDecoyVA = 0x80000000;     // decoy i at kDecoyVA + i * 0x1000
constexpr std::uint32_t kCodeViewPayload = 0x202020;  // its low three bytes are "   "
constexpr std::uint32_t kMiscPayload = 0x100020;      // low word U+0020, high word U+0010
constexpr std::uint32_t kLongExportNames = 4096;
constexpr std::uint32_t kLongImportNames = 4096;
constexpr std::uint32_t kLangLeavesMax = 65535;
constexpr std::uint64_t kOptionalHeaderSize = 224;
constexpr std::uint64_t kNtHeadersSize = 24 + kOptionalHeaderSize;

// Fixed places in the first 64 KiB.
constexpr std::uint64_t kExportDir = 0x40;
constexpr std::uint64_t kDllName = 0x80;
constexpr std::uint64_t kInitializeName = 0x100;
constexpr std::uint64_t kClrHeader = 0x200;
constexpr std::uint64_t kTlsDir = 0x300;
constexpr std::uint64_t kLoadConfig = 0x400;
constexpr std::uint64_t kDvclal = 0x600;
constexpr std::uint64_t kTinyExport = 0x700;
constexpr std::uint64_t kForwarders = 0x10000;  // also the start of the export function array
constexpr std::uint64_t kArea = kForwarders + 4 * 65536;

struct Layout {
    std::uint64_t S = 0;      // file size
    std::uint64_t block = 0;  // block size of the reader's entropy prefix table for this size

    // Counts.
    std::uint32_t sections = 0;    // headers in the table, the CODE header last
    std::uint32_t asciiHosts = 0;  // debug entries carrying four 8-bit runs
    std::uint32_t wideHosts = 0;   // debug entries carrying two 16-bit runs
    std::uint32_t runs = 0;        // distinct zero-terminated five-character names
    std::uint32_t mainNames = 0;   // export names before the long ones
    std::uint32_t exportNames = 0;
    std::uint32_t modules = 0;     // descriptors per import directory
    std::uint32_t importModules = 0, delayModules = 0;
    std::uint32_t thunks = 0;      // ordinal thunks in each module's table
    std::uint64_t thunkBytes = 0;  // bytes of all modules' tables
    std::uint32_t namedEntries = 0;  // shared named resource entries
    std::uint32_t leaves = 0;      // language entries of the shared directory
    std::uint32_t streams = 0;
    std::uint64_t longRun = 0;     // bytes of the long run (0x80 each, then a zero)
    std::uint64_t certBytes = 0;

    // Offsets.
    std::uint64_t areaEnd = 0;  // the class and package area is [kArea, areaEnd)
    std::uint64_t codeRaw = 0, className = 0;
    std::uint64_t names = 0, ordinals = 0, debug = 0, imports = 0, delay = 0;
    std::uint64_t thunksA = 0, thunksB = 0;
    std::uint64_t resRoot = 0, resNamed = 0, resLang = 0, resSpecialLang = 0, resData = 0,
                  resStrings = 0, resEnd = 0;
    std::uint64_t clrRoot = 0, run = 0, streamHeaders = 0, tablesHeader = 0;
    std::uint64_t certs = 0, nt = 0;
    std::vector<std::uint64_t> forms;  // leaf data offsets, each just past a block boundary
};

std::uint64_t Scaled(std::uint64_t atFull, double scale) {
    return static_cast<std::uint64_t>(static_cast<double>(atFull) * scale);
}

Layout Plan(std::uint64_t S, const Tables& on) {
    Layout L;
    L.S = S;
    const double scale = static_cast<double>(S) / static_cast<double>(64 * kMiB);
    L.block = 4096;
    while (S / L.block > 4096) L.block *= 2;

    const auto fullTable = static_cast<std::uint32_t>(std::min<std::uint64_t>(65535, Scaled(65535, scale)));
    L.sections = on[kSections] ? fullTable : 1;
    L.asciiHosts = static_cast<std::uint32_t>(Scaled(250000, scale));
    L.wideHosts = static_cast<std::uint32_t>(Scaled(500000, scale));
    L.runs = 3 * L.asciiHosts;
    L.mainNames = static_cast<std::uint32_t>(Scaled(1000000, scale));
    L.exportNames = L.mainNames + kLongExportNames + 1;
    const auto modules = static_cast<std::uint32_t>(Scaled(100000, scale));
    L.modules = modules;
    L.importModules = on[kImports] ? modules : 0;
    L.delayModules = on[kDelay] ? modules : 0;
    L.namedEntries = static_cast<std::uint32_t>(std::min<std::uint64_t>(65532, Scaled(65532, scale)));
    L.streams = static_cast<std::uint32_t>(std::min<std::uint64_t>(65535, Scaled(65535, scale)));
    L.longRun = std::max<std::uint64_t>(Scaled(kMiB, scale), 64 * 1024);
    L.certBytes = AlignUp(Scaled(4 * kMiB, scale), 16);
    if (L.runs < 2 * modules + 1) throw std::logic_error("too few distinct names");

    // Imports: every module but the last reads an ordinal table of its own, the last reads the
    // long names. The tables take the class area when nothing else uses it.
    const std::uint64_t tableModules = L.importModules + L.delayModules;
    const bool areaFree = !on[kClasses] && !on[kPackage] && !on[kResources] && !on[kDebug];
    if (tableModules > 1 && !areaFree) L.thunkBytes = S / 16;

    // Resources: the walk charges one unit per entry against (file size / 8 + 64) and lists at
    // most (file size / 24 + 64) leaves; the shared language directory takes what the named
    // entries leave of both, the three package leaves included.
    const std::uint64_t entryBudget = S / 8 + 64;
    const std::uint64_t leafBound = S / 24 + 64;
    const std::uint64_t named = (on[kResources] ? L.namedEntries : 0) + 3;
    if (on[kResources])
        L.leaves = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            {kLangLeavesMax, (entryBudget - 1 - named - 3) / L.namedEntries,
             (leafBound - 3) / L.namedEntries}));

    // The NT headers and the section table end the file; the other tables stand below them.
    L.nt = (S - kNtHeadersSize - 40ull * fullTable - 64) & ~std::uint64_t{7};
    std::uint64_t at = 0;
    const auto region = [&](std::uint64_t& where, std::uint64_t bytes) {
        at = AlignUp(at, 16);
        where = at;
        at += bytes;
    };
    // Sizes first, from a zero base, then shift every region up against the NT headers.
    region(L.names, 4ull * L.exportNames);
    region(L.ordinals, 2ull * L.exportNames);
    region(L.debug, 28ull * (L.asciiHosts + L.wideHosts));
    region(L.imports, 20ull * modules);
    region(L.delay, 32ull * modules);
    region(L.thunksA, L.thunkBytes);
    region(L.thunksB, 4ull * (kLongImportNames + 1));
    const std::uint64_t maxLeaves =
        std::min<std::uint64_t>(kLangLeavesMax, (entryBudget - 1 - L.namedEntries - 6) / L.namedEntries);
    region(L.resRoot, 16 + 8);
    region(L.resNamed, 16 + 8ull * (L.namedEntries + 3));
    region(L.resLang, 16 + 8 * maxLeaves);
    region(L.resSpecialLang, 3 * (16 + 8));
    region(L.resData, 16 * (maxLeaves + 3));
    region(L.resStrings, 4 * 32);
    region(L.resEnd, 0);
    region(L.clrRoot, 16 + L.longRun + 4 + 12ull * L.streams + 24);
    region(L.certs, L.certBytes);
    const std::uint64_t tail = AlignUp(at, 16);
    if (L.nt < tail + 16 + kArea) throw std::runtime_error("file too small for the layout");
    const std::uint64_t base = (L.nt - 16 - tail) & ~std::uint64_t{15};
    for (std::uint64_t* p : {&L.names, &L.ordinals, &L.debug, &L.imports, &L.delay, &L.thunksA,
                             &L.thunksB, &L.resRoot, &L.resNamed, &L.resLang, &L.resSpecialLang,
                             &L.resData, &L.resStrings, &L.resEnd, &L.clrRoot, &L.certs})
        *p += base;
    L.run = L.clrRoot + 16;
    L.streamHeaders = L.run + L.longRun + 4;
    L.tablesHeader = L.streamHeaders + 12ull * L.streams;

    // The class and package area takes everything between the fixed places and the tables.
    L.areaEnd = base - 64;
    L.codeRaw = kArea + 8;
    L.className = (L.areaEnd - 260) & ~std::uint64_t{3};
    if (tableModules > 1 && areaFree) {
        L.thunksA = kArea;
        L.thunkBytes = L.areaEnd - kArea;
    }
    if (tableModules > 1)
        L.thunks = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(65535, L.thunkBytes / 4 / (tableModules - 1) - 1));
    if (L.className < kCodeViewPayload + 4096)
        throw std::runtime_error("file too small for the layout (the class area ends below the "
                                 "CodeView payload)");

    // Form leaves: one per block spread over the area, each starting one byte past the block's
    // start and kept clear of the two debug payloads.
    const std::uint64_t first = (kArea + 64) / L.block + 1;
    const std::uint64_t last = (L.className - 64) / L.block;  // exclusive
    const auto clear = [&](std::uint64_t off) {
        const auto apart = [&](std::uint64_t payload, std::uint64_t len) {
            return off + 8 <= payload || off >= payload + len;
        };
        return apart(kCodeViewPayload, 512) && apart(kMiscPayload, 1024);
    };
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t b = first; b < last; ++b)
        if (clear(b * L.block + 1)) candidates.push_back(b * L.block + 1);
    if (L.leaves > 0 && candidates.empty()) throw std::runtime_error("file too small for the form leaves");
    // Spread over the area; with fewer blocks than leaves (small files) leaves share offsets.
    for (std::uint64_t i = 0; i < L.leaves; ++i)
        L.forms.push_back(candidates[i * candidates.size() / L.leaves]);
    return L;
}

// File offset of distinct name q (0 <= q < runs): runs 0-2 of an 8-bit host debug entry.
std::uint64_t RunAt(const Layout& L, std::uint64_t q) {
    static constexpr std::uint64_t kRunOffsets[3] = {0, 6, 16};
    return L.debug + 28 * (q / 3) + kRunOffsets[q % 3];
}

// ---- writers -----------------------------------------------------------------------------------

void WriteFiller(Image& img) {
    XorShift rng{0x2545F4914F6CDD1Dull};
    auto& b = img.bytes();
    for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
        const std::uint64_t x = rng.next();
        std::memcpy(&b[i], &x, 8);
    }
}

// The debug entries that carry the string runs (and the zero-terminated names other tables use).
void WriteDebugHosts(Image& img, const Layout& L, const Tables& on) {
    const bool full = on[kStrings];
    for (std::uint64_t e = 0; e < L.asciiHosts; ++e) {
        const std::uint64_t at = L.debug + 28 * e;
        // Runs 0..2 are names 3e..3e+2; run 3 ends in the payload offset's three low bytes.
        for (unsigned r = 0; r < 3; ++r) {
            const std::uint64_t q = 3 * e + r;
            const std::uint64_t off = RunAt(L, q);
            for (unsigned k = 0; k < 5; ++k) img.put8(off + k, static_cast<std::uint8_t>(Digit(q, k)));
            if (!full) img.put8(off + 4, 0x01);
            img.put8(off + 5, 0);
        }
        img.put32(at + 12, 2);  // CodeView
        img.put8(at + 22, static_cast<std::uint8_t>(Digit(e, 0)));
        img.put8(at + 23, full ? static_cast<std::uint8_t>(Digit(e, 1)) : std::uint8_t{0x01});
        img.put32(at + 24, kCodeViewPayload);
    }
    const std::uint64_t wide = L.debug + 28ull * L.asciiHosts;
    for (std::uint64_t e = 0; e < L.wideHosts; ++e) {
        const std::uint64_t at = wide + 28 * e;
        for (unsigned k = 0; k < 5; ++k) img.put16(at + 2 * k, static_cast<std::uint16_t>(Digit(2 * e, k)));
        img.put16(at + 10, 0);
        img.put32(at + 12, 4);  // MISC
        for (unsigned k = 0; k < 4; ++k)
            img.put16(at + 16 + 2 * k, static_cast<std::uint16_t>(Digit(2 * e + 1, k)));
        img.put32(at + 24, kMiscPayload);  // unit U+0020 ends the run, U+0010 follows it
        if (!full) {
            img.put16(at + 8, 0x0001);
            img.put16(at + 22, 0x0001);
        }
    }
}

void WriteDebugPayloads(Image& img) {
    // RSDS record: the PDB path is 255 bytes of 0x80, each three bytes once decoded.
    img.put32(kCodeViewPayload, 0x53445352);
    for (unsigned i = 0; i < 16; ++i) img.put8(kCodeViewPayload + 4 + i, static_cast<std::uint8_t>(0xA0 + i));
    img.put32(kCodeViewPayload + 20, 1);
    img.fill(kCodeViewPayload + 24, 255, 0x80);
    img.put8(kCodeViewPayload + 24 + 255, 0);
    // MISC record, Unicode: 256 euro signs, each one 8-bit character and three bytes of text.
    img.put32(kMiscPayload, 1);
    img.put32(kMiscPayload + 4, 12 + 2 * 257);
    img.put32(kMiscPayload + 8, 1);
    for (unsigned i = 0; i < 256; ++i) img.put16(kMiscPayload + 12 + 2 * i, 0x20AC);
    img.put16(kMiscPayload + 12 + 2 * 256, 0);
}

void WriteLongRun(Image& img, const Layout& L) {
    img.fill(L.run, L.longRun, 0x80);
    img.put16(L.run + L.longRun, 0);  // the terminator (and the metadata root's Flags)
}

void WriteExports(Image& img, const Layout& L, const Tables& on) {
    if (!on[kExports]) {
        if (!on[kClasses]) return;
        // The class scan needs an export named "Initialize"; the smallest table that has one.
        img.put32(kExportDir + 0, 0);
        img.put32(kExportDir + 12, U32(kDllName));
        img.put32(kExportDir + 16, 1);
        img.put32(kExportDir + 20, 1);
        img.put32(kExportDir + 24, 1);
        img.put32(kExportDir + 28, U32(kTinyExport));
        img.put32(kExportDir + 32, U32(kTinyExport + 4));
        img.put32(kExportDir + 36, U32(kTinyExport + 8));
        img.put32(kTinyExport, U32(kInitializeName));
        img.put32(kTinyExport + 4, U32(kInitializeName));
        img.put16(kTinyExport + 8, 0);
        return;
    }
    const std::uint64_t functions = (L.S - kForwarders) / 4;
    img.put32(kExportDir + 0, 0);           // Characteristics
    img.put32(kExportDir + 4, 0x5F000000);  // TimeDateStamp
    img.put32(kExportDir + 12, U32(kDllName));
    img.put32(kExportDir + 16, 1);  // Base
    img.put32(kExportDir + 20, U32(functions));
    img.put32(kExportDir + 24, L.exportNames);
    img.put32(kExportDir + 28, U32(kForwarders));
    img.put32(kExportDir + 32, U32(L.names));
    img.put32(kExportDir + 36, U32(L.ordinals));
    // The first 65,536 slots (all that a 16-bit name ordinal reaches) are forwarders to names.
    for (std::uint64_t k = 0; k < 65536; ++k) img.put32(kForwarders + 4 * k, U32(RunAt(L, k % L.runs)));
    for (std::uint64_t j = 0; j < L.exportNames; ++j) {
        std::uint64_t name;
        if (j < L.mainNames) name = RunAt(L, (j * 7919) % L.runs);
        else if (j < L.mainNames + kLongExportNames) name = L.run + (j - L.mainNames);
        else name = on[kClasses] ? kInitializeName : RunAt(L, 0);
        img.put32(L.names + 4 * j, U32(name));
        img.put16(L.ordinals + 2 * j, static_cast<std::uint16_t>(j & 0xFFFF));
    }
}

void WriteImports(Image& img, const Layout& L) {
    const std::uint32_t total = L.importModules + L.delayModules;
    if (total == 0) return;
    for (std::uint32_t m = 0; m + 1 < total; ++m) {
        const std::uint64_t t = L.thunksA + 4ull * (L.thunks + 1) * m;
        for (std::uint32_t i = 0; i < L.thunks; ++i) img.put32(t + 4ull * i, 0x80000001u + i);
        img.put32(t + 4ull * L.thunks, 0);
    }
    // The last module's hint/name entries start one byte apart in the long run: distinct names
    // of nearly its whole length, until the name budget runs out.
    for (std::uint32_t i = 0; i < kLongImportNames; ++i) img.put32(L.thunksB + 4ull * i, U32(L.run + i));
    img.put32(L.thunksB + 4ull * kLongImportNames, 0);

    std::uint32_t module = 0;
    const auto table = [&] {
        const std::uint32_t m = module++;
        return module == total ? L.thunksB : L.thunksA + 4ull * (L.thunks + 1) * m;
    };
    for (std::uint32_t m = 0; m < L.importModules; ++m) {
        const std::uint64_t at = L.imports + 20ull * m;
        const std::uint64_t thunks = table();
        img.put32(at + 0, U32(thunks));
        img.put32(at + 4, 0);
        img.put32(at + 8, 0);
        img.put32(at + 12, U32(RunAt(L, m)));
        img.put32(at + 16, U32(thunks));
    }
    for (std::uint32_t m = 0; m < L.delayModules; ++m) {
        const std::uint64_t at = L.delay + 32ull * m;
        const std::uint64_t thunks = table();
        img.put32(at + 0, 1);  // RVAs
        img.put32(at + 4, U32(RunAt(L, L.modules + m)));
        img.put32(at + 8, 0);
        img.put32(at + 12, U32(thunks));
        img.put32(at + 16, U32(thunks));
        img.put32(at + 20, 0);
        img.put32(at + 24, 0);
        img.put32(at + 28, 0);
    }
}

void PutResourceName(Image& img, std::uint64_t at, std::string_view name) {
    img.put16(at, static_cast<std::uint16_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i) img.put16(at + 2 + 2 * i, static_cast<std::uint8_t>(name[i]));
}

void PutResourceDir(Image& img, std::uint64_t at, std::uint16_t named, std::uint16_t ids) {
    img.fill(at, 12, 0);
    img.put16(at + 12, named);
    img.put16(at + 14, ids);
}

void WriteResources(Image& img, const Layout& L, const Tables& on) {
    if (!on[kResources] && !on[kPackage]) return;
    const std::uint64_t root = L.resRoot;
    const auto rel = [&](std::uint64_t off) { return U32(off - root); };
    constexpr std::uint32_t kDir = 0x80000000u;
    const std::uint32_t shared = on[kResources] ? L.namedEntries : 0;
    const std::uint32_t special = on[kPackage] ? 3 : 0;

    PutResourceDir(img, root, 0, 1);
    img.put32(root + 16, 10);  // RCDATA
    img.put32(root + 20, kDir | rel(L.resNamed));

    // Names: the shared one is as long as "DVCLAL" and differs only in its last letter.
    const std::uint64_t sharedName = L.resStrings;
    const std::uint64_t specialNames[3] = {L.resStrings + 32, L.resStrings + 64, L.resStrings + 96};
    PutResourceName(img, sharedName, "DVCLAX");
    PutResourceName(img, specialNames[0], "DESCRIPTION");
    PutResourceName(img, specialNames[1], "DVCLAL");
    PutResourceName(img, specialNames[2], "PACKAGEINFO");

    PutResourceDir(img, L.resNamed, static_cast<std::uint16_t>(shared + special), 0);
    for (std::uint32_t i = 0; i < shared; ++i) {
        img.put32(L.resNamed + 16 + 8ull * i, kDir | rel(sharedName));
        img.put32(L.resNamed + 20 + 8ull * i, kDir | rel(L.resLang));
    }
    PutResourceDir(img, L.resLang, 0, static_cast<std::uint16_t>(L.leaves));
    for (std::uint32_t i = 0; i < L.leaves; ++i) {
        const std::uint64_t data = L.resData + 16ull * i;
        img.put32(L.resLang + 16 + 8ull * i, 1033 + i);
        img.put32(L.resLang + 20 + 8ull * i, rel(data));
        // The range starts just past a block boundary and ends just before one: the most bytes
        // the entropy of a range hashes outside whole blocks.
        img.put32(data, U32(L.forms[i]));
        img.put32(data + 4, U32(L.S - 1 - L.forms[i]));
        img.put32(data + 8, 1252);
        img.put32(data + 12, 0);
        img.text(L.forms[i], "TPF0");
    }

    if (!special) return;
    const std::uint64_t targets[3][2] = {{L.run, L.longRun},  // DESCRIPTION: 0x8080 units
                                         {kDvclal, 16},
                                         {kArea, L.areaEnd - kArea}};
    for (unsigned s = 0; s < 3; ++s) {
        const std::uint64_t entry = L.resNamed + 16 + 8ull * (shared + s);
        const std::uint64_t lang = L.resSpecialLang + 24ull * s;
        const std::uint64_t data = L.resData + 16ull * (L.leaves + s);
        img.put32(entry, kDir | rel(specialNames[s]));
        img.put32(entry + 4, kDir | rel(lang));
        PutResourceDir(img, lang, 0, 1);
        img.put32(lang + 16, 1033);
        img.put32(lang + 20, rel(data));
        img.put32(data, U32(targets[s][0]));
        img.put32(data + 4, U32(targets[s][1]));
        img.put32(data + 8, 1252);
        img.put32(data + 12, 0);
    }
    // DVCLAL: a marker whose two folds name an edition (W0 = W1 = 0, W2 = W3 = x with
    // x ^ rotr(x, 5) equal to the second fold, solved bit by bit around the rotation's cycle).
    constexpr std::uint32_t kSecondFold = 0xD1C2F74Eu;
    std::uint32_t x = 0;
    unsigned bit = 0;
    for (unsigned n = 0; n < 31; ++n) {
        const unsigned nextBit = (bit + 5) % 32;  // bit i of rotr(x, 5) is bit i + 5 of x
        const std::uint32_t v = ((x >> bit) ^ (kSecondFold >> bit)) & 1u;
        x |= v << nextBit;
        bit = nextBit;
    }
    img.put32(kDvclal, 0);
    img.put32(kDvclal + 4, 0);
    img.put32(kDvclal + 8, x);
    img.put32(kDvclal + 12, x);
}

// Method-table records of 36 bytes: the self slot, seven zero slots, the name slot. Every record
// names one 255-character class at the end of the area.
void WriteClassArea(Image& img, const Layout& L, const Tables& on) {
    if (!on[kClasses] && !on[kPackage]) return;
    img.fill(kArea, L.areaEnd - kArea, 0);
    if (!on[kClasses]) return;
    const std::uint64_t start = std::uint64_t{kImageBase} + kCodeVA;
    const auto va = [&](std::uint64_t off) { return U32(start + (off - L.codeRaw)); };
    img.put8(L.className, 255);
    img.put8(L.className + 1, 'T');
    for (unsigned i = 1; i < 255; ++i) img.put8(L.className + 1 + i, static_cast<std::uint8_t>(kAlphabet[i % 36]));
    const std::uint32_t nameVa = va(L.className);
    for (std::uint64_t p = L.codeRaw; p + 88 <= L.className; p += 36) {
        img.put32(p, va(p) + 88);
        img.put32(p + 32, nameVa);
    }
}

// PACKAGEINFO over the area: Requires entries (one skipped byte, a name, a zero) over its first
// half, Contains entries (two skipped bytes, a name, a zero) over the rest. Mostly zero bytes,
// so nearly every entry is an empty name. Written last in the area: the walk is simulated over
// the final bytes to place the Contains count where the Requires walk ends.
void WritePackageInfo(Image& img, const Layout& L, const Tables& on) {
    if (!on[kPackage]) return;
    const auto& b = img.bytes();
    const std::uint64_t base = kArea, size = L.areaEnd - kArea;
    const auto busy = [&](std::uint64_t off) {  // bytes of the area that other tables own
        const auto inside = [&](std::uint64_t lo, std::uint64_t len) { return off + 4 > lo && off < lo + len; };
        if (inside(kCodeViewPayload, 512) || inside(kMiscPayload, 1024)) return true;
        for (std::uint64_t f : L.forms)
            if (inside(f, 4)) return true;
        return false;
    };
    img.put32(base, 0x4C000001u);  // package, produced by the later compilers, never-build
    std::uint64_t pos = 8;
    std::uint32_t required = 0;
    while (pos < size / 2 || busy(base + pos)) {
        const std::uint64_t at = pos + 1;
        const void* z = std::memchr(&b[base + at], 0, static_cast<std::size_t>(size - at));
        if (!z) throw std::logic_error("package area without a zero byte");
        pos = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(z) - &b[base]) + 1;
        ++required;
    }
    img.put32(base + 4, required);
    img.put32(base + pos, 0x7FFFFFFFu);  // Contains: as many as the rest holds
}

void WriteClr(Image& img, const Layout& L) {
    img.put32(kClrHeader + 0, 72);
    img.put16(kClrHeader + 4, 2);
    img.put16(kClrHeader + 6, 5);
    img.put32(kClrHeader + 8, U32(L.clrRoot));
    img.put32(kClrHeader + 12, U32(L.tablesHeader + 24 - L.clrRoot));
    img.put32(kClrHeader + 16, 1);
    img.put32(kClrHeader + 20, 0x06000001);
    img.fill(kClrHeader + 24, 48, 0);
    // Metadata root: the version text is the whole long run.
    img.put32(L.clrRoot + 0, 0x424A5342);  // "BSJB"
    img.put16(L.clrRoot + 4, 1);
    img.put16(L.clrRoot + 6, 1);
    img.put32(L.clrRoot + 8, 0);
    img.put32(L.clrRoot + 12, U32(L.longRun));
    img.put16(L.run + L.longRun, 0);  // Flags
    img.put16(L.run + L.longRun + 2, static_cast<std::uint16_t>(L.streams));
    for (std::uint32_t i = 0; i + 1 < L.streams; ++i) {
        const std::uint64_t at = L.streamHeaders + 12ull * i;
        img.put32(at, 0x6C + 4 * i);
        img.put32(at + 4, 16);
        img.put8(at + 8, '#');
        img.put8(at + 9, static_cast<std::uint8_t>('a' + i % 26));
        img.put8(at + 10, static_cast<std::uint8_t>('a' + i / 26 % 26));
        img.put8(at + 11, 0);
    }
    const std::uint64_t last = L.streamHeaders + 12ull * (L.streams - 1);
    img.put32(last, U32(L.tablesHeader - L.clrRoot));
    img.put32(last + 4, 24);
    img.text(last + 8, std::string_view("#~\0\0", 4));
    img.put32(L.tablesHeader, 0);
    img.put32(L.tablesHeader + 4, 0x00000002);
    img.put64(L.tablesHeader + 8, ~std::uint64_t{0});  // Valid: every table
    img.put64(L.tablesHeader + 16, 0);
}

void WriteCertificates(Image& img, const Layout& L) {
    for (std::uint64_t at = L.certs; at + 16 <= L.certs + L.certBytes; at += 16) {
        img.put32(at, 16);
        img.put16(at + 4, 0x0200);
        img.put16(at + 6, 0x0002);
        img.fill(at + 8, 8, 0xC3);
    }
}

void WriteMisc(Image& img) {
    // TLS directory (PE32): VAs of nothing in particular.
    img.put32(kTlsDir + 0, kImageBase + 0x1000);
    img.put32(kTlsDir + 4, kImageBase + 0x1100);
    img.put32(kTlsDir + 8, kImageBase + 0x1200);
    img.put32(kTlsDir + 12, kImageBase + 0x1300);
    img.put32(kTlsDir + 16, 0x100);
    img.put32(kTlsDir + 20, 0);
    // Load configuration: every row has a value, the guard flags every named bit.
    for (std::uint64_t i = 0; i < 192; i += 4) img.put32(kLoadConfig + i, 0x10001000u + U32(i));
    img.put32(kLoadConfig, 192);
    img.put32(kLoadConfig + 88, 0x00FFFF00u);
}

void WriteHeaders(Image& img, const Layout& L, const Tables& on) {
    // DOS header.
    img.put16(0, 0x5A4D);
    img.put16(2, 0x90);
    img.put16(4, 3);
    img.put16(8, 4);
    img.put16(16, 0xFFFF);
    img.put16(24, 0x40);
    img.put32(0x3C, U32(L.nt));
    img.text(kDllName, std::string_view("worst.dll\0", 10));
    img.text(kInitializeName, std::string_view("Initialize\0", 11));

    const std::uint64_t nt = L.nt;
    img.put32(nt, 0x00004550);
    // File header.
    img.put16(nt + 4, 0x14C);
    img.put16(nt + 6, static_cast<std::uint16_t>(L.sections));
    img.put32(nt + 8, 0x5F000000);
    img.put32(nt + 12, 0);
    img.put32(nt + 16, 0);
    img.put16(nt + 20, static_cast<std::uint16_t>(kOptionalHeaderSize));
    img.put16(nt + 22, 0x2102);  // DLL, 32-bit machine, executable
    // Optional header (PE32).
    const std::uint64_t o = nt + 24;
    img.fill(o, kOptionalHeaderSize, 0);
    img.put16(o + 0, 0x10B);
    img.put8(o + 2, 14);
    img.put8(o + 3, 0);
    img.put32(o + 4, U32(L.areaEnd - L.codeRaw));
    img.put32(o + 16, kCodeVA);  // entry point: the CODE section, found after every header
    img.put32(o + 20, kCodeVA);
    img.put32(o + 28, kImageBase);
    img.put32(o + 32, 0x1000);
    img.put32(o + 36, 0x200);
    img.put16(o + 40, 6);
    img.put16(o + 48, 6);
    img.put32(o + 56, kCodeVA + U32(AlignUp(L.areaEnd - L.codeRaw, 0x1000)));
    img.put32(o + 60, 0x400);
    img.put16(o + 68, 2);
    img.put16(o + 70, 0x0140);
    img.put32(o + 72, 0x100000);
    img.put32(o + 76, 0x1000);
    img.put32(o + 80, 0x100000);
    img.put32(o + 84, 0x1000);
    img.put32(o + 92, 16);
    const auto dir = [&](unsigned index, std::uint64_t va, std::uint64_t size) {
        img.put32(o + 96 + 8 * index, U32(va));
        img.put32(o + 100 + 8 * index, U32(size));
    };
    if (on[kExports]) dir(0, kExportDir, L.S - kExportDir);  // every slot value above it forwards
    else if (on[kClasses]) dir(0, kExportDir, 40);
    if (on[kImports]) dir(1, L.imports, 20ull * L.importModules);
    if (on[kResources] || on[kPackage]) dir(2, L.resRoot, L.resEnd - L.resRoot);
    if (on[kExceptions]) dir(3, 0, L.S);
    if (on[kCertificates]) dir(4, L.certs, L.certBytes);
    if (on[kDebug]) dir(6, L.debug, 28ull * (L.asciiHosts + L.wideHosts));
    if (on[kMisc]) {
        dir(7, L.run, L.longRun);
        dir(9, kTlsDir, 24);
        dir(10, kLoadConfig, 192);
    }
    if (on[kDelay]) dir(13, L.delay, 32ull * L.delayModules);
    if (on[kClr]) dir(14, kClrHeader, 72);

    // Section table: the decoys, then CODE.
    const std::uint64_t table = nt + kNtHeadersSize;
    const std::uint32_t nb = U32(L.S / L.block);
    for (std::uint32_t i = 0; i + 1 < L.sections; ++i) {
        const std::uint64_t at = table + 40ull * i;
        img.fill(at, 40, 0);
        img.fill(at, 8, 0x80);  // eight characters, three bytes each once decoded
        img.put32(at + 8, 0x1000);
        img.put32(at + 12, kDecoyVA + 0x1000 * i);
        if (on[kDecoys]) {
            // Distinct offsets just past a block boundary; every range ends one byte before the
            // end of the file, just before the last boundary.
            const std::uint64_t ptr = std::uint64_t{i % nb} * L.block + 1 + i / nb;
            img.put32(at + 16, U32(L.S - 1 - ptr));
            img.put32(at + 20, U32(ptr));
        }
        img.put32(at + 36, 0x40000040);
    }
    const std::uint64_t code = table + 40ull * (L.sections - 1);
    img.fill(code, 40, 0);
    img.text(code, "CODE");
    img.put32(code + 8, U32(L.areaEnd - L.codeRaw));
    img.put32(code + 12, kCodeVA);
    img.put32(code + 16, U32(L.areaEnd - L.codeRaw));
    img.put32(code + 20, U32(L.codeRaw));
    img.put32(code + 36, 0x60000020);
}

// "Rich" and its key just below the NT headers. The walk back from there reads every aligned
// dword down to the start of the file, so the key is chosen so that no dword there decodes to
// "DanS"; and no earlier "Rich" may exist, since the search takes the first.
void WriteRich(Image& img, const Layout& L) {
    const std::uint64_t at = L.nt - 8;
    const auto& b = img.bytes();
    for (std::uint64_t p = 0; p + 4 <= at; ++p) {
        if (b[p] != 'R' || std::memcmp(&b[p], "Rich", 4) != 0) continue;
        // Only the filler holds one, by chance: change its last letter.
        std::fprintf(stderr, "worst_case: note: stray \"Rich\" at 0x%llX changed\n",
                     static_cast<unsigned long long>(p));
        img.put8(p + 3, 'H');
    }
    std::vector<std::uint32_t> words;
    words.reserve(static_cast<std::size_t>(at / 4));
    for (std::uint64_t p = 4; p < at; p += 4) words.push_back(img.get32(p));
    std::sort(words.begin(), words.end());
    XorShift rng{0x9E3779B97F4A7C15ull};
    std::uint32_t key = 0;
    while (key == 0 || std::binary_search(words.begin(), words.end(), key ^ 0x536E6144u))
        key = static_cast<std::uint32_t>(rng.next());
    img.put32(at, 0x68636952);  // "Rich"
    img.put32(at + 4, key);
}

void Describe(const Layout& L, const Tables& on) {
    std::printf("size %llu bytes, NT headers at 0x%llX, %u sections\n",
                static_cast<unsigned long long>(L.S), static_cast<unsigned long long>(L.nt), L.sections);
    std::printf("tables:");
    for (unsigned t = 0; t < kTableCount; ++t)
        if (on.on[t]) std::printf(" %s", kTableNames[t]);
    std::printf("\n");
    const auto row = [](const char* what, std::uint64_t off, const std::string& detail) {
        std::printf("  0x%08llX  %-14s %s\n", static_cast<unsigned long long>(off), what, detail.c_str());
    };
    row("exports", kExportDir, std::to_string((L.S - kForwarders) / 4) + " slots from 0x10000, " +
                                   std::to_string(L.exportNames) + " names");
    row("class area", kArea, std::to_string((L.className - L.codeRaw) / 36) + " records, " +
                                 std::to_string(L.areaEnd - kArea) + " bytes");
    row("export names", L.names, std::to_string(L.exportNames) + " RVAs");
    row("ordinals", L.ordinals, std::to_string(L.exportNames) + " ordinals");
    row("debug", L.debug, std::to_string(L.asciiHosts) + " CodeView + " + std::to_string(L.wideHosts) + " MISC");
    row("imports", L.imports, std::to_string(L.importModules) + " modules");
    row("delay imports", L.delay, std::to_string(L.delayModules) + " modules");
    row("thunks", L.thunksA, std::to_string(L.thunks) + " ordinal thunks per module, " +
                                 std::to_string(L.thunkBytes) + " bytes");
    row("resources", L.resRoot, std::to_string(L.namedEntries) + " named x " + std::to_string(L.leaves) + " leaves");
    row("metadata", L.clrRoot, std::to_string(L.streams) + " streams, version text " + std::to_string(L.longRun) + " bytes");
    row("certificates", L.certs, std::to_string(L.certBytes / 16) + " entries");
    row("NT headers", L.nt, "");
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::uint64_t sizeMib = 64;
    bool sawSize = false, quiet = false;
    Tables on;
    for (bool& t : on.on) t = true;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a.rfind("--only=", 0) == 0) {
                for (bool& t : on.on) t = false;
                for (Table t : ParseTables(a.substr(7))) on.on[t] = true;
            } else if (a.rfind("--skip=", 0) == 0) {
                for (Table t : ParseTables(a.substr(7))) on.on[t] = false;
            } else if (a == "--quiet") {
                quiet = true;
            } else if (a == "--help" || a == "-h") {
                out.clear();
                break;
            } else if (out.empty()) {
                out = std::string(a);
            } else if (!sawSize) {
                char* end = nullptr;
                sizeMib = std::strtoull(argv[i], &end, 10);
                if (*end != 0 || sizeMib < 8 || sizeMib > 256)
                    throw std::runtime_error("SIZE_MIB must be a number from 8 to 256");
                sawSize = true;
            } else {
                throw std::runtime_error("unexpected argument '" + std::string(a) + "'");
            }
        }
        if (out.empty()) {
            std::fprintf(stderr,
                         "usage: worst_case OUT [SIZE_MIB=64] [--only=TABLE,...] [--skip=TABLE,...] [--quiet]\n"
                         "tables:");
            for (const char* name : kTableNames) std::fprintf(stderr, " %s", name);
            std::fprintf(stderr, "\n");
            return 64;
        }
        if (on[kDecoys]) on.on[kSections] = true;

        const Layout L = Plan(sizeMib * kMiB, on);
        Image img(L.S);
        WriteFiller(img);
        WriteClassArea(img, L, on);
        const bool names = on[kDebug] || on[kStrings] || on[kExports] || on[kImports] || on[kDelay];
        if (names) WriteDebugHosts(img, L, on);
        if (on[kDebug]) WriteDebugPayloads(img);
        if (on[kExports] || on[kImports] || on[kDelay] || on[kClr] || on[kPackage] || on[kMisc])
            WriteLongRun(img, L);
        WriteExports(img, L, on);
        WriteImports(img, L);
        WriteResources(img, L, on);
        WritePackageInfo(img, L, on);
        if (on[kClr]) WriteClr(img, L);
        if (on[kCertificates]) WriteCertificates(img, L);
        if (on[kMisc]) WriteMisc(img);
        WriteHeaders(img, L, on);
        if (on[kRich]) WriteRich(img, L);

        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(img.bytes().data()), static_cast<std::streamsize>(img.size()));
        f.close();
        if (!f) throw std::runtime_error("cannot write " + out);
        if (!quiet) Describe(L, on);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worst_case: %s\n", e.what());
        return 1;
    }
    return 0;
}
