#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/types.hpp>

#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace QVellora {

class FilterParameter;
class ImageParameter;
class LayerParameter;
class Map;
class SourceParameter;
class StyleParameter;

// One edit of a map's style, made on one thread and applied on the map's. A change is not
// altered once made and may be applied to any number of maps; applying it to null does nothing.
class VELLORA_CORE_EXPORT StyleChange {
public:
    using List = std::vector<std::unique_ptr<StyleChange>>;

    virtual ~StyleChange() = default;
    virtual void apply(Map* map) = 0;

    // Holders apply only valid changes.
    bool isValid() const { return valid_; }

    // The source and then the layer of a feature, its properties nested in the layer's change.
    static List addFeature(const Feature& feature, const std::vector<FeatureProperty>& properties,
                           const QString& before = QString());
    // The layer goes first: a source that a layer uses is not removed.
    static List removeFeature(const Feature& feature);
    // Empty for a parameter of no known class.
    static List addParameter(const StyleParameter* parameter, const QString& before = QString());
    static List removeParameter(const StyleParameter* parameter);

protected:
    StyleChange() = default;

    bool valid_ = true;
};

// Adds the layer when the map has none of the id, then applies the nested changes either way.
class VELLORA_CORE_EXPORT StyleAddLayer final : public StyleChange {
public:
    StyleAddLayer(const Feature& feature, const std::vector<FeatureProperty>& properties,
                  const QString& before);
    StyleAddLayer(const LayerParameter* parameter, const QString& before);
    void apply(Map* map) override;

private:
    QString id_;
    QVariantMap params_;
    QString before_;
    List nested_;
};

class VELLORA_CORE_EXPORT StyleRemoveLayer final : public StyleChange {
public:
    explicit StyleRemoveLayer(const QString& id);
    explicit StyleRemoveLayer(const Feature& feature);
    explicit StyleRemoveLayer(const LayerParameter* parameter);
    void apply(Map* map) override;

private:
    QString id_;
};

// Applied through Map::updateSource, so that a source of the id already there is updated.
class VELLORA_CORE_EXPORT StyleAddSource final : public StyleChange {
public:
    explicit StyleAddSource(const Feature& feature);
    // Invalid for a type other than vector, raster, raster-dem, geojson and image.
    explicit StyleAddSource(const SourceParameter* parameter);
    void apply(Map* map) override;

private:
    QString id_;
    QVariantMap params_;
};

class VELLORA_CORE_EXPORT StyleRemoveSource final : public StyleChange {
public:
    explicit StyleRemoveSource(const QString& id);
    explicit StyleRemoveSource(const Feature& feature);
    explicit StyleRemoveSource(const SourceParameter* parameter);
    void apply(Map* map) override;

private:
    QString id_;
};

class VELLORA_CORE_EXPORT StyleSetLayoutProperties final : public StyleChange {
public:
    StyleSetLayoutProperties(const QString& layer, const QString& name, const QVariant& value);
    explicit StyleSetLayoutProperties(const LayerParameter* parameter);
    void apply(Map* map) override;

private:
    QString layer_;
    std::vector<FeatureProperty> properties_;
};

class VELLORA_CORE_EXPORT StyleSetPaintProperties final : public StyleChange {
public:
    StyleSetPaintProperties(const QString& layer, const QString& name, const QVariant& value);
    explicit StyleSetPaintProperties(const LayerParameter* parameter);
    void apply(Map* map) override;

private:
    QString layer_;
    std::vector<FeatureProperty> properties_;
};

// An empty expression clears the layer's filter.
class VELLORA_CORE_EXPORT StyleSetFilter final : public StyleChange {
public:
    StyleSetFilter(const QString& layer, const QVariantList& expression);
    explicit StyleSetFilter(const FilterParameter* parameter);
    void apply(Map* map) override;

private:
    QString layer_;
    QVariantList expression_;
};

// A file that cannot be read gives a null image, which the map ignores.
class VELLORA_CORE_EXPORT StyleAddImage final : public StyleChange {
public:
    StyleAddImage(const QString& id, const QString& path);
    StyleAddImage(const QString& id, const QImage& image);
    explicit StyleAddImage(const ImageParameter* parameter);
    void apply(Map* map) override;

private:
    QString id_;
    QImage image_;
};

class VELLORA_CORE_EXPORT StyleRemoveImage final : public StyleChange {
public:
    explicit StyleRemoveImage(const QString& id);
    explicit StyleRemoveImage(const ImageParameter* parameter);
    void apply(Map* map) override;

private:
    QString id_;
};

} // namespace QVellora
