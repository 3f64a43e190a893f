/*
 * Turns map features and style parameters into change objects that edit a Map later. The factories
 * choose the change classes and return them in the order they have to be applied. Constructors
 * copy ids and values out of the feature or parameter and keep no pointer to it, so a change can
 * outlive its origin. Applying to a null map does nothing. A source of unknown type clears valid_,
 * so whoever applies a change checks isValid first, as StyleAddLayer does for the changes nested
 * in it.
 */
#include <QVellora/style_change.hpp>

#include <QVellora/filter_parameter.hpp>
#include <QVellora/image_parameter.hpp>
#include <QVellora/layer_parameter.hpp>
#include <QVellora/map.hpp>
#include <QVellora/source_parameter.hpp>
#include <QVellora/style_parameter.hpp>

#include "style_property_name.hpp"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaProperty>
#include <QStringList>

namespace QVellora {

namespace {

// The dynamic properties, then those the object's own class declares; for a parameter of a QML
// document these are the document's own.
QList<QByteArray> propertyNames(const QObject* object) {
    QList<QByteArray> names = object->dynamicPropertyNames();
    const QMetaObject* meta = object->metaObject();
    // propertyOffset is the index of the first property declared by the most derived class, so
    // inherited ones such as objectName are left out.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        names.append(QByteArray(meta->property(i).name()));
    }
    return names;
}

std::vector<FeatureProperty> propertiesOf(const QJsonObject& object, FeatureProperty::Kind kind) {
    std::vector<FeatureProperty> properties;
    // Keys are put into style form here, so the setters built from a parameter can pass the names
    // straight to the map. If two keys end up with the same name, both entries stay and the later
    // one is applied last.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        properties.emplace_back(kind, formatPropertyName(it.key()), it.value().toVariant());
    }
    return properties;
}

// Only what the application names: a file path or a ":" resource, never a URL.
QImage readImage(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "Failed to read image file:" << path << reader.errorString();
    }
    return image;
}

// The order matters: the StyleAddSource constructor switches on the index in this list. 0 to 2 are
// the tiled sources, 3 is geojson and 4 is image; a type that is not listed gives -1 and lands in
// the default case.
const QStringList& sourceTypes() {
    static const QStringList types{QStringLiteral("vector"), QStringLiteral("raster"),
                                   QStringLiteral("raster-dem"), QStringLiteral("geojson"),
                                   QStringLiteral("image")};
    return types;
}

} // namespace

// Factories.

StyleChange::List StyleChange::addFeature(const Feature& feature,
                                          const std::vector<FeatureProperty>& properties,
                                          const QString& before) {
    List changes;
    // Source and layer share the feature's id. The source goes first because the layer's "source"
    // member refers to it.
    changes.push_back(std::make_unique<StyleAddSource>(feature));
    changes.push_back(std::make_unique<StyleAddLayer>(feature, properties, before));
    return changes;
}

StyleChange::List StyleChange::removeFeature(const Feature& feature) {
    List changes;
    // The reverse of addFeature: the layer goes first, while the source it refers to still exists.
    changes.push_back(std::make_unique<StyleRemoveLayer>(feature));
    changes.push_back(std::make_unique<StyleRemoveSource>(feature));
    return changes;
}

StyleChange::List StyleChange::addParameter(const StyleParameter* parameter, const QString& before) {
    List changes;
    // The first class that matches decides which change is made. A null parameter, or one of
    // another class, fails all four casts and yields an empty list, which is harmless to queue.
    if (const auto* source = qobject_cast<const SourceParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleAddSource>(source));
    } else if (const auto* layer = qobject_cast<const LayerParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleAddLayer>(layer, before));
    } else if (const auto* image = qobject_cast<const ImageParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleAddImage>(image));
    } else if (const auto* filter = qobject_cast<const FilterParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleSetFilter>(filter));
    }
    return changes;
}

StyleChange::List StyleChange::removeParameter(const StyleParameter* parameter) {
    List changes;
    if (const auto* source = qobject_cast<const SourceParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleRemoveSource>(source));
    } else if (const auto* layer = qobject_cast<const LayerParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleRemoveLayer>(layer));
    } else if (const auto* image = qobject_cast<const ImageParameter*>(parameter)) {
        changes.push_back(std::make_unique<StyleRemoveImage>(image));
    } else if (const auto* filter = qobject_cast<const FilterParameter*>(parameter)) {
        // A filter is not an object of its own in the style: its styleId names the layer it
        // belongs to. Taking it away therefore means setting an empty expression on that layer.
        changes.push_back(std::make_unique<StyleSetFilter>(filter->styleId(), QVariantList()));
    }
    return changes;
}

// Layers.

StyleAddLayer::StyleAddLayer(const Feature& feature, const std::vector<FeatureProperty>& properties,
                             const QString& before)
    : id_(feature.id.toString())
    , before_(before) {
    // The layer draws from the source of the same id, the one addFeature puts before it.
    params_.insert(QStringLiteral("source"), id_);
    // The geometry decides the layer type, so the paint and layout properties have to suit it: a
    // line string, for example, becomes a "line" layer.
    switch (feature.type) {
    case Feature::PointType:
        params_.insert(QStringLiteral("type"), QStringLiteral("circle"));
        break;
    case Feature::LineStringType:
        params_.insert(QStringLiteral("type"), QStringLiteral("line"));
        break;
    case Feature::PolygonType:
        params_.insert(QStringLiteral("type"), QStringLiteral("fill"));
        break;
    }
    // Properties become separate nested changes because apply sets them after the layer exists.
    // Those that are neither paint nor layout are dropped, and names are used as given, without
    // formatPropertyName.
    for (const FeatureProperty& property : properties) {
        if (property.kind == FeatureProperty::PaintProperty) {
            nested_.push_back(std::make_unique<StyleSetPaintProperties>(id_, property.name, property.value));
        } else if (property.kind == FeatureProperty::LayoutProperty) {
            nested_.push_back(std::make_unique<StyleSetLayoutProperties>(id_, property.name, property.value));
        }
    }
}

StyleAddLayer::StyleAddLayer(const LayerParameter* parameter, const QString& before)
    : id_(parameter->styleId())
    , before_(before) {
    params_.insert(QStringLiteral("type"), parameter->type());
    // A QML element that declares no properties of its own shows its class's, the parameter's
    // own members, which are no layer members.
    static const QList<QByteArray> members{"styleId", "type", "layout", "paint"};
    // What remains becomes top-level layer members under their style names: a property sourceLayer
    // is inserted as source-layer.
    for (const QByteArray& name : propertyNames(parameter)) {
        if (!members.contains(name)) {
            params_.insert(formatPropertyName(QString::fromLatin1(name)),
                           parameter->property(name.constData()));
        }
    }
    // Layout and paint are JSON objects on the parameter; each is unpacked into one nested change
    // that sets its entries one by one.
    nested_.push_back(std::make_unique<StyleSetLayoutProperties>(parameter));
    nested_.push_back(std::make_unique<StyleSetPaintProperties>(parameter));
}

void StyleAddLayer::apply(Map* map) {
    if (map == nullptr) {
        return;
    }
    // Applying this to a layer that already exists skips addLayer, so params_ and before_ have no
    // effect then, but the nested layout and paint values are still set. That is how queueing an
    // updated LayerParameter again refreshes its look without a second layer.
    if (!map->layerExists(id_)) {
        map->addLayer(id_, params_, before_);
    }
    for (const auto& change : nested_) {
        if (change->isValid()) {
            change->apply(map);
        }
    }
}

StyleRemoveLayer::StyleRemoveLayer(const QString& id)
    : id_(id) {}

StyleRemoveLayer::StyleRemoveLayer(const Feature& feature)
    : id_(feature.id.toString()) {}

StyleRemoveLayer::StyleRemoveLayer(const LayerParameter* parameter)
    : id_(parameter->styleId()) {}

void StyleRemoveLayer::apply(Map* map) {
    if (map != nullptr) {
        map->removeLayer(id_);
    }
}

// Sources.

StyleAddSource::StyleAddSource(const Feature& feature)
    : id_(feature.id.toString()) {
    params_.insert(QStringLiteral("type"), QStringLiteral("geojson"));
    // The Feature itself travels inside the variant; toGeoJSON in variant_value.cpp recognises it
    // by its meta-type, so no JSON text is needed.
    params_.insert(QStringLiteral("data"), QVariant::fromValue(feature));
}

StyleAddSource::StyleAddSource(const SourceParameter* parameter)
    : id_(parameter->styleId()) {
    const QString type = parameter->type();
    params_.insert(QStringLiteral("type"), type);
    // The case numbers are positions in sourceTypes(), so the two have to be changed together.
    switch (sourceTypes().indexOf(type)) {
    case 0:
    case 1:
    case 2:
        // Only properties the parameter really has are copied; an absent one leaves no key behind
        // instead of an invalid value.
        for (const char* name : {"url", "tiles", "tileSize"}) {
            if (parameter->hasProperty(name)) {
                params_.insert(QString::fromLatin1(name), parameter->property(name));
            }
        }
        break;
    case 3: {
        // Inline text or a resource of the application's; a file or a URL is never read.
        const QString data = parameter->parsedProperty("data").toString();
        // A leading colon marks a resource, as in ":/data.json"; other text is taken as the
        // GeoJSON itself. Both branches store a QByteArray, since toGeoJSON parses that type and
        // rejects a QString. When the resource cannot be opened, the change stays valid but has no
        // "data" member.
        if (data.startsWith(QLatin1Char(':'))) {
            QFile file(data);
            if (file.open(QIODevice::ReadOnly)) {
                params_.insert(QStringLiteral("data"), file.readAll());
            } else {
                qWarning() << "Failed to open GeoJSON file:" << data;
            }
        } else {
            params_.insert(QStringLiteral("data"), data.toUtf8());
        }
        break;
    }
    case 4:
        params_.insert(QStringLiteral("url"), parameter->property("url"));
        params_.insert(QStringLiteral("coordinates"), parameter->property("coordinates"));
        break;
    default:
        qWarning() << QStringLiteral("Invalid value for property 'type': ") + type;
        // The constructor cannot refuse, so the flag tells the applying code to skip this change.
        valid_ = false;
        break;
    }
}

void StyleAddSource::apply(Map* map) {
    if (map != nullptr) {
        // Goes through updateSource for new and known ids alike, which lets GeoMapState queue the
        // same kind of change when an item's geometry moves.
        map->updateSource(id_, params_);
    }
}

StyleRemoveSource::StyleRemoveSource(const QString& id)
    : id_(id) {}

StyleRemoveSource::StyleRemoveSource(const Feature& feature)
    : id_(feature.id.toString()) {}

StyleRemoveSource::StyleRemoveSource(const SourceParameter* parameter)
    : id_(parameter->styleId()) {}

void StyleRemoveSource::apply(Map* map) {
    if (map != nullptr) {
        map->removeSource(id_);
    }
}

// Properties and filters.

StyleSetLayoutProperties::StyleSetLayoutProperties(const QString& layer, const QString& name,
                                                   const QVariant& value)
    : layer_(layer) {
    // One name and value, with the name already in style form; the constructor taking a parameter
    // converts its JSON keys instead.
    properties_.emplace_back(FeatureProperty::LayoutProperty, name, value);
}

StyleSetLayoutProperties::StyleSetLayoutProperties(const LayerParameter* parameter)
    : layer_(parameter->styleId())
    , properties_(propertiesOf(parameter->layout(), FeatureProperty::LayoutProperty)) {}

void StyleSetLayoutProperties::apply(Map* map) {
    if (map == nullptr) {
        return;
    }
    // The values are set in list order on layer_, which StyleAddLayer has added by the time it
    // applies this as a nested change.
    for (const FeatureProperty& property : properties_) {
        map->setLayoutProperty(layer_, property.name, property.value);
    }
}

StyleSetPaintProperties::StyleSetPaintProperties(const QString& layer, const QString& name,
                                                 const QVariant& value)
    : layer_(layer) {
    // The paint counterpart of the layout constructor: the name is expected in style form here
    // too.
    properties_.emplace_back(FeatureProperty::PaintProperty, name, value);
}

StyleSetPaintProperties::StyleSetPaintProperties(const LayerParameter* parameter)
    : layer_(parameter->styleId())
    , properties_(propertiesOf(parameter->paint(), FeatureProperty::PaintProperty)) {}

void StyleSetPaintProperties::apply(Map* map) {
    if (map == nullptr) {
        return;
    }
    for (const FeatureProperty& property : properties_) {
        map->setPaintProperty(layer_, property.name, property.value);
    }
}

StyleSetFilter::StyleSetFilter(const QString& layer, const QVariantList& expression)
    : layer_(layer)
    , expression_(expression) {}

// The parameter's styleId is the id of the layer to filter, not an id of the filter.
StyleSetFilter::StyleSetFilter(const FilterParameter* parameter)
    : layer_(parameter->styleId())
    , expression_(parameter->expression()) {}

void StyleSetFilter::apply(Map* map) {
    if (map != nullptr) {
        // The list is wrapped whole in one variant. An empty list is passed on as well, because
        // that is what removeParameter uses to take a filter away.
        map->setFilter(layer_, QVariant(expression_));
    }
}

// Images.

StyleAddImage::StyleAddImage(const QString& id, const QString& path)
    : id_(id)
    , image_(readImage(path)) {}

// Takes an image already in memory, so no file is read and no warning can arise.
StyleAddImage::StyleAddImage(const QString& id, const QImage& image)
    : id_(id)
    , image_(image) {}

// The file is read while the change is being built, not when it is applied. It has to be readable
// at that moment, and the reading happens on the thread that queues the change.
StyleAddImage::StyleAddImage(const ImageParameter* parameter)
    : id_(parameter->styleId())
    , image_(readImage(parameter->source())) {}

void StyleAddImage::apply(Map* map) {
    if (map != nullptr) {
        map->addImage(id_, image_);
    }
}

StyleRemoveImage::StyleRemoveImage(const QString& id)
    : id_(id) {}

StyleRemoveImage::StyleRemoveImage(const ImageParameter* parameter)
    : id_(parameter->styleId()) {}

void StyleRemoveImage::apply(Map* map) {
    if (map != nullptr) {
        map->removeImage(id_);
    }
}

} // namespace QVellora
