#pragma once

#include <vlr/tile/feature_state.hpp>

#include <string>

namespace vlr {

// The feature states a render source keeps for its features.
class SourceFeatureState {
public:
    // Merges the keys of state into what the feature holds.
    void updateState(const std::string& sourceLayer, const std::string& featureID,
                     const FeatureState& state) {
        auto& stored = states_[sourceLayer][featureID];
        for (const auto& [key, value] : state) {
            stored[key] = value;
        }
    }

    // Fills result with the feature's state; empty when none is stored.
    void getState(FeatureState& result, const std::string& sourceLayer, const std::string& featureID) const {
        result.clear();
        const auto layer = states_.find(sourceLayer);
        if (layer == states_.end()) {
            return;
        }
        const auto feature = layer->second.find(featureID);
        if (feature != layer->second.end()) {
            result = feature->second;
        }
    }

private:
    FeatureStates states_;
};

} // namespace vlr
