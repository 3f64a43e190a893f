/*
 * Writes a layer's grouping key as one JSON array in a fixed order, so that equal layers give
 * equal text. The text is built inside the callback given to the layer's own layoutKey, and
 * callers get a reference to what that holds.
 */
#include <vlr/tile/layout_grouping_key.hpp>

#include <vlr/style/conversion/stringify.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>

namespace vlr {

void layoutGroupingKeyFilter(style::expression::JSONWriter& writer, const style::Filter& filter) {
    // The expression is a pointer inside an optional, so both levels are tested. Writing null
    // keeps the filter's place in the array, ahead of the layout properties.
    if (filter.expression && *filter.expression) {
        style::conversion::stringify(writer, (*filter.expression)->serialize());
    } else {
        writer.Null();
    }
}

const std::string& layoutGroupingKey(const style::LayerImpl& impl) {
    return impl.layoutKey.get([&]() -> std::string {
        rapidjson::StringBuffer buffer;
        style::expression::JSONWriter writer(buffer);
        writer.StartArray();
        writer.Uint64(reinterpret_cast<std::uintptr_t>(impl.getTypeInfo()));
        writer.String(impl.source.data(), static_cast<rapidjson::SizeType>(impl.source.size()));
        writer.String(impl.sourceLayer.data(), static_cast<rapidjson::SizeType>(impl.sourceLayer.size()));
        // A zoom bound that is infinite, like the default range, writes nothing but its separator.
        writer.Double(static_cast<double>(impl.minZoom));
        writer.Double(static_cast<double>(impl.maxZoom));
        writer.Uint(static_cast<unsigned>(impl.visibility));
        layoutGroupingKeyFilter(writer, impl.filter);
        impl.stringifyLayout(writer);
        writer.EndArray();
        return {buffer.GetString(), buffer.GetSize()};
    });
}

} // namespace vlr
