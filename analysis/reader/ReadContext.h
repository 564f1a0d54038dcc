// What every decoder reads through: the bytes of the file, where its headers stand, the section
// table as it was read at open (with the index that answers RVA lookups), the address
// translations over them, and the text store the decoders' records refer to names with.
//
// The reader owns one context per open file and hands it to each decoder as a const reference;
// decoders never reach the reader itself. "Pointers" are file offsets and may lie outside the
// view: nothing is read through one without a range check (see core/ByteView.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Orvane_Windows.h"
#include "core/ByteView.h"
#include "core/TextStore.h"

namespace vestrel {

// The DOS, file and optional headers as the file holds them, copied once at open (bytes past
// the end of the file read as zero, as the header dumps show them). The optional header is kept
// in both layouts, read at the same place: the fields before ImageBase share their offsets, and
// the layout that Magic names is the one that counts.
struct TImageHeaders {
    IMAGE_DOS_HEADER Dos{};
    std::uint32_t NtSignature = 0;  // the 32 bits at the NT headers
    IMAGE_FILE_HEADER File{};
    IMAGE_OPTIONAL_HEADER Optional32{};
    TImageOptionalHeader64 Optional64{};
};
// The headers of the file in `view`, the NT headers at file offset `nt` (-1: none, the file and
// optional headers then read as zero).
TImageHeaders ReadImageHeaders(ByteView view, std::int64_t nt);

// Where the optional header's data directory starts, from the optional header's start.
inline constexpr std::uint32_t DataDirectoryOffset(bool is64) {
    return is64 ? offsetof(TImageOptionalHeader64, DataDirectory)
                : offsetof(IMAGE_OPTIONAL_HEADER, DataDirectory);
}
// Where the optional header starts, from the NT headers' start.
inline constexpr std::uint32_t kOptionalHeaderOffset = 4 + sizeof(IMAGE_FILE_HEADER);

struct TReadContext {
    // The bytes of the open file (empty when none is open or it has been released).
    ByteView View;
    // The signature at the header e_lfanew points to (NT, NE or LE), or the DOS signature.
    std::uint16_t Signature = 0;
    bool Is64 = false;
    // File offset of the NT headers (also of the NE and LE headers), -1 when absent.
    std::int64_t NtHeaders = -1;
    // File offset of the headers and their length up to the section table.
    std::int64_t HeadersAddress = -1;
    std::uint32_t HeadersSize = 0;
    // The section table as read when the file was analysed (NumberOfSections entries, bytes
    // past the view as zero); the translations walk it on every call, except RvaToOffset.
    std::vector<IMAGE_SECTION_HEADER> SectionTable;
    // RvaToOffset's answer by RVA range, built with SectionTable: each entry is the first RVA of
    // a range and the position in SectionTable of the section that translates it (-1: none).
    // Sorted by RVA; a range runs up to the next entry's start, the last to the end of the
    // address space.
    std::vector<std::pair<std::uint32_t, std::int32_t>> RvaIndex;
    // Texts of the compact lists: references into the file, or converted texts in one arena.
    // The store belongs to the results the decoders fill.
    TTextStore* Text = nullptr;
    // The headers, read by ReadHeaderRecords once NtHeaders and Is64 are known.
    TImageHeaders Headers;

    void ReadHeaderRecords() { Headers = ReadImageHeaders(View, NtHeaders); }

    // Reads the section table into SectionTable and builds RvaIndex.
    void CacheSectionHeaders();

    bool IsDOSImage() const;
    // The whole 32-bit NT signature and the head of the NT headers lie in the file.
    bool IsPEImage() const;
    // The signature at e_lfanew reads "PE" (16 bits, as Signature holds it): the PE header dumps
    // apply, reading bytes past the end of the file as zero.
    bool HasPEHeaders() const { return Signature == IMAGE_NT_SIGNATURE && NtHeaders >= 0; }

    // The section table: NumberOfSections as the file header says it, SectionCount only for
    // PE images. SectionHeader reads entry Index from the view (zero past its end).
    std::uint16_t NumberOfSections() const;
    std::int32_t SectionCount() const;
    IMAGE_SECTION_HEADER SectionHeader(std::int32_t Index) const;
    std::string SectionName(std::int32_t Index) const;
    // AHeader receives the file offset of the matching section header.
    bool SectionExists(std::string_view ASectionName, std::int64_t& AHeader) const;
    // The section whose raw data holds file offset AAddress (last wins), -1 when none.
    std::int32_t SectionAtFileOffset(std::int64_t AAddress) const;

    IMAGE_FILE_HEADER NtFileHeader() const;
    IMAGE_OPTIONAL_HEADER OptionalHeader32() const;
    TImageOptionalHeader64 OptionalHeader64() const;

    // Address translation.
    IMAGE_DATA_DIRECTORY GetDataDirectory(std::uint16_t Index) const;
    std::uint64_t GetDirectoryData(std::uint16_t Index) const;
    std::uint64_t RvaToPointer(std::uint32_t RVA, bool Translate) const;
    std::uint32_t RvaToOffset(std::uint32_t RVA) const;
    std::uint32_t VaToOffset(std::uint32_t VA) const;
    bool IsMappedAddress(std::uint64_t Address) const { return Address <= View.size(); }
};

}  // namespace vestrel
