// Display names of the metadata tables, indexed by table number (the bit index in the Valid
// mask of the "#~" stream). Numbers that name no table here are empty.
#include "Orvane_Windows.h"

namespace vestrel {

// Turns a table number into display text purely by position. ReadCLR tests bits 0 to 62 of the
// Valid mask and, for each set bit, stores the entry at that index, so a mask of 0x5 yields "00 -
// Module" and "02 - TypeDef". Unnamed numbers therefore need their empty string: dropping one
// would shift every later name. A set bit at such a number, 3 for example, still adds a table,
// with an empty name. The length must cover kTableNumbers in ReadCLR, and an entry left out at the
// end would become a null pointer, not an empty string.
const char* const MetadataTableNames[63] = {
    "00 - Module",                // 0
    "01 - TypeRef",               // 1
    "02 - TypeDef",               // 2
    "",                           // 3
    "04 - Field",                 // 4
    "",                           // 5
    "06 - MethodDef",             // 6
    "",                           // 7
    "08 - Param",                 // 8
    "09 - InterfaceImpl",         // 9
    "10 - MemberRef",             // 10
    "11 - Constant",              // 11
    "12 - CustomAttribute",       // 12
    "13 - FieldMarshal",          // 13
    "14 - DeclSecurity",          // 14
    "15 - ClassLayout",           // 15
    "16 - FieldLayout",           // 16
    "17 - StandAloneSig",         // 17
    "18 - EventMap",              // 18
    "",                           // 19
    "20 - Event",                 // 20
    "21 - PropertyMap",           // 21
    "",                           // 22
    "23 - Property",              // 23
    "24 - MethodSemantics",       // 24
    "25 - MethodImpl",            // 25
    "26 - ModuleRef",             // 26
    "27 - TypeSpec",              // 27
    "28 - ImplMap",               // 28
    "29 - FieldRVA",              // 29
    "",                           // 30
    "",                           // 31
    "32 - Assembly",              // 32
    "33 - AssemblyProcessor",     // 33
    "34 - AssemblyOS",            // 34
    "35 - AssemblyRef",           // 35
    "36 - AssemblyRefProcessor",  // 36
    "37 - AssemblyRefOS",         // 37
    "38 - File",                  // 38
    "39 - ExportedType",          // 39
    "40 - ManifestResource",      // 40
    "41 - NestedClass",           // 41
    // 42 to 62: no names.
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

}  // namespace vestrel
