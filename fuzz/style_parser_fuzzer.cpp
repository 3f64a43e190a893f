// Reads arbitrary text as a style document and writes every layer it builds back to JSON, and
// collects the layers' font stacks. Nothing may throw, crash, or read out of bounds, however the
// text nests.

#include <vlr/style/expression/value.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/parser.hpp>

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The parser's warnings would cost more to print than the parse itself.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qInstallMessageHandler(dropMessage), true);
    (void)quiet;

    const std::string text(reinterpret_cast<const char*>(data), size);
    vlr::style::StyleDocumentParser parser;
    if (parser.parse(text)) {
        return 0;
    }
    volatile std::size_t sink = 0;
    for (const auto& layer : parser.layers) {
        sink = sink + vlr::style::expression::stringifyJSON(
                          vlr::style::expression::fromFeatureValue(layer->serialize()))
                          .size();
    }
    sink = sink + parser.fontStacks().size() + parser.sources.size() + parser.sprites.size();
    return 0;
}
