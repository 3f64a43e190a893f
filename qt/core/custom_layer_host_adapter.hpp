#pragma once

#include <QVellora/types.hpp>

#include <vlr/style/layers/custom_layer_host.hpp>

#include <memory>

namespace QVellora {

// The engine's host of a custom layer around the application's: owns it and hands it the
// frame's camera without the projection matrix. Every call comes from the render thread.
class CustomLayerHostAdapter final : public vlr::style::CustomLayerHost {
public:
    explicit CustomLayerHostAdapter(std::unique_ptr<CustomLayerHostInterface> host);
    ~CustomLayerHostAdapter() override;

    void initialize() override;
    void render(const vlr::style::CustomLayerFrameParameters& parameters) override;
    void contextLost() override;
    void deinitialize() override;

private:
    std::unique_ptr<CustomLayerHostInterface> host_;
};

} // namespace QVellora
