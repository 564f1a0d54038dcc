// Every resource content decoder on arbitrary bytes. The first byte picks the decoder, the rest
// is the resource's data, so one corpus holds inputs for all of them and the fuzzer learns
// which byte leads where.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteView.h"
#include "resources/ResourceDecoders.h"

namespace {

enum Decoder : std::uint8_t {
    kStringTable, kAccelerators, kMessageTable, kMenu, kDialog, kText, kBitmap, kIcon, kCursor,
    kHexDump, kDecoderCount
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto which = static_cast<Decoder>(data[0] % kDecoderCount);
    const vestrel::ByteView bytes(data + 1, size - 1);
    vestrel::TResourceRawStream stream(bytes);
    vestrel::TStringList lines;
    std::vector<std::uint8_t> picture;
    try {
        switch (which) {
            case kStringTable: vestrel::DecodeStringTable("7", stream, lines); break;
            case kAccelerators: vestrel::DecodeAccelerators("ACCEL", stream, lines); break;
            case kMessageTable: vestrel::DecodeMessageTable(stream, lines); break;
            case kMenu: vestrel::DecodeMenu("MENU", stream, lines); break;
            case kDialog: vestrel::DecodeDialog("DIALOG", stream, lines); break;
            case kText: vestrel::DecodeTextResource(stream, lines); break;
            case kBitmap: vestrel::DecodeBitmapResource(stream, picture); break;
            case kIcon: vestrel::DecodeIconImage(stream, false, picture); break;
            case kCursor: vestrel::DecodeIconImage(stream, true, picture); break;
            case kHexDump: (void)vestrel::HexDump(stream.Bytes(), lines); break;
            case kDecoderCount: break;
        }
    } catch (const vestrel::EDecodeError&) {
        // A picture too short for its header: the decoder says so, nothing else happens.
    }
    return 0;
}
