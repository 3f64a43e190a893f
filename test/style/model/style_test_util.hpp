#pragma once

#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/observer.hpp>
#include <vlr/style/parser.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/source_observer.hpp>
#include <vlr/util/exception.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vlr::test {

// A file source whose requests wait until the test answers them, on the test's thread.
class StubFileSource final : public FileSource {
public:
    // State shared by the requests list and the handle given to the caller. Whichever lives longer
    // keeps it valid, so a handle may be destroyed after the file source itself.
    struct Pending {
        Resource resource;
        Callback callback;
        bool cancelled = false;
    };

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override {
        auto pending = std::make_shared<Pending>(Pending{resource, std::move(callback)});
        requests.push_back(pending);
        return std::make_unique<Handle>(pending);
    }
    bool canRequest(const Resource&) const override { return true; }
    void setResourceOptions(ResourceOptions options) override { resourceOptions = std::move(options); }
    ResourceOptions getResourceOptions() override { return resourceOptions; }
    void setClientOptions(ClientOptions options) override { clientOptions = std::move(options); }
    ClientOptions getClientOptions() override { return clientOptions; }

    // Answers every live request for the URL; false when there is none.
    bool respond(const std::string& url, const Response& response) {
        bool answered = false;
        // A callback may make new requests and so reallocate the vector. An index with a fresh
        // size check stays valid where an iterator would not, and it also reaches the requests
        // added meanwhile.
        for (std::size_t i = 0; i < requests.size(); ++i) {
            auto pending = requests[i];
            // An answered entry stays live until its handle goes, so a second respond for the same
            // URL runs the same callback again. Tests use this to give one request a series of
            // answers.
            if (pending->resource.url == url && !pending->cancelled) {
                pending->callback(response);
                answered = true;
            }
        }
        return answered;
    }

    static Response data(std::string body) {
        Response response;
        response.data = std::make_shared<const std::string>(std::move(body));
        return response;
    }
    static Response error(std::string message) {
        Response response;
        response.error =
            std::make_unique<const Response::Error>(Response::Error::Reason::Other, std::move(message));
        return response;
    }

    // Kept in order of arrival and not removed when answered or cancelled, so the size counts the
    // requests made so far.
    std::vector<std::shared_ptr<Pending>> requests;
    ResourceOptions resourceOptions;
    ClientOptions clientOptions;

private:
    class Handle final : public AsyncRequest {
    public:
        explicit Handle(std::shared_ptr<Pending> pending_)
            : pending(std::move(pending_)) {}
        // Destruction is the cancel signal: respond skips the entry from then on, though it stays
        // in the list.
        ~Handle() override { pending->cancelled = true; }
        std::shared_ptr<Pending> pending;
    };
};

// Writes every observer call as one line.
class RecordingObserver final : public style::Observer {
public:
    void onSourceLoaded(style::Source& source) override { calls.push_back("sourceLoaded " + source.getID()); }
    void onSourceChanged(style::Source& source) override {
        calls.push_back("sourceChanged " + source.getID());
    }
    void onSourceError(style::Source& source, std::exception_ptr error) override {
        calls.push_back("sourceError " + source.getID() + ": " + util::toString(error));
    }
    void onSourceDescriptionChanged(style::Source& source) override {
        calls.push_back("sourceDescriptionChanged " + source.getID());
    }
    void onStyleLoading() override { calls.push_back("styleLoading"); }
    void onStyleLoaded() override { calls.push_back("styleLoaded"); }
    void onUpdate() override { calls.push_back("update"); }
    // The exception is kept beside its text so that a test can rethrow it and check its type. take
    // does not clear styleErrors.
    void onStyleError(std::exception_ptr error) override {
        calls.push_back("styleError " + util::toString(error));
        styleErrors.push_back(error);
    }
    void onResourceError(std::exception_ptr error) override {
        calls.push_back("resourceError " + util::toString(error));
    }
    void onSpriteLoaded(const std::optional<style::Sprite>& sprite) override {
        calls.push_back("spriteLoaded " + (sprite ? sprite->id : std::string("(none)")));
    }
    void onSpriteError(const std::optional<style::Sprite>& sprite, std::exception_ptr error) override {
        calls.push_back("spriteError " + (sprite ? sprite->id : std::string("(none)")) + ": " +
                        util::toString(error));
    }
    void onSpriteRequested(const std::optional<style::Sprite>& sprite) override {
        calls.push_back("spriteRequested " + (sprite ? sprite->id : std::string("(none)")));
    }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    std::vector<std::exception_ptr> styleErrors;
};

inline const LayerTypeInfo geometryLayerInfo{"test-fill",
                                             LayerTypeInfo::Source::Required,
                                             LayerTypeInfo::Pass3D::NotRequired,
                                             LayerTypeInfo::Layout::Required,
                                             LayerTypeInfo::FadingTiles::NotRequired,
                                             LayerTypeInfo::CrossTileIndex::NotRequired,
                                             LayerTypeInfo::TileKind::Geometry};
inline const LayerTypeInfo rasterLayerInfo{"test-raster",
                                           LayerTypeInfo::Source::Required,
                                           LayerTypeInfo::Pass3D::NotRequired,
                                           LayerTypeInfo::Layout::NotRequired,
                                           LayerTypeInfo::FadingTiles::NotRequired,
                                           LayerTypeInfo::CrossTileIndex::NotRequired,
                                           LayerTypeInfo::TileKind::Raster};

// A layer with the base fields only; its type names no properties.
class PlainLayer final : public style::Layer {
public:
    class Impl final : public style::Layer::Impl {
    public:
        // Stores the address of info_, so the LayerTypeInfo must outlive this Impl and its copies.
        // The two infos above qualify because they have static lifetime.
        Impl(std::string id_, std::string source_, const LayerTypeInfo& info_)
            : style::Layer::Impl(std::move(id_), std::move(source_))
            , info(&info_) {}
        bool hasLayoutDifference(const style::Layer::Impl&) const override { return false; }
        void stringifyLayout(style::expression::JSONWriter&) const override {}
        const LayerTypeInfo* getTypeInfo() const noexcept override { return info; }
        const LayerTypeInfo* info;
    };

    PlainLayer(std::string id, std::string source, const LayerTypeInfo& info = geometryLayerInfo)
        : Layer(std::make_shared<const Impl>(std::move(id), std::move(source), info)) {}
    explicit PlainLayer(Immutable<Impl> impl)
        : Layer(std::move(impl)) {}

    style::StyleProperty getProperty(const std::string&) const override { return {}; }
    // The id is set while the copy is still mutable and unshared; once wrapped as Immutable it is
    // read-only. The original layer keeps its own Impl and id.
    std::unique_ptr<Layer> cloneWithId(const std::string& id) const override {
        auto copy = std::make_shared<Impl>(static_cast<const Impl&>(*baseImpl));
        copy->id = id;
        return std::make_unique<PlainLayer>(Immutable<Impl>(std::move(copy)));
    }

protected:
    // Hands out a mutable copy of the derived Impl, so that info is carried along with the base
    // fields.
    std::shared_ptr<style::Layer::Impl> copyBaseImpl() const override {
        return std::make_shared<Impl>(static_cast<const Impl&>(*baseImpl));
    }
    std::optional<style::conversion::ConversionError>
    setPropertyInternal(const std::string&, const style::conversion::GenericValue&) override {
        return style::conversion::ConversionError{"layer doesn't support this property"};
    }
};

// A source that accepts the geometry layer type and loads when the test says so.
class ManualSource final : public style::Source {
public:
    class Impl final : public style::Source::Impl {
    public:
        explicit Impl(std::string id_)
            : style::Source::Impl(style::SourceType::Vector, std::move(id_)) {}
        Impl(const Impl&) = default;
        std::optional<std::string> attribution() const override { return std::nullopt; }
        // Goes up with each finishLoading but not with changeDescription, so it tells a completed
        // load from a mere replacement of the Impl.
        int generation = 0;
    };

    explicit ManualSource(std::string id, bool loadsAtOnce = false)
        : Source(std::make_shared<const Impl>(std::move(id)))
        , loadsAtOnce_(loadsAtOnce) {}
    // Weak pointers are cut at the start of destruction, so none can lead to a partly destroyed
    // source.
    ~ManualSource() override { weakFactory_.invalidateWeakPtrs(); }

    // With loadsAtOnce_ the whole load happens inside this call, so the observer runs before it
    // returns. The count goes up first and already includes this call when the observer looks at
    // it.
    void startLoading(FileSource&) override {
        ++startCount;
        if (loadsAtOnce_) {
            finishLoading();
        }
    }
    bool acceptsLayerType(const LayerTypeInfo& info) const override {
        return info.tileKind == LayerTypeInfo::TileKind::Geometry;
    }
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }

    // The new Impl and the loaded flag are in place before the observer is told, so it reads the
    // finished state. Copying leaves the old Impl unchanged for those who still hold it.
    void finishLoading() {
        auto copy = std::make_shared<Impl>(static_cast<const Impl&>(*baseImpl));
        ++copy->generation;
        baseImpl = std::move(copy);
        loaded = true;
        observer->onSourceLoaded(*this);
    }
    // Swaps in an equal copy, so the Impl's address changes while its content does not, and marks
    // the source unloaded until finishLoading runs again.
    void changeDescription() {
        baseImpl = std::make_shared<const Impl>(static_cast<const Impl&>(*baseImpl));
        loaded = false;
        observer->onSourceDescriptionChanged(*this);
    }
    // Only reports: loaded and the Impl stay as they were, so a source that had loaded still
    // counts as loaded.
    void fail(const std::string& message) {
        observer->onSourceError(*this, std::make_exception_ptr(std::runtime_error(message)));
    }

    int startCount = 0;

private:
    bool loadsAtOnce_;
    util::WeakPtrFactory<Source> weakFactory_{this};
};

// A sprite loader whose sprites load when the test says so.
class ManualSpriteLoader final : public SpriteLoader {
public:
    ManualSpriteLoader()
        : SpriteLoader(SchedulerHandle(util::noIdentity, nullptr), 1.0f) {}

    // Without a sprite there is nothing to wait for, so the observer gets an empty image set at
    // once and requested stays untouched. Otherwise the outcome waits for finish or fail.
    void load(const std::optional<style::Sprite>& sprite, FileSource&) override {
        if (!sprite) {
            observer->onSpriteLoaded(std::nullopt, {});
            return;
        }
        requested.push_back(sprite->id);
        observer->onSpriteRequested(sprite);
    }
    // Builds the sprite anew from the id, so "a" gets the URL "a.url" whatever URL was passed to
    // load. It does not consult requested.
    void finish(const std::string& id, std::vector<Immutable<style::Image::Impl>> images) {
        observer->onSpriteLoaded(style::Sprite(id, id + ".url"), std::move(images));
    }
    void fail(const std::string& id, const std::string& message) {
        observer->onSpriteError(style::Sprite(id, id + ".url"),
                                std::make_exception_ptr(std::runtime_error(message)));
    }

    std::vector<std::string> requested;
};

// What a parsed document yields, handed out by the parser stand-in.
struct Document {
    // Takes precedence over fill: when set, parse returns its result and does not run fill.
    std::function<std::exception_ptr()> error;
    // Receives the parser itself and writes the document's content into it. When left empty, the
    // document parses successfully and adds nothing.
    std::function<void(style::StyleDocumentParser&)> fill;
};

// Reads the text "doc:<name>" as the document registered under that name.
class StandInParser final : public style::StyleDocumentParser {
public:
    explicit StandInParser(const std::map<std::string, Document>& documents_)
        : documents(documents_) {}

    std::exception_ptr parse(const std::string& text) override {
        // The full text is the key, prefix included, so a document must be registered under
        // exactly the string that is loaded. Unregistered text fails as a parse error.
        auto found = documents.find(text);
        if (found == documents.end()) {
            return std::make_exception_ptr(std::runtime_error("Invalid value. at offset 0"));
        }
        if (found->second.error) {
            return found->second.error();
        }
        if (found->second.fill) {
            found->second.fill(*this);
        }
        return nullptr;
    }

    // A reference, not a copy: the map must outlive the parser, and documents added after
    // construction are found too.
    const std::map<std::string, Document>& documents;
};

} // namespace vlr::test
