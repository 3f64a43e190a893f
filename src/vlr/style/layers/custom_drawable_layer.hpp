#pragma once

#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layers/layer_type_infos.hpp>

#include <memory>
#include <string>

namespace vlr {
// The frame's drawing interface, built by the render layer.
class CustomDrawableLayerInterface;
} // namespace vlr

namespace vlr::style {

// A host that describes what to draw through the interface its render layer hands it each frame.
// Every call comes from the render thread.
class CustomDrawableLayerHost {
public:
    using Interface = CustomDrawableLayerInterface;

    virtual ~CustomDrawableLayerHost() = default;
    virtual void initialize() = 0;
    virtual void update(Interface& interface) = 0;
    virtual void deinitialize() = 0;
};

// What the custom-drawable render layer reads: the shared host. Copies share it.
class CustomDrawableLayerImpl final : public Layer::Impl {
public:
    CustomDrawableLayerImpl(const std::string& id_, std::shared_ptr<CustomDrawableLayerHost> host_)
        : Layer::Impl(id_, std::string())
        , host(std::move(host_)) {}

    bool hasLayoutDifference(const Layer::Impl&) const override { return false; }
    void stringifyLayout(expression::JSONWriter&) const override {}
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &customDrawableLayerTypeInfo; }

    std::shared_ptr<CustomDrawableLayerHost> host;
};

// A layer of type "custom-drawable"; it has no properties of its own and comes only from engine
// code, never from a style document or the map API. Map thread only.
class CustomDrawableLayer final : public Layer {
public:
    using Impl = CustomDrawableLayerImpl;

    CustomDrawableLayer(const std::string& id, std::shared_ptr<CustomDrawableLayerHost> host);
    ~CustomDrawableLayer() override;

    StyleProperty getProperty(const std::string& name) const override;
    // Not cloned: always null.
    std::unique_ptr<Layer> cloneWithId(const std::string& id) const override;

protected:
    std::shared_ptr<Layer::Impl> copyBaseImpl() const override;
    std::optional<conversion::ConversionError>
    setPropertyInternal(const std::string& name, const conversion::GenericValue& value) override;
};

} // namespace vlr::style

namespace vlr {

class EvaluatedCustomDrawableLayer final : public EvaluatedLayer {
public:
    using EvaluatedLayer::EvaluatedLayer;
};

} // namespace vlr
