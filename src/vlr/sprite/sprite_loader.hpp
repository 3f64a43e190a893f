#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/sprite/sprite_loader_observer.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class AsyncRequest;
class FileSource;
class Response;

// Loads the sprite sheets a style names and reports their images. Owned by the style and used on
// its thread, where the requests are made and answered and the observer is told; each complete
// sheet is decoded and sliced on the worker pool and its images come back to that thread.
// Destroying the loader cancels its requests and drops the sheets still being parsed.
class SpriteLoader {
public:
    SpriteLoader(SchedulerHandle scheduler, float pixelRatio);
    SpriteLoader(const SpriteLoader&) = delete;
    SpriteLoader& operator=(const SpriteLoader&) = delete;
    virtual ~SpriteLoader();

    // Requests the sheet's index and image; a sprite loaded again under the same id cancels the
    // earlier requests. No sprite reports an empty sheet at once.
    virtual void load(const std::optional<style::Sprite>& sprite, FileSource& fileSource);

    void setObserver(SpriteLoaderObserver* observer_) { observer = observer_ ? observer_ : &nullObserver; }

protected:
    const float pixelRatio;
    SpriteLoaderObserver nullObserver;
    SpriteLoaderObserver* observer = &nullObserver;

private:
    // The payloads of one sheet as received, kept after parsing: a refreshed answer on either
    // request parses the sheet again.
    struct Data {
        std::shared_ptr<const std::string> image;
        std::shared_ptr<const std::string> json;
        std::unique_ptr<AsyncRequest> jsonRequest;
        std::unique_ptr<AsyncRequest> imageRequest;
        // Which load made the record: a sheet parsed for an earlier load of the id is dropped.
        std::uint64_t load = 0;
    };
    enum class Payload : bool { JSON, Image };

    void onResponse(style::Sprite sprite, Payload payload, const Response& response);
    // Parses the sheet on the pool once both payloads are in.
    void onSpriteResource(const style::Sprite& sprite, const Data& data);

    void deliver(const style::Sprite& sprite, std::uint64_t load,
                 std::vector<Immutable<style::Image::Impl>> images, std::exception_ptr error);

    std::map<std::string, std::unique_ptr<Data>> sprites_;
    std::uint64_t loads_ = 0;
    // Recursive: an observer told under it may load again.
    std::recursive_mutex mutex_;
    SchedulerHandle scheduler_;
    // Last, so that deliveries stop reaching the loader first.
    util::WeakPtrFactory<SpriteLoader> weakFactory_{this};
};

} // namespace vlr
