// Value tables of the header dumps.
#include "Orvane_Windows.h"
#include "core/Format.h"

namespace vestrel {

std::string MachineName(std::uint16_t machine) {
    switch (machine) {
        case 0x014C: return "Intel 32-bit";
        case 0x0169: return "MIPS little-endian WCE v2";
        case 0x0184: return "DEC Alpha";
        case 0x01A2: return "Hitachi SH3";
        case 0x01A3: return "Hitachi SH3 DSP";
        case 0x01A6: return "Hitachi SH4";
        case 0x01A8: return "Hitachi SH5";
        case 0x01C0: return "ARM little endian";
        case 0x01C2: return "ARM or Thumb (\u201Cinterworking\u201D)";
        case 0x01C4: return "ARMv7 (or higher) Thumb mode only";
        case 0x01D3: return "Matsushita AM33";
        case 0x01F0: return "Power PC";
        case 0x01F1: return "Power PC with floating point support";
        case 0x0200: return "Intel 64-bit";
        case 0x0266: return "MIPS16";
        case 0x0284: return "Alpha 64";
        case 0x0366: return "MIPS with FPU";
        case 0x0466: return "MIPS16 with FPU";
        case 0x0EBC: return "EFI byte code";
        case 0x8664: return "AMD 64-bit";
        case 0x9041: return "Mitsubishi M32R little endian";
        case 0xAA64: return "ARMv8 in 64-bit mode";
        default: return Fmt("0x%4.4X", machine);
    }
}

std::string SubsystemName(std::uint16_t subsystem) {
    switch (subsystem) {
        case 0: return "?";
        case 1: return "Device driver";
        case 2: return "Windows GUI";
        case 3: return "Console";
        case 5: return "OS/2";
        case 7: return "Posix";
        case 9: return "Windows CE";
        case 10: return "EFI application";
        case 11: return "EFI driver with boot services";
        case 12: return "EFI driver with run-time services";
        case 13: return "EFI ROM image";
        case 14: return "XBOX";
        default: return Fmt("0x%4.4X", subsystem);
    }
}

std::string OperatingSystemName(std::uint16_t major, std::uint16_t minor) {
    switch (major) {
        case 3:
            switch (minor) {
                case 0: return "Windows 3.0";
                case 1: return "Windows NT 3.1";
                case 2: return "Windows NT 3.2";
                case 5: return "Windows NT 3.5";
                case 10: return "Windows 3.10";
                case 11: return "Windows 3.11";
                case 51: return "Windows NT 3.51";
            }
            break;
        case 4:
            switch (minor) {
                case 0: return "Windows NT 4";
                case 10: return "Windows 98";
                case 90: return "Windows Me";
            }
            break;
        case 5:
            if (minor == 0) return "Windows 2000";
            if (minor == 1 || minor == 2) return "Windows XP";
            break;
        case 6:
            switch (minor) {
                case 0: return "Windows Vista";
                case 1: return "Windows 7";
                case 2: return "Windows 8";
                case 3: return "Windows 8.1";
            }
            break;
        case 10: return "Windows 10/11";
    }
    return "?";
}

std::string MagicName(std::uint16_t magic) {
    if (magic == 0x10B) return "PE32";
    if (magic == 0x20B) return "PE32+ (64bit)";
    return {};
}

std::string ExecutableTypeName(std::uint32_t signature) {
    switch (signature) {
        case IMAGE_VXD_SIGNATURE: return "Linear Executable";
        case IMAGE_OS2_SIGNATURE: return "New executable (Win 3.1)";
        case IMAGE_NT_SIGNATURE: return "Portable Executable";
        default: return {};
    }
}

std::string DirectoryName(int index) {
    static const char* const kNames[15] = {"Exports", "Imports", "Resources", "Exceptions",
                                           "Security", "Base Relocations", "Debug", "Description",
                                           "Machine Value", "Thread Local Storage",
                                           "Load Configuration", "Bound Import",
                                           "Import Address Table", "Delay Load Import",
                                           "CLR Header"};
    if (index >= 0 && index < 15) return kNames[index];
    return Fmt("reserved [%.2d]", index);
}

}  // namespace vestrel
