// The component-stream-to-text conversion on arbitrary bytes, through both of its entry points.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteView.h"
#include "delphi/FormText.h"

// Feeds the same bytes to each entry point in its own try block, so an EFormStreamError from the
// first does not skip the second. Any other exception escapes, and the fuzzer reports it as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vestrel::ByteView bytes(data, size);
    try {
        const std::string text = vestrel::FormStreamToString(bytes);
        (void)vestrel::SplitFormText(text);
    } catch (const vestrel::EFormStreamError&) {
    }
    vestrel::TResourceRawStream stream(bytes);
    std::vector<std::string> lines;
    try {
        vestrel::FormStreamToText(stream, lines);
    } catch (const vestrel::EFormStreamError&) {
    }
    return 0;
}
