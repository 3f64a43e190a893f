/*
 * Lets the application edit the style's sources, layers, images and filters with Qt types.
 * Descriptions pass through variantValue() into the engine's converters, and only a successful
 * conversion reaches the style, so a malformed source, layer or filter leaves it untouched and
 * logs a warning. Filters also travel the other way, from engine values back to QVariant. Objects
 * are looked up by id on each call and no pointer to them is kept.
 */
#include <QVellora/map.hpp>

#include "custom_layer_host_adapter.hpp"
#include "map_p.hpp"
#include "style_image.hpp"
#include "variant_value.hpp"

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/filter.hpp>
#include <vlr/style/conversion/layer.hpp>
#include <vlr/style/conversion/source.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layers/custom_layer.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/style.hpp>

#include <QDebug>
#include <QVariantList>

#include <rapidjson/document.h>

#include <array>
#include <optional>
#include <string>

namespace QVellora {

namespace conversion = vlr::style::conversion;

namespace {

// An empty name means that no position was given, so it becomes no value at all instead of an
// empty layer id.
std::optional<std::string> beforeId(const QString& before) {
    if (before.isEmpty()) {
        return std::nullopt;
    }
    return before.toStdString();
}

// Rebuilds the value recursively, one visitor overload for each kind the variant can hold. A
// filter such as ["==", "lanes", 3] becomes a list of two strings and an unsigned 3, while -3
// would come back signed. Null becomes an invalid QVariant.
QVariant toFilterVariant(const vlr::Value& value) {
    struct Visitor {
        QVariant operator()(const vlr::NullValue&) const { return {}; }
        QVariant operator()(bool b) const { return b; }
        // Integers in a style document's filters are read as unsigned when they are not negative.
        QVariant operator()(std::uint64_t u) const { return static_cast<qulonglong>(u); }
        QVariant operator()(std::int64_t i) const { return static_cast<qlonglong>(i); }
        QVariant operator()(double d) const { return d; }
        QVariant operator()(const std::string& s) const { return QString::fromStdString(s); }
        QVariant operator()(const std::vector<vlr::Value>& array) const {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(array.size()));
            for (const auto& element : array) {
                list.append(toFilterVariant(element));
            }
            return list;
        }
        QVariant operator()(const std::unordered_map<std::string, vlr::Value>& object) const {
            QVariantMap map;
            for (const auto& [key, member] : object) {
                map.insert(QString::fromStdString(key), toFilterVariant(member));
            }
            return map;
        }
    };
    // The visitor is applied to the variant base class, whose alternatives the overloads above
    // must cover; a new alternative without a matching overload may fail to compile or convert to
    // another one.
    return std::visit(Visitor(), static_cast<const vlr::ValueBase&>(value));
}

// Shared by the layout and paint setters. An unknown layer or a value the engine rejects is logged
// and gives false.
bool setLayerProperty(vlr::Map& map, const QString& layerId, const QString& name, const QVariant& value) {
    vlr::style::Layer* layer = map.getStyle().getLayer(layerId.toStdString());
    if (layer == nullptr) {
        qWarning() << "Layer not found:" << layerId;
        return false;
    }
    const std::string propertyName = name.toStdString();
    std::optional<conversion::ConversionError> error;
    if (value.metaType().id() == QMetaType::QString) {
        // Iterative and checked, as the style parser reads: the text comes from the application.
        const QByteArray text = value.toString().toUtf8();
        rapidjson::Document json;
        json.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.constData(),
                                                                                           text.size());
        // Text that parses as JSON is applied as what it describes, so "12" sets a number and
        // "[\"get\", \"width\"]" an array. Text that does not parse, such as a bare visible or
        // #ff0000, is passed on as a plain string. The parse error is therefore an expected case
        // and is not reported.
        error = json.HasParseError() ? layer->setProperty(propertyName, variantValue(value))
                                     : layer->setProperty(propertyName, conversion::GenericValue(json));
    } else {
        error = layer->setProperty(propertyName, variantValue(value));
    }
    if (error) {
        qWarning() << "Error setting property" << name << "on layer" << layerId << ":"
                   << QString::fromStdString(error->message);
        return false;
    }
    return true;
}

} // namespace

void Map::addSource(const QString& id, const QVariantMap& params) {
    conversion::ConversionError error;
    // The id is handed to the converter separately, so params need not contain one. The result is
    // an optional around a unique_ptr, which is why it is dereferenced before the move into the
    // style.
    auto source = conversion::convert<std::unique_ptr<vlr::style::Source>>(variantValue(QVariant(params)),
                                                                           error, id.toStdString());
    if (!source) {
        qWarning() << "Unable to add source with id" << id << ":" << error.message.c_str();
        return;
    }
    d_ptr->engineMap().getStyle().addSource(std::move(*source));
}

bool Map::sourceExists(const QString& id) {
    return d_ptr->engineMap().getStyle().getSource(id.toStdString()) != nullptr;
}

// Adds the source when the id is unknown, otherwise changes it in place. For an existing source
// only the keys handled below count: data for GeoJSON, url and coordinates for images. Other keys
// are ignored, and so is a type that differs from the existing one.
void Map::updateSource(const QString& id, const QVariantMap& params) {
    vlr::style::Source* source = d_ptr->engineMap().getStyle().getSource(id.toStdString());
    if (source == nullptr) {
        addSource(id, params);
        return;
    }
    if (auto* geojson = dynamic_cast<vlr::style::GeoJSONSource*>(source)) {
        if (params.contains(QStringLiteral("data"))) {
            conversion::ConversionError error;
            // Data that cannot be converted leaves the source with what it had.
            if (auto data =
                    conversion::toGeoJSON(variantValue(params.value(QStringLiteral("data"))), error)) {
                geojson->setGeoJSON(*data);
            }
        }
        return;
    }
    if (auto* image = dynamic_cast<vlr::style::ImageSource*>(source)) {
        // The two image keys are independent, so a call may move the picture without changing its
        // URL, or the reverse.
        if (params.contains(QStringLiteral("url"))) {
            image->setURL(params.value(QStringLiteral("url")).toString().toStdString());
        }
        if (params.contains(QStringLiteral("coordinates"))) {
            const QVariantList corners = params.value(QStringLiteral("coordinates")).toList();
            // An image is placed by exactly four corners, kept in the order given; a list of any
            // other length leaves the position as it was.
            if (corners.size() == 4) {
                std::array<vlr::LatLng, 4> coordinates;
                for (std::size_t i = 0; i < coordinates.size(); ++i) {
                    conversion::ConversionError error;
                    if (auto corner = conversion::convert<vlr::LatLng>(
                            variantValue(corners.at(static_cast<qsizetype>(i))), error)) {
                        coordinates[i] = *corner;
                    }
                }
                image->setCoordinates(coordinates);
            }
        }
        return;
    }
    qWarning() << "Unable to update source: only GeoJSON and Image sources are mutable.";
}

// An unknown id is ignored, so callers need not check sourceExists() first.
void Map::removeSource(const QString& id) {
    auto& style = d_ptr->engineMap().getStyle();
    const std::string sourceId = id.toStdString();
    if (style.getSource(sourceId) != nullptr) {
        style.removeSource(sourceId);
    }
}

// Ownership of the host passes to the adapter, the adapter to the layer and the layer to the
// style, so the caller keeps nothing to release.
void Map::addCustomLayer(const QString& id, std::unique_ptr<CustomLayerHostInterface> host,
                         const QString& before) {
    d_ptr->engineMap().getStyle().addLayer(
        std::make_unique<vlr::style::CustomLayer>(id.toStdString(),
                                                  std::make_unique<CustomLayerHostAdapter>(std::move(host))),
        beforeId(before));
}

void Map::addLayer(const QString& id, const QVariantMap& params, const QString& before) {
    QVariantMap described = params;
    // The converter reads the id from the description itself. Inserting into a copy leaves the
    // caller's map alone and overrides an id already in it: params with "a" and an argument of "b"
    // give a layer named "b".
    described.insert(QStringLiteral("id"), id);
    conversion::ConversionError error;
    auto layer =
        conversion::convert<std::unique_ptr<vlr::style::Layer>>(variantValue(QVariant(described)), error);
    if (!layer) {
        qWarning() << "Unable to add layer with id" << id << ":" << error.message.c_str();
        return;
    }
    d_ptr->engineMap().getStyle().addLayer(std::move(*layer), beforeId(before));
}

bool Map::layerExists(const QString& id) {
    return d_ptr->engineMap().getStyle().getLayer(id.toStdString()) != nullptr;
}

void Map::removeLayer(const QString& id) {
    d_ptr->engineMap().getStyle().removeLayer(id.toStdString());
}

// The ids keep the order in which the style returns its layers.
QStringList Map::layerIds() const {
    const auto layers = d_ptr->engineMap().getStyle().getLayers();
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(layers.size()));
    for (const vlr::style::Layer* layer : layers) {
        ids.append(QString::fromStdString(layer->getID()));
    }
    return ids;
}

void Map::addImage(const QString& id, const QImage& sprite) {
    // A null image has no pixels to convert, so the call does nothing and an image already stored
    // under the id stays.
    if (sprite.isNull()) {
        return;
    }
    d_ptr->engineMap().getStyle().addImage(toStyleImage(id, sprite));
}

void Map::removeImage(const QString& id) {
    d_ptr->engineMap().getStyle().removeImage(id.toStdString());
}

void Map::setFilter(const QString& layerId, const QVariant& filter) {
    vlr::style::Layer* layer = d_ptr->engineMap().getStyle().getLayer(layerId.toStdString());
    if (layer == nullptr) {
        qWarning() << "Layer not found:" << layerId;
        return;
    }
    // A null value or an empty list removes the filter by setting a default one. A value with no
    // list form, such as a number, reads as an empty list and so clears it too, without reaching
    // the converter.
    if (filter.isNull() || filter.toList().isEmpty()) {
        layer->setFilter(vlr::style::Filter());
        return;
    }
    conversion::ConversionError error;
    auto converted = conversion::convert<vlr::style::Filter>(variantValue(filter), error);
    // The layer keeps its previous filter when the new one is not understood.
    if (!converted) {
        qWarning() << "Error parsing filter:" << error.message.c_str();
        return;
    }
    layer->setFilter(*converted);
}

// An unknown layer gives an invalid QVariant and a warning. Otherwise the filter is read back from
// its serialized form, so it need not be spelled exactly as it was given to setFilter().
QVariant Map::getFilter(const QString& layerId) const {
    const vlr::style::Layer* layer = d_ptr->engineMap().getStyle().getLayer(layerId.toStdString());
    if (layer == nullptr) {
        qWarning() << "Layer not found:" << layerId;
        return {};
    }
    return toFilterVariant(layer->getFilter().serialize());
}

// Takes the same path as setPaintProperty(): the layer resolves the property by name alone, and
// nothing here checks which of the two kinds it belongs to.
bool Map::setLayoutProperty(const QString& layerId, const QString& propertyName, const QVariant& value) {
    return setLayerProperty(d_ptr->engineMap(), layerId, propertyName, value);
}

bool Map::setPaintProperty(const QString& layerId, const QString& propertyName, const QVariant& value) {
    return setLayerProperty(d_ptr->engineMap(), layerId, propertyName, value);
}

} // namespace QVellora
