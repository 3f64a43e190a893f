/*
 * Collects feature state changes and removals per source layer and feature, and applies them in
 * one step. Updates and removals only write to two pending maps; coalesceChanges merges both into
 * the current states, empties them and passes the outcome to the tiles. Reads through getState lay
 * the pending values over the current ones, so a caller sees its own update before the next merge.
 * In the removal map an empty inner map means everything below that level, so no entry may be left
 * empty by accident.
 */
#include <vlr/renderer/source_feature_state.hpp>

#include <vlr/renderer/render_tile.hpp>
#include <vlr/tile/tile.hpp>

namespace vlr {

namespace {

// Returns a reference, so the absent case needs a string that outlives the call.
const std::string& layerName(const std::optional<std::string>& sourceLayer) {
    static const std::string unnamed;
    return sourceLayer ? *sourceLayer : unnamed;
}

} // namespace

void SourceFeatureState::updateState(const std::optional<std::string>& sourceLayer,
                                     const std::string& featureID, const FeatureState& newState) {
    // Leaving here keeps an empty update from creating pending entries for the layer and the
    // feature.
    if (newState.empty()) {
        return;
    }
    // Updates merge key by key: {a: 1} followed by {b: 2} leaves both pending, and a repeated key
    // takes the later value.
    auto& pending = stateChanges_[layerName(sourceLayer)][featureID];
    for (const auto& [key, value] : newState) {
        pending[key] = value;
    }
}

void SourceFeatureState::getState(FeatureState& result, const std::optional<std::string>& sourceLayer,
                                  const std::string& featureID) const {
    result.clear();
    const std::string& layer = layerName(sourceLayer);
    if (const auto changes = stateChanges_.find(layer); changes != stateChanges_.end()) {
        if (const auto feature = changes->second.find(featureID); feature != changes->second.end()) {
            result = feature->second;
        }
    }
    if (const auto current = currentStates_.find(layer); current != currentStates_.end()) {
        if (const auto feature = current->second.find(featureID); feature != current->second.end()) {
            for (const auto& [key, value] : feature->second) {
                // emplace never overwrites, so keys already taken from the pending state stay.
                // Pending {a: 2} over current {a: 1, b: 3} gives {a: 2, b: 3}.
                result.emplace(key, value);
            }
        }
    }
}

void SourceFeatureState::removeState(const std::optional<std::string>& sourceLayer,
                                     const std::optional<std::string>& featureID,
                                     const std::optional<std::string>& stateKey) {
    const std::string& layer = layerName(sourceLayer);
    const auto deletedLayer = deletedStates_.find(layer);
    if (deletedLayer != deletedStates_.end() && deletedLayer->second.empty()) {
        // The whole layer is removed already.
        return;
    }
    if (!featureID) {
        // Clearing also drops removals noted for single features, since the empty map now covers
        // them.
        deletedStates_[layer].clear();
        return;
    }
    // This may create an empty layer entry, which by itself would mean the whole layer. Each path
    // from here must therefore leave at least one feature in it.
    auto& deletedFeatures = deletedStates_[layer];
    const auto deletedFeature = deletedFeatures.find(*featureID);
    if (stateKey) {
        // A feature whose whole state goes already loses this key too.
        if (deletedFeature != deletedFeatures.end() && deletedFeature->second.empty()) {
            return;
        }
        // Only the key matters; the null value is a filler that the merge never reads.
        deletedFeatures[*featureID][*stateKey] = Value();
        return;
    }
    // The whole state, including keys that became current before and keys still pending (those are
    // written first and removed after, when the changes are coalesced).
    deletedFeatures[*featureID].clear();
}

void SourceFeatureState::coalesceChanges(const std::vector<RenderTile>& tiles) {
    FeatureStates changes;

    for (const auto& [layer, features] : stateChanges_) {
        auto& layerChanges = changes[layer];
        auto& currentLayer = currentStates_[layer];
        for (const auto& [feature, state] : features) {
            auto& current = currentLayer[feature];
            for (const auto& [key, value] : state) {
                current[key] = value;
            }
            // The tiles get the feature's full merged state, not just the changed keys: current
            // {a: 1} with pending {b: 2} is passed on as {a: 1, b: 2}.
            layerChanges[feature] = current;
        }
    }

    for (const auto& [layer, features] : deletedStates_) {
        LayerFeatureStates layerChanges;
        auto& currentLayer = currentStates_[layer];
        if (features.empty()) {
            // The features stay in the map with an empty state, so that the tiles are handed an
            // explicit empty state for each one.
            for (auto& [feature, state] : currentLayer) {
                state.clear();
                layerChanges[feature] = {};
            }
        } else {
            for (const auto& [feature, keys] : features) {
                auto& current = currentLayer[feature];
                if (keys.empty()) {
                    current.clear();
                } else {
                    for (const auto& entry : keys) {
                        current.erase(entry.first);
                    }
                }
                layerChanges[feature] = current;
            }
        }
        changes[layer] = std::move(layerChanges);
    }

    stateChanges_.clear();
    deletedStates_.clear();

    for (const auto& [layer, features] : currentStates_) {
        if (!changes.contains(layer)) {
            changes.emplace(layer, features);
        }
    }

    // Merged layers are never erased from the current states, so this exit is taken only until the
    // first change or removal; after that each call reaches the tiles.
    if (changes.empty()) {
        return;
    }
    for (const auto& renderTile : tiles) {
        renderTile.tile.setFeatureState(changes);
    }
}

} // namespace vlr
