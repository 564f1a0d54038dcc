// Files the viewer tests and the viewer benchmark write with the PE builder: resource trees of
// chosen items, package information, and a large DLL with many exports and resources.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "delphi_images.h"
#include "pe_builder.h"

namespace vtest {

inline QString WriteImage(const QTemporaryDir& dir, const QString& name,
                          const std::vector<std::uint8_t>& bytes) {
    const QString path = dir.filePath(name);
    writeFile(path.toStdString(), bytes);
    return path;
}

// `size` bytes counting up from 0 (mod 256).
inline std::vector<std::uint8_t> Counting(std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// A PACKAGEINFO block: flags, required packages, contained units.
inline std::vector<std::uint8_t> PackageInfoBlock(std::uint32_t flags,
                                                  const std::vector<std::string>& required,
                                                  const std::vector<std::string>& units) {
    std::vector<std::uint8_t> b;
    put32(b, 0, flags);
    put32(b, 4, static_cast<std::uint32_t>(required.size()));
    for (const auto& n : required) {
        b.push_back(0x11);
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    put32(b, b.size(), static_cast<std::uint32_t>(units.size()));
    for (const auto& n : units) {
        b.push_back(0x02);
        b.push_back(0x33);
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    return b;
}

// A PE32 DLL with `exports` named exports (.edata at RVA 0x1000) and `resources` RCDATA items
// of 64 bytes each under 20 types (.rsrc after it).
inline std::vector<std::uint8_t> LargeDll(std::uint32_t exports, std::uint32_t resources) {
    std::vector<std::string> names;
    names.reserve(exports);
    for (std::uint32_t i = 0; i < exports; ++i) names.push_back("LargeExport_" + std::to_string(i));
    const std::uint32_t edataRva = 0x1000;
    const auto edata = ExportSection(names, edataRva);
    const auto edataSize = static_cast<std::uint32_t>(edata.size());
    const auto rsrcRva = static_cast<std::uint32_t>(alignUp(edataRva + edataSize, 0x1000));
    std::vector<ResItem> items;
    items.reserve(resources);
    for (std::uint32_t i = 0; i < resources; ++i)
        items.push_back({300 + i % 20, std::to_string(1 + i), 1033, Counting(64)});
    const auto rsrc = ResourceSection(items, rsrcRva);
    const auto rsrcSize = static_cast<std::uint32_t>(rsrc.size());

    Section e;
    e.name = ".edata";
    e.virtualAddress = edataRva;
    e.virtualSize = edataSize;
    e.sizeOfRawData = static_cast<std::uint32_t>(alignUp(edataSize, 0x200));
    e.pointerToRawData = 0x400;
    e.characteristics = kScnInitData | kScnRead;
    e.data = edata;
    Section r;
    r.name = ".rsrc";
    r.virtualAddress = rsrcRva;
    r.virtualSize = rsrcSize;
    r.sizeOfRawData = static_cast<std::uint32_t>(alignUp(rsrcSize, 0x200));
    r.pointerToRawData = e.pointerToRawData + e.sizeOfRawData;
    r.characteristics = kScnInitData | kScnRead;
    r.data = rsrc;
    return PeBuilder()
        .dll()
        .section(e)
        .section(r)
        .directory(kDirExport, edataRva, edataSize)
        .directory(kDirResource, rsrcRva, rsrcSize)
        .build();
}

}  // namespace vtest
