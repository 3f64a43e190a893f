#pragma once

#include <vlr/style/source.hpp>
#include <vlr/style/sources/geojson_data.hpp>
#include <vlr/style/sources/geojson_options.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vlr {
class AsyncRequest;
class Response;
class Scheduler;
} // namespace vlr

namespace vlr::style {

// Features given inline or fetched from a URL, tiled or clustered by a data object that the
// render side asks for tiles. Text from a URL is parsed on the background pool. Map thread.
class GeoJSONSource final : public Source {
public:
    class Impl;

    explicit GeoJSONSource(std::string id,
                           std::shared_ptr<const GeoJSONOptions> options = GeoJSONOptions::defaultOptions());
    ~GeoJSONSource() override;

    // Loaded by the next startLoading; a source that is loaded or loading starts again.
    void setURL(const std::string& url);
    const std::optional<std::string>& getURL() const { return url_; }

    // Builds the data object on the calling thread.
    void setGeoJSON(const GeoJSON& geojson);
    // Cancels a pending request, and a parse still under way is not installed. Leaves the
    // source loaded.
    void setGeoJSONData(std::shared_ptr<GeoJSONData> data);

    const Impl& impl() const;
    std::shared_ptr<const GeoJSONOptions> getOptions() const;

    void startLoading(FileSource& fileSource) override;
    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }

private:
    void onResponse(const Response& response);
    void onParsed(std::uint64_t answer, Immutable<Impl> parsed);

    std::optional<std::string> url_;
    std::unique_ptr<AsyncRequest> request_;
    // Counts the data answers, inline values and new URLs; a parse result is installed only
    // while its answer is still the latest.
    std::atomic<std::uint64_t> loadCounter_{0};
    std::shared_ptr<Scheduler> sequencedScheduler_;
    // Held from the first parse on, so that the pool outlives the parses it runs even when nothing
    // else holds it; released on this thread, never on one of its workers.
    std::shared_ptr<Scheduler> background_;
    util::WeakPtrFactory<GeoJSONSource> weakFactory_{this};
};

class GeoJSONSource::Impl final : public Source::Impl {
public:
    Impl(std::string id, std::shared_ptr<const GeoJSONOptions> options_);
    Impl(const Impl& other, std::shared_ptr<GeoJSONData> data_);

    std::optional<std::string> attribution() const override { return std::nullopt; }

    // Never null.
    const std::shared_ptr<const GeoJSONOptions> options;
    // Null until GeoJSON is set or loaded, and after text that did not parse.
    const std::shared_ptr<GeoJSONData> data;
};

} // namespace vlr::style
