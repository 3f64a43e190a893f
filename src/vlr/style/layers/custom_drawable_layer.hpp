#pragma once

#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layers/layer_type_infos.hpp>

#include <memory>
#include <string>

namespace vlr::style {

// A host that describes what to draw through the interface its render layer hands it each frame.
// Every call comes from the render thread.
class CustomDrawableLayerHost {
public:
    // The frame's drawing interface, built by the render layer.
    class Interface;

    virtual ~CustomDrawableLayerHost() = default;
    virtual void initialize() = 0;
    virtual void update(Interface& interface) = 0;
    virtual void deinitialize() = 0;
};

// What the custom-drawable render layer reads: the shared host. No style document or map API
// call creates one; engine code that adds such a layer builds it.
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

} // namespace vlr::style

namespace vlr {

class EvaluatedCustomDrawableLayer final : public EvaluatedLayer {
public:
    using EvaluatedLayer::EvaluatedLayer;
};

} // namespace vlr
