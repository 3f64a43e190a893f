#pragma once

#include <vlr/tile/feature_state.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vlr {

class RenderTile;

// The feature states of one tiled render source. Changes and removals wait as pending until the
// source prepares its next frame; then they become current and every tile receives them.
// Render thread; owned by the render source.
class SourceFeatureState {
public:
    // An absent source layer is the layer named "".
    void updateState(const std::optional<std::string>& sourceLayer, const std::string& featureID,
                     const FeatureState& newState);
    // Pending values win over current ones; pending removals are not applied.
    void getState(FeatureState& result, const std::optional<std::string>& sourceLayer,
                  const std::string& featureID) const;
    // Without a feature the whole layer goes; with a feature and no key, the feature's whole state.
    void removeState(const std::optional<std::string>& sourceLayer,
                     const std::optional<std::string>& featureID, const std::optional<std::string>& stateKey);

    // Makes the pending changes current and hands every tile the changed features of the changed
    // layers and the whole state of the others, so tiles loaded since still get every state.
    void coalesceChanges(const std::vector<RenderTile>& tiles);

    const FeatureStates& currentStates() const { return currentStates_; }

private:
    FeatureStates currentStates_;
    FeatureStates stateChanges_;
    // An empty feature map removes the whole layer; an empty key map the whole feature.
    FeatureStates deletedStates_;
};

} // namespace vlr
