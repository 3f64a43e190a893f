#include <vlr/style/conversion/layer.hpp>

#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layer_type_info.hpp>

namespace vlr::style::conversion {

namespace {

// Sets every member of an object; the first refusal ends the walk and is handed back.
std::optional<ConversionError> setEachMember(Layer& layer, const GenericValue& object) {
    return eachMember(object, [&layer](const std::string& name, const GenericValue& member) {
        return layer.setProperty(name, member);
    });
}

} // namespace

std::optional<ConversionError> setPaintProperties(Layer& layer, const GenericValue& value) {
    const auto paint = presentMember(value, "paint");
    if (!paint) {
        return std::nullopt;
    }
    if (!isObject(*paint)) {
        return ConversionError{"paint must be an object"};
    }
    return setEachMember(layer, *paint);
}

std::optional<std::unique_ptr<Layer>>
Converter<std::unique_ptr<Layer>>::operator()(const GenericValue& value, ConversionError& error) const {
    if (!isObject(value)) {
        error.message = "layer must be an object";
        return std::nullopt;
    }
    const auto idValue = presentMember(value, "id");
    if (!idValue) {
        error.message = "layer must have an id";
        return std::nullopt;
    }
    const std::optional<std::string> id = toString(*idValue);
    if (!id) {
        error.message = "layer id must be a string";
        return std::nullopt;
    }
    const auto typeValue = presentMember(value, "type");
    if (!typeValue) {
        error.message = "layer must have a type";
        return std::nullopt;
    }
    const std::optional<std::string> type = toString(*typeValue);
    if (!type) {
        error.message = "layer type must be a string";
        return std::nullopt;
    }

    std::unique_ptr<Layer> layer = LayerManager::get().createLayer(*type, *id, value, error);
    if (!layer) {
        return std::nullopt;
    }

    const auto setMember = [&](const char* name) {
        if (const auto member = presentMember(value, name)) {
            if (auto refusal = layer->setProperty(name, *member)) {
                error.message = std::move(refusal->message);
                return false;
            }
        }
        return true;
    };
    if (!setMember("minzoom") || !setMember("maxzoom") || !setMember("filter")) {
        return std::nullopt;
    }
    if (layer->getTypeInfo()->source == LayerTypeInfo::Source::Required && !setMember("source-layer")) {
        return std::nullopt;
    }

    if (const auto layout = presentMember(value, "layout")) {
        if (!isObject(*layout)) {
            error.message = "layout must be an object";
            return std::nullopt;
        }
        if (auto refusal = setEachMember(*layer, *layout)) {
            error.message = std::move(refusal->message);
            return std::nullopt;
        }
    }
    if (auto refusal = setPaintProperties(*layer, value)) {
        error.message = std::move(refusal->message);
        return std::nullopt;
    }
    return layer;
}

} // namespace vlr::style::conversion
