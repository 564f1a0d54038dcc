// Header fields by their published names and the flag names, against llvm-readobj's record of
// real files; and the JSON keys and summary lines built from them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>

#include "display/HeaderFields.h"
#include "readobj_text.h"
#include "test_util.h"

namespace {

using vestrel::THeaderFields;

// Takes the first value of the first entry with this name, so each entry asked for needs at least
// one value. A missing name is recorded as a non-fatal failure and the -1 lets the calling test
// run on.
std::int64_t Field(const THeaderFields& fields, std::string_view name) {
    for (const auto& f : fields)
        if (f.Name == name) return f.Values.front();
    ADD_FAILURE() << "no field " << name;
    return -1;
}

// The flag names llvm-readobj lists with `prefix`, in the order of the blocks they appear in:
// one set per flag list.
std::vector<std::set<std::string>> ReadobjFlagSets(const std::string& text, const std::string& prefix) {
    std::vector<std::set<std::string>> sets;
    std::istringstream in(text);
    std::string line;
    bool inSet = false;
    while (std::getline(in, line)) {
        // The match is on part of the line and ignores the prefix, so each flag list in the text
        // opens a set, including lists whose flags belong to another prefix. Those sets stay empty
        // until the end of the function.
        if (line.find("Characteristics [") != std::string::npos) {
            inSet = true;
            sets.emplace_back();
            continue;
        }
        // The list is closed before the prefix is looked for, so nothing on the closing line is
        // collected. Names outside a list, such as the IMAGE_FILE_MACHINE_ value of the Machine
        // line, are passed over for the same reason.
        if (inSet && line.find(']') != std::string::npos) inSet = false;
        // A name runs from the prefix to the next space, so "IMAGE_FILE_DLL (0x2000)" gives
        // "IMAGE_FILE_DLL". With no space after it, substr takes the rest of the line.
        const auto at = line.find(prefix);
        if (inSet && at != std::string::npos)
            sets.back().insert(line.substr(at, line.find(' ', at) - at));
    }
    // Dropping the empty sets leaves the others in file order, which is what lets the caller pair
    // the n-th section set with section n.
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](auto& s) { return s.empty(); }), sets.end());
    return sets;
}

// Copies the names into owned strings so they compare with the sets parsed from text; order and
// repeats are lost. With the default empty `from`, names are kept as they are.
std::set<std::string> AsSet(const std::vector<std::string_view>& names, std::string_view from = {},
                            std::string_view to = {}) {
    std::set<std::string> set;
    for (auto n : names) {
        std::string s(n);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        // IMAGE_DLLCHARACTERISTICS_NX_COMPAT becomes IMAGE_DLL_CHARACTERISTICS_NX_COMPAT.
        if (!from.empty() && s.rfind(from, 0) == 0) s = std::string(to) + s.substr(from.size());
        set.insert(s);
    }
    return set;
}

TEST(HeaderFields, AgreeWithReadobj) {
    for (const char* name : {"pe64.dll", "pe32_console.exe"}) {
        SCOPED_TRACE(name);
        const std::string text = vtest::ReadTextFile(
            vtest::FixturePath(std::string("expected/") + name + ".readobj.txt"));
        const auto fh = vtest::ReadobjBlocks(text, "ImageFileHeader").at(0);
        const auto oh = vtest::ReadobjBlocks(text, "ImageOptionalHeader").at(0);
        vestrel::TPEReader r;
        r.SetFileName(vtest::FixturePath(std::string("bin/") + name));
        const THeaderFields file = vestrel::FileHeaderFields(r);
        const THeaderFields optional = vestrel::OptionalHeaderFields(r);
        const THeaderFields dos = vestrel::DOSHeaderFields(r);

        // The bytes "MZ" read as a little-endian 16-bit number: 'M' is 0x4D and comes first.
        EXPECT_EQ(Field(dos, "e_magic"), 0x5A4D);
        EXPECT_EQ(Field(dos, "e_lfanew"), r.ImageNTHeaders());
        // Field gives only a first value, so the array field is looked up as an entry to check its
        // length. The assertion must come before the iterator is dereferenced.
        const auto res2 = std::find_if(dos.begin(), dos.end(), [](auto& f) { return f.Name == "e_res2"; });
        ASSERT_NE(res2, dos.end());
        EXPECT_TRUE(res2->IsArray);
        EXPECT_EQ(res2->Values.size(), 10u);

        // Each pair holds the published field name, then llvm-readobj's key for the same number.
        const std::pair<const char*, const char*> fileKeys[] = {
            {"Machine", "Machine"}, {"NumberOfSections", "SectionCount"},
            {"TimeDateStamp", "TimeDateStamp"}, {"PointerToSymbolTable", "PointerToSymbolTable"},
            {"NumberOfSymbols", "SymbolCount"}, {"SizeOfOptionalHeader", "OptionalHeaderSize"},
            {"Characteristics", "Characteristics"}};
        // Field returns a signed value; the cast matches ReadobjNumber's side of the comparison
        // and turns the -1 of a missing field into 0xFFFFFFFFFFFFFFFF.
        for (const auto& [ours, theirs] : fileKeys)
            EXPECT_EQ(static_cast<std::uint64_t>(Field(file, ours)), vtest::ReadobjNumber(fh.at(theirs)))
                << ours;
        // These names are spelled alike on both sides, so one key serves both lookups.
        for (const char* key :
             {"Magic", "MajorLinkerVersion", "MinorLinkerVersion", "SizeOfCode",
              "SizeOfInitializedData", "AddressOfEntryPoint", "BaseOfCode", "ImageBase",
              "SectionAlignment", "FileAlignment", "MajorSubsystemVersion", "SizeOfImage",
              "SizeOfHeaders", "Subsystem", "SizeOfStackReserve", "SizeOfHeapCommit"})
            EXPECT_EQ(static_cast<std::uint64_t>(Field(optional, key)), vtest::ReadobjNumber(oh.at(key)))
                << key;
        EXPECT_EQ(Field(optional, "NumberOfRvaAndSizes"), 16);
        // Kept out of the loop above because readobj calls this field plain Characteristics within
        // its optional header block.
        EXPECT_EQ(static_cast<std::uint64_t>(Field(optional, "DllCharacteristics")),
                  vtest::ReadobjNumber(oh.at("Characteristics")));
        // Only PE32 has BaseOfData; in PE32+ the wider ImageBase takes its place.
        EXPECT_EQ(std::count_if(optional.begin(), optional.end(),
                                [](auto& f) { return f.Name == "BaseOfData"; }),
                  r.Is64bit() ? 0 : 1);

        // Flag names: the file header's, the optional header's (readobj spells them
        // IMAGE_DLL_CHARACTERISTICS_), and each section's.
        const auto fileSets = ReadobjFlagSets(text, "IMAGE_FILE_");
        ASSERT_EQ(fileSets.size(), 1u);
        EXPECT_EQ(AsSet(vestrel::FileCharacteristicsNames(
                      static_cast<std::uint32_t>(Field(file, "Characteristics")))),
                  fileSets[0]);
        const auto dllSets = ReadobjFlagSets(text, "IMAGE_DLL_CHARACTERISTICS_");
        ASSERT_EQ(dllSets.size(), 1u);
        EXPECT_EQ(AsSet(vestrel::DllCharacteristicsNames(
                            static_cast<std::uint32_t>(Field(optional, "DllCharacteristics"))),
                        "IMAGE_DLLCHARACTERISTICS_", "IMAGE_DLL_CHARACTERISTICS_"),
                  dllSets[0]);
        const auto sectionSets = ReadobjFlagSets(text, "IMAGE_SCN_");
        // This must be fatal: a section with no IMAGE_SCN_ flag would have lost its set, and the
        // indexes below would then be shifted or out of range.
        ASSERT_EQ(static_cast<int>(sectionSets.size()), r.SectionCount());
        for (int i = 0; i < r.SectionCount(); ++i)
            EXPECT_EQ(AsSet(vestrel::SectionCharacteristicsNames(r.Sections(i).Data.Characteristics)),
                      sectionSets[static_cast<std::size_t>(i)])
                << i;
    }
}

// The alignment is a four-bit number in bits 20 to 23, not separate flags: n means 2^(n-1) bytes,
// so 5 is 16. Tested bit by bit, 0x00500000 would wrongly give the 1-byte and 8-byte names.
TEST(HeaderFields, SectionAlignmentIsOneName) {
    // Object-file style flags: code, 16-byte alignment, executable, readable.
    EXPECT_EQ(vestrel::SectionCharacteristicsNames(0x60500020),
              (std::vector<std::string_view>{"IMAGE_SCN_CNT_CODE", "IMAGE_SCN_ALIGN_16BYTES",
                                             "IMAGE_SCN_MEM_EXECUTE", "IMAGE_SCN_MEM_READ"}));
    // The highest named value, 0xE, is 2^13 = 8192 bytes; it must stand alone even with three of
    // its bits set.
    EXPECT_EQ(vestrel::SectionCharacteristicsNames(0x00E00000),
              (std::vector<std::string_view>{"IMAGE_SCN_ALIGN_8192BYTES"}));
    EXPECT_TRUE(vestrel::SectionCharacteristicsNames(0x00F00000).empty());  // no such alignment
}

TEST(HeaderFields, JsonKeysAndSummaryLines) {
    const std::string cli = VESTREL_CLI;
    const std::string dll = vtest::FixturePath("bin/pe64.dll");
    auto res = vtest::RunCommand(cli + " --json " + dll);
    ASSERT_EQ(res.status, 0);
    auto j = nlohmann::json::parse(res.out);
    EXPECT_EQ(j["FileHeaderFields"]["Machine"], 0x8664);
    // This base needs more than 32 bits, so it also shows that the JSON number is not cut short.
    EXPECT_EQ(j["OptionalHeaderFields"]["ImageBase"], 0x180000000);
    EXPECT_EQ(j["DOSHeaderFields"]["e_res"].size(), 4u);
    EXPECT_FALSE(j["OptionalHeaderFields"].contains("DataDirectory"));
    EXPECT_NE(std::find(j["FileCharacteristicsNames"].begin(), j["FileCharacteristicsNames"].end(),
                        "IMAGE_FILE_DLL"),
              j["FileCharacteristicsNames"].end());
    EXPECT_NE(std::find(j["DllCharacteristicsNames"].begin(), j["DllCharacteristicsNames"].end(),
                        "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"),
              j["DllCharacteristicsNames"].end());
    // Compares the whole list, so order counts too: the names go from the lowest bit to the
    // highest.
    EXPECT_EQ(j["Sections"][0]["CharacteristicsNames"],
              nlohmann::json::parse(R"(["IMAGE_SCN_CNT_CODE","IMAGE_SCN_CNT_INITIALIZED_DATA",
                                      "IMAGE_SCN_MEM_EXECUTE","IMAGE_SCN_MEM_READ"])"));
    EXPECT_TRUE(j["Warnings"].is_array());

    // 0x222E is 0x2 + 0x4 + 0x8 + 0x20 + 0x200 + 0x2000, and 0x0160 is 0x20 + 0x40 + 0x100, named
    // in that order. The newline in each expected text makes sure that no further name follows.
    res = vtest::RunCommand(cli + " " + dll);
    for (const char* line :
         {"  Characteristics = 0x222E (IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LINE_NUMS_STRIPPED | "
          "IMAGE_FILE_LOCAL_SYMS_STRIPPED | IMAGE_FILE_LARGE_ADDRESS_AWARE | "
          "IMAGE_FILE_DEBUG_STRIPPED | IMAGE_FILE_DLL)\n",
          "  DLL characteristics = 0x0160 (IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA | "
          "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT)\n"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line;

    // A file without headers has empty objects and lists, and one warning that says why.
    vtest::TempDir dir;
    const std::string text = dir.file("notes.txt");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(text) << "just some text\n";
    res = vtest::RunCommand(cli + " --json " + text + " 2>/dev/null");
    j = nlohmann::json::parse(res.out);
    for (const char* key : {"DOSHeaderFields", "FileHeaderFields", "OptionalHeaderFields"})
        EXPECT_EQ(j[key], nlohmann::json::object()) << key;
    for (const char* key : {"FileCharacteristicsNames", "DllCharacteristicsNames"})
        EXPECT_EQ(j[key], nlohmann::json::array()) << key;
    // The file begins with "ju", bytes 0x6A and 0x75, hence 0x756A. The raw string needs its j
    // delimiter because the text itself contains a parenthesis followed by a quote.
    EXPECT_EQ(j["Warnings"], nlohmann::json::parse(R"j([{"Source":"Headers","Offset":0,
        "Text":"no DOS signature: the file starts with 0x756A, not \"MZ\" (0x5A4D)"}])j"));
}

// --headers-only reads no more than the headers: the entropy is not computed, and a file without
// package information names no edition.
TEST(CliMends, HeadersOnlyAndEdition) {
    const std::string cli = VESTREL_CLI;
    const std::string dll = vtest::FixturePath("bin/pe64.dll");
    auto res = vtest::RunCommand(cli + " --json --headers-only " + dll);
    EXPECT_TRUE(nlohmann::json::parse(res.out)["Entropy"].is_null());
    res = vtest::RunCommand(cli + " --headers-only " + dll);
    EXPECT_NE(res.out.find("  Entropy = not computed\n"), std::string::npos);
    EXPECT_EQ(res.out.find("Producer Edition"), std::string::npos);

    vtest::TempDir dir;
    const std::string empty = dir.file("empty.exe");
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(empty).close();
    res = vtest::RunCommand(cli + " " + empty + " 2>/dev/null");
    EXPECT_EQ(res.out.find("Producer Edition"), std::string::npos) << res.out;
    res = vtest::RunCommand(cli + " " + vtest::FixturePath("bin/delphi_ent.exe"));
    EXPECT_EQ(res.out.find("Producer Edition"), std::string::npos);
    // The one case here that prints the line, which shows that the label searched for in the
    // absence checks above is the one the program writes.
    res = vtest::RunCommand(cli + " " + vtest::FixturePath("bin/delphi_pro.exe"));
    EXPECT_NE(res.out.find("  Producer Edition: Professional\n"), std::string::npos);
}

}  // namespace
