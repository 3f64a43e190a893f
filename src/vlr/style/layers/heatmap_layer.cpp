/*
 * Compares heatmap layers for changes that affect layout, and builds the default colour ramp by
 * parsing a JSON expression.
 */
#include <vlr/style/layers/heatmap_layer.hpp>

#include <rapidjson/document.h>

namespace vlr::style {

bool HeatmapLayerImpl::hasLayoutDifference(const Layer::Impl& other) const {
    // The heatmap has no layout properties, so only the base comparison and the data-driven paint
    // values count.
    return baseLayoutDiffers(*this, other) ||
           paint.hasDataDrivenPropertyDifference(static_cast<const HeatmapLayerImpl&>(other).paint);
}

HeatmapLayer::~HeatmapLayer() = default;

ColorRampValue HeatmapLayer::defaultHeatmapColor() {
    static constexpr const char* ramp =
        R"json(["interpolate",["linear"],["heatmap-density"],0,"rgba(0, 0, 255, 0)",0.1,"royalblue",0.3,"cyan",)json"
        R"json(0.5,"lime",0.7,"yellow",1,"red"])json";
    rapidjson::Document document;
    document.Parse(ramp);
    conversion::ConversionError error;
    // If the conversion fails, the error is dropped and a default-constructed ramp value is
    // returned.
    return conversion::convert<ColorRampValue>(conversion::GenericValue(document), error)
        .value_or(ColorRampValue());
}

} // namespace vlr::style
