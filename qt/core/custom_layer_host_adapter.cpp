/*
 * Passes the engine's calls for a custom layer on to the application's host, except contextLost(),
 * which does nothing. render() copies the frame's size and camera field by field into the
 * application's struct, so that a host need not know the engine's type.
 */
#include "custom_layer_host_adapter.hpp"

namespace QVellora {

// Takes ownership. The host must not be null, since the forwarding calls dereference it.
CustomLayerHostAdapter::CustomLayerHostAdapter(std::unique_ptr<CustomLayerHostInterface> host)
    : host_(std::move(host)) {}

CustomLayerHostAdapter::~CustomLayerHostAdapter() = default;

void CustomLayerHostAdapter::initialize() {
    host_->initialize();
}

void CustomLayerHostAdapter::render(const vlr::style::CustomLayerFrameParameters& parameters) {
    CustomLayerRenderParameters camera;
    camera.width = parameters.width;
    camera.height = parameters.height;
    camera.latitude = parameters.latitude;
    camera.longitude = parameters.longitude;
    camera.zoom = parameters.zoom;
    camera.bearing = parameters.bearing;
    camera.pitch = parameters.pitch;
    camera.fieldOfView = parameters.fieldOfView;
    host_->render(camera);
}

// The application's interface has no such call: its GL objects went with the context.
void CustomLayerHostAdapter::contextLost() {}

void CustomLayerHostAdapter::deinitialize() {
    host_->deinitialize();
}

} // namespace QVellora
