#pragma once

#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layers/custom_layer_host.hpp>
#include <vlr/style/layers/layer_type_infos.hpp>

#include <memory>
#include <string>

namespace vlr::style {

// Copies share the host; it is destroyed with the last implementation or render layer holding it.
class CustomLayerImpl final : public Layer::Impl {
public:
    CustomLayerImpl(const std::string& id, std::unique_ptr<CustomLayerHost> host_);

    bool hasLayoutDifference(const Layer::Impl&) const override { return false; }
    void stringifyLayout(expression::JSONWriter&) const override {}
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &customLayerTypeInfo; }

    std::shared_ptr<CustomLayerHost> host;
};

// A layer of type "custom", drawn by the application's host; it has no properties of its own and
// comes only from the programming interface, never from a style document. Map thread only.
class CustomLayer final : public Layer {
public:
    using Impl = CustomLayerImpl;

    CustomLayer(const std::string& id, std::unique_ptr<CustomLayerHost> host);
    ~CustomLayer() override;

    StyleProperty getProperty(const std::string& name) const override;
    // Custom layers are not cloned: always null.
    std::unique_ptr<Layer> cloneWithId(const std::string& id) const override;

protected:
    std::shared_ptr<Layer::Impl> copyBaseImpl() const override;
    std::optional<conversion::ConversionError>
    setPropertyInternal(const std::string& name, const conversion::GenericValue& value) override;
};

} // namespace vlr::style

namespace vlr {

// The render side's record of a custom layer: nothing is evaluated.
class EvaluatedCustomLayer final : public EvaluatedLayer {
public:
    using EvaluatedLayer::EvaluatedLayer;
};

} // namespace vlr
