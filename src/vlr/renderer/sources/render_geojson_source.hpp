#pragma once

#include <vlr/renderer/sources/render_tile_source.hpp>

#include <memory>

namespace vlr {

namespace style {
class GeoJSONData;
} // namespace style

// The render source of a GeoJSON source: its tiles ask the source's data for their features,
// and are told when the data changes. Answers the cluster queries of clustered data. Render
// thread.
class RenderGeoJSONSource final : public RenderTileSource {
public:
    RenderGeoJSONSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool);

    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>& layers,
                bool needsRendering, bool needsRelayout, const SourceUpdateParameters& parameters) override;
    // "supercluster" with "children", "leaves" or "expansion-zoom" for a feature holding an
    // unsigned "cluster_id"; the null value for anything else.
    FeatureExtensionValue
    queryFeatureExtensions(const Feature& feature, const std::string& extension, const std::string& field,
                           const std::optional<std::map<std::string, Value>>& args) const override;

private:
    std::weak_ptr<style::GeoJSONData> data_;
};

} // namespace vlr
