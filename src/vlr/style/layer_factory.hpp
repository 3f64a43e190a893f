#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/util/immutable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class Bucket;
struct BucketParameters;
class EvaluatedLayer;
class GeometryTileLayer;
class Layout;
struct LayoutParameters;
class RenderLayer;

// Makes the objects of one layer type: style layers from JSON, their render layers, and the
// buckets or layouts of their tiles. The registry holds one per type.
class LayerFactory {
public:
    using LayerGroup = std::vector<Immutable<EvaluatedLayer>>;

    LayerFactory() = default;
    LayerFactory(const LayerFactory&) = delete;
    LayerFactory& operator=(const LayerFactory&) = delete;
    virtual ~LayerFactory() = default;

    virtual const LayerTypeInfo* getTypeInfo() const noexcept = 0;
    virtual std::unique_ptr<style::Layer>
    createLayer(const std::string& id, const style::conversion::GenericValue& value) noexcept = 0;
    virtual std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept = 0;
    virtual std::unique_ptr<Bucket> createBucket(const BucketParameters&, const LayerGroup&) noexcept;
    // Lets through what reading the tile's features throws, so that the tile reports it; only a
    // failed allocation answers null.
    virtual std::unique_ptr<Layout> createLayout(const LayoutParameters&, std::unique_ptr<GeometryTileLayer>,
                                                 const LayerGroup&);

    // The layer's "source" when it is a string.
    static std::optional<std::string> getSource(const style::conversion::GenericValue& value) noexcept;
};

} // namespace vlr
