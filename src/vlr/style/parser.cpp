#include <vlr/style/parser.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/conversion/layer.hpp>
#include <vlr/style/conversion/light.hpp>
#include <vlr/style/conversion/repeated_values.hpp>
#include <vlr/style/conversion/source.hpp>
#include <vlr/style/conversion/transition_options.hpp>
#include <vlr/style/expression/node_arena.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/string.hpp>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vlr::style {

using namespace conversion;

namespace {

void warn(const std::string& message) {
    Log::Warning(Event::ParseStyle, message);
}

bool isVersion8(const GenericValue& value) {
    const std::optional<Value> version = toValue(value);
    if (!version) {
        return false;
    }
    const auto* number = version->getIf<std::uint64_t>();
    return number && *number == 8;
}

// The text of a string in the parsed document, which outlives everything made while parsing it.
std::optional<std::string_view> documentText(const GenericValue& value) {
    return value.ops().toStringView(value.storage());
}

// The layers of one document by id, each converted at most once however many layers refer to it.
// Ids are views of the document's text.
class LayerResolver {
public:
    struct Entry {
        std::string_view id;
        GenericValue value;
        std::unique_ptr<Layer> layer;
        // Tried, built or not: no layer is converted twice, nor warns twice.
        bool done = false;
        // On the chain of references being followed: meeting it again closes a cycle.
        bool resolving = false;
    };

    // False when the id is taken.
    bool add(std::string_view id, GenericValue value) {
        if (entries_.contains(id)) {
            return false;
        }
        entries_.emplace(id, Entry{id, std::move(value)});
        return true;
    }

    Entry& entry(std::string_view id) { return entries_.find(id)->second; }

    // Follows the "ref" chain from the layer with a loop rather than by recursion, so that a
    // document with a long chain cannot exhaust the stack.
    void resolve(Entry& start) {
        std::vector<Entry*> chain;
        Entry* current = &start;
        while (!current->done) {
            if (current->resolving) {
                warn("layer reference of '" + std::string(current->id) + "' is circular");
                break;
            }
            const std::optional<GenericValue> ref = presentMember(current->value, "ref");
            if (!ref) {
                ConversionError error;
                if (auto layer = convert<std::unique_ptr<Layer>>(current->value, error)) {
                    current->layer = std::move(*layer);
                } else {
                    warn(error.message);
                }
                current->done = true;
                break;
            }
            const std::optional<std::string> target = toString(*ref);
            if (!target) {
                warn("layer ref of '" + std::string(current->id) + "' must be a string");
                current->done = true;
                break;
            }
            const auto found = entries_.find(*target);
            if (found == entries_.end()) {
                warn("layer '" + std::string(current->id) + "' references unknown layer " + *target);
                current->done = true;
                break;
            }
            current->resolving = true;
            chain.push_back(current);
            current = &found->second;
        }

        // Back down the chain: each layer copies the one it refers to, then takes its own paint.
        const Entry* referenced = current;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Entry& referring = **it;
            referring.resolving = false;
            referring.done = true;
            if (referenced->layer) {
                referring.layer = referenced->layer->cloneWithId(std::string(referring.id));
                if (referring.layer) {
                    // The referring layer's own paint is applied as far as it goes.
                    (void)setPaintProperties(*referring.layer, referring.value);
                }
            }
            referenced = &referring;
        }
    }

    // The built layers in the order of ids, moved out.
    std::vector<std::unique_ptr<Layer>> take(const std::vector<std::string_view>& order) {
        std::vector<std::unique_ptr<Layer>> layers;
        layers.reserve(order.size());
        for (const auto& id : order) {
            if (auto& layer = entry(id).layer) {
                layers.push_back(std::move(layer));
            }
        }
        return layers;
    }

private:
    boost::unordered_flat_map<std::string_view, Entry> entries_;
};

} // namespace

std::exception_ptr StyleDocumentParser::parse(const std::string& text) {
    // The document's expression nodes are made in chunks rather than one by one on the heap.
    const expression::NodeArena arena;
    rapidjson::Document document;
    // Property values written alike across layers are converted once; this goes before the
    // document it points into.
    const RepeatedValues repeated;
    // Iterative: nesting of any depth costs heap, never stack. Full precision:
    // inline GeoJSON data reads its coordinates as their nearest double.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(text.data(),
                                                                                        text.size());
    if (document.HasParseError()) {
        return std::make_exception_ptr(std::runtime_error(util::formatJSONParseError(document)));
    }
    if (!document.IsObject()) {
        return std::make_exception_ptr(std::runtime_error("style must be an object"));
    }
    const GenericValue root(document);

    if (const auto version = presentMember(root, "version"); version && !isVersion8(*version)) {
        warn("current renderer implementation only supports style spec version 8; using an outdated style "
             "will cause rendering errors");
    }
    if (const auto member = presentMember(root, "name")) {
        if (auto value = toString(*member)) {
            name = std::move(*value);
        }
    }
    if (const auto member = presentMember(root, "center")) {
        ConversionError error;
        if (auto center = convert<LatLng>(*member, error)) {
            latLng = *center;
        } else {
            warn("center coordinate must be a longitude, latitude pair");
        }
    }
    const auto readDouble = [&root](const char* key, double& field) {
        if (const auto member = presentMember(root, key)) {
            if (const auto value = toDouble(*member)) {
                field = *value;
            }
        }
    };
    readDouble("zoom", zoom);
    readDouble("bearing", bearing);
    readDouble("pitch", pitch);
    if (const auto member = presentMember(root, "transition")) {
        ConversionError error;
        if (auto converted = convert<TransitionOptions>(*member, error)) {
            transition = *converted;
        } else {
            warn(error.message);
        }
    }
    if (const auto member = presentMember(root, "light")) {
        ConversionError error;
        if (auto converted = convert<std::unique_ptr<Light>>(*member, error)) {
            light = std::move(*converted);
        } else {
            warn(error.message);
        }
    }
    if (const auto member = presentMember(root, "sources")) {
        parseSources(*member);
    }
    if (const auto member = presentMember(root, "layers")) {
        parseLayers(*member);
    }
    if (const auto member = presentMember(root, "sprite")) {
        parseSprites(*member);
    }
    if (const auto member = presentMember(root, "glyphs")) {
        if (auto value = toString(*member)) {
            glyphURL = std::move(*value);
        }
    }

    // Collecting the font stacks now makes every text font that cannot be collected warn here,
    // with the rest of the document's warnings.
    fontStacks();
    return nullptr;
}

void StyleDocumentParser::parseSources(const GenericValue& value) {
    if (!isObject(value)) {
        warn("sources must be an object");
        return;
    }
    eachMember(value,
               [this](const std::string& id, const GenericValue& member) -> std::optional<ConversionError> {
                   ConversionError error;
                   if (auto source = convert<std::unique_ptr<Source>>(member, error, id)) {
                       sources.push_back(std::move(*source));
                   } else {
                       warn(error.message);
                   }
                   return std::nullopt;
               });
}

void StyleDocumentParser::parseLayers(const GenericValue& value) {
    if (!isArray(value)) {
        warn("layers must be an array");
        return;
    }
    LayerResolver resolver;
    std::vector<std::string_view> order;
    const std::size_t length = arrayLength(value);
    order.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        GenericValue element = arrayMember(value, i);
        if (!isObject(element)) {
            warn("layer must be an object");
            continue;
        }
        const auto idValue = presentMember(element, "id");
        if (!idValue) {
            warn("layer must have an id");
            continue;
        }
        const std::optional<std::string_view> id = documentText(*idValue);
        if (!id) {
            warn("layer id must be a string");
            continue;
        }
        if (!resolver.add(*id, std::move(element))) {
            warn("duplicate layer id " + std::string(*id));
            continue;
        }
        order.push_back(*id);
    }
    for (const auto& id : order) {
        resolver.resolve(resolver.entry(id));
    }
    layers = resolver.take(order);
}

void StyleDocumentParser::parseSprites(const GenericValue& value) {
    if (auto url = toString(value)) {
        sprites.emplace_back("default", std::move(*url));
        return;
    }
    if (!isArray(value)) {
        warn("sprite must be an object or string");
        return;
    }
    boost::unordered_flat_set<std::string> ids;
    const std::size_t length = arrayLength(value);
    for (std::size_t i = 0; i < length; ++i) {
        const GenericValue element = arrayMember(value, i);
        if (!isObject(element)) {
            warn("sprite child must be an object");
            continue;
        }
        ConversionError error;
        std::optional<Sprite> sprite = convert<Sprite>(element, error);
        if (!sprite) {
            warn(error.message);
            continue;
        }
        if (!ids.insert(sprite->id).second) {
            warn("sprite ids must be unique");
            continue;
        }
        sprites.push_back(std::move(*sprite));
    }
}

FontStackSet StyleDocumentParser::fontStacks() const {
    std::vector<std::shared_ptr<const LayerImpl>> impls;
    impls.reserve(layers.size());
    for (const auto& layer : layers) {
        impls.push_back(layer->baseImpl);
    }
    return collectFontStacks(impls);
}

} // namespace vlr::style
