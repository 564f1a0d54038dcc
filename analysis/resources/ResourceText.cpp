// Any other resource as 8-bit text, and the choice of decoder by resource type.
#include "resources/ResourceDecoders.h"

namespace vestrel {

void ResourceToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    TResourceRawStream stream(file, AItem);
    DecodeTextResource(stream, ADest);
}

// The bytes up to the first zero, split at CR, LF or CR LF; a line break at the very end
// starts no further line.
void DecodeTextResource(TResourceRawStream& AStream, TStringList& ADest) {
    AStream.SetPosition(0);
    ADest.clear();
    const std::string text = AnsiToUtf8(AStream.Memory().cstring(0));
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string::npos) {
            ADest.push_back(text.substr(start));
            break;
        }
        ADest.push_back(text.substr(start, brk - start));
        start = brk + 1;
        if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    AStream.SetPosition(AStream.Size());
}

void ResourceItemToText(ByteView file, const TResourceItem& AItem, TStringList& ADest) {
    ADest.clear();
    switch (AItem.Typ) {
        case RT_MENU: MenuToText(file, AItem, ADest); break;
        case RT_DIALOG: DialogToText(file, AItem, ADest); break;
        case RT_STRING: StringTableToText(file, AItem, ADest); break;
        case RT_ACCELERATOR: AcceleratorsToText(file, AItem, ADest); break;
        case RT_MESSAGETABLE: MessageTableToText(file, AItem, ADest); break;
        default: ResourceToText(file, AItem, ADest); break;
    }
}

}  // namespace vestrel
