/*
 * Turns a style's layer object into a Layer owned by the caller, or into an error message and no
 * layer. The wanted members are gathered in one pass, id and type are checked, and the layer
 * manager creates the layer. The remaining members then go through the layer's setters in a fixed
 * order: zoom range, filter, source layer, layout, paint. The first refusal ends the conversion,
 * and the half-set layer is destroyed with its unique_ptr.
 */
#include <vlr/style/conversion/layer.hpp>

#include <vlr/style/conversion/present_members.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layer_type_info.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vlr::style::conversion {

namespace {

// The members a layer is built from, in the order the conversion asks for them.
enum LayerMember : std::size_t {
    Id,
    Type,
    MinZoom,
    MaxZoom,
    FilterMember,
    SourceLayer,
    Layout,
    Paint,
    Count
};

// Indexed by LayerMember, so the two lists must keep the same order: slot 5 is SourceLayer there
// and "source-layer" here.
constexpr std::array<std::string_view, Count> layerMemberNames = {
    "id", "type", "minzoom", "maxzoom", "filter", "source-layer", "layout", "paint",
};

using LayerMembers = std::array<std::optional<GenericValue>, Count>;

// Sets every member of an object; the first refusal ends the walk and is handed back.
std::optional<ConversionError> setEachMember(Layer& layer, const GenericValue& object) {
    return eachMember(object, [&layer](const std::string& name, const GenericValue& member) {
        return layer.setProperty(name, member);
    });
}

// An absent paint is no error and leaves the layer as it is; a present one must be an object
// before its members are walked.
std::optional<ConversionError> setPaint(Layer& layer, const std::optional<GenericValue>& paint) {
    if (!paint) {
        return std::nullopt;
    }
    if (!isObject(*paint)) {
        return ConversionError{"paint must be an object"};
    }
    return setEachMember(layer, *paint);
}

} // namespace

std::optional<ConversionError> setPaintProperties(Layer& layer, const GenericValue& value) {
    return setPaint(layer, presentMember(value, "paint"));
}

std::optional<std::unique_ptr<Layer>>
Converter<std::unique_ptr<Layer>>::operator()(const GenericValue& value, ConversionError& error) const {
    if (!isObject(value)) {
        error.message = "layer must be an object";
        return std::nullopt;
    }
    LayerMembers members;
    presentMembers(value, layerMemberNames, members);
    const auto& idValue = members[Id];
    if (!idValue) {
        error.message = "layer must have an id";
        return std::nullopt;
    }
    const std::optional<std::string> id = toString(*idValue);
    if (!id) {
        error.message = "layer id must be a string";
        return std::nullopt;
    }
    const auto& typeValue = members[Type];
    if (!typeValue) {
        error.message = "layer must have a type";
        return std::nullopt;
    }
    const std::optional<std::string> type = toString(*typeValue);
    if (!type) {
        error.message = "layer type must be a string";
        return std::nullopt;
    }

    // The manager gets the whole object as well as type and id. When it returns null, error is
    // passed on as the manager left it.
    std::unique_ptr<Layer> layer = LayerManager::get().createLayer(*type, *id, value, error);
    if (!layer) {
        return std::nullopt;
    }

    // An absent member counts as success, so the chain below stops only at a member the layer
    // refused.
    const auto setMember = [&](LayerMember slot) {
        if (const auto& member = members[slot]) {
            if (auto refusal = layer->setProperty(std::string(layerMemberNames[slot]), *member)) {
                error.message = std::move(refusal->message);
                return false;
            }
        }
        return true;
    };
    if (!setMember(MinZoom) || !setMember(MaxZoom) || !setMember(FilterMember)) {
        return std::nullopt;
    }
    // For a type that does not require a source, a "source-layer" member is ignored without an
    // error.
    if (layer->getTypeInfo()->source == LayerTypeInfo::Source::Required && !setMember(SourceLayer)) {
        return std::nullopt;
    }

    if (const auto& layout = members[Layout]) {
        if (!isObject(*layout)) {
            error.message = "layout must be an object";
            return std::nullopt;
        }
        if (auto refusal = setEachMember(*layer, *layout)) {
            error.message = std::move(refusal->message);
            return std::nullopt;
        }
    }
    // Same helper as setPaintProperties, so paint is checked and applied alike at creation and in
    // a later update.
    if (auto refusal = setPaint(*layer, members[Paint])) {
        error.message = std::move(refusal->message);
        return std::nullopt;
    }
    return layer;
}

} // namespace vlr::style::conversion
