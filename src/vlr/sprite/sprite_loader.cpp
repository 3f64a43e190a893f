/*
 * Fetches the JSON index and the image of a sprite sheet, parses the pair on a worker pool and
 * reports the result on the thread that took the responses. load makes a record per sprite id and
 * sends both requests; onResponse stores each payload, and the arrival of the second starts the
 * parsing. The result travels back through deliver, which drops it when the record was replaced in
 * the meantime. Both onResponse and deliver look the record up by id under the lock.
 */
#include <vlr/sprite/sprite_loader.hpp>

#include <vlr/sprite/sprite_parser.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vlr {

SpriteLoader::SpriteLoader(SchedulerHandle scheduler, float pixelRatio_)
    : pixelRatio(pixelRatio_)
    , scheduler_(std::move(scheduler)) {}

SpriteLoader::~SpriteLoader() {
    weakFactory_.invalidateWeakPtrs();
}

void SpriteLoader::load(const std::optional<style::Sprite>& sprite, FileSource& fileSource) {
    if (!sprite) {
        observer->onSpriteLoaded(std::nullopt, {});
        return;
    }
    observer->onSpriteRequested(sprite);

    std::lock_guard lock(mutex_);
    // Replacing the record cancels the requests of an earlier load of this id.
    auto& data = sprites_[sprite->id];
    data = std::make_unique<Data>();
    Data& current = *data;
    // Numbers are not reused: if load 1 is still being parsed when the id is loaded again as 2,
    // deliver sees the mismatch and drops the first result.
    current.load = ++loads_;
    current.jsonRequest = fileSource.request(
        Resource::spriteJSON(sprite->url, pixelRatio),
        [this, sprite = *sprite](const Response& r) { onResponse(sprite, Payload::JSON, r); });
    current.imageRequest = fileSource.request(
        Resource::spriteImage(sprite->url, pixelRatio),
        [this, sprite = *sprite](const Response& r) { onResponse(sprite, Payload::Image, r); });
}

// The sprite is a copy: the callback that holds it may be destroyed by what the observer does.
void SpriteLoader::onResponse(style::Sprite sprite, Payload payload, const Response& response) {
    std::lock_guard lock(mutex_);
    const auto found = sprites_.find(sprite.id);
    if (found == sprites_.end()) {
        return;
    }
    if (response.error) {
        observer->onSpriteError(sprite, std::make_exception_ptr(std::runtime_error(response.error->message)));
        return;
    }
    // The payload already held stays current, so nothing is parsed again.
    if (response.notModified) {
        return;
    }
    Data& data = *found->second;
    // A response without content is stored as an empty string, not null, since null means not yet
    // received and would hold back the parsing.
    auto bytes = response.noContent || !response.data ? std::make_shared<const std::string>() : response.data;
    (payload == Payload::JSON ? data.json : data.image) = std::move(bytes);
    onSpriteResource(sprite, data);
}

void SpriteLoader::onSpriteResource(const style::Sprite& sprite, const Data& data) {
    if (!data.image || !data.json) {
        return;
    }
    // A loader handed no pool parses on the shared one, under an identity of its own.
    if (!scheduler_) {
        scheduler_ = SchedulerHandle();
    }
    util::WeakPtr<Scheduler> thread = Scheduler::getCurrent(true)->makeWeakRef();
    // The task works on copies and shared payloads, so data may be replaced or destroyed while it
    // runs.
    scheduler_.schedule([thread, sprite, load = data.load, image = data.image, json = data.json,
                         loader = weakFactory_.makeWeakPtr(), owner = scheduler_.identity()] {
        if (thread.expired()) {
            return;
        }
        std::vector<Immutable<style::Image::Impl>> images;
        std::exception_ptr error;
        // No parse failure may escape into the pool: the exception is carried along and ends in
        // onSpriteError on the loader's thread.
        try {
            images = parseSpriteSheet(sprite.id, *image, *json);
        } catch (...) {
            error = std::current_exception();
        }
        const auto guard = thread.lock();
        if (Scheduler* target = thread.get(guard)) {
            target->schedule(owner, [loader, sprite, load, images = std::move(images), error]() mutable {
                const auto loaderGuard = loader.lock();
                if (SpriteLoader* self = loader.get(loaderGuard)) {
                    self->deliver(sprite, load, std::move(images), error);
                }
            });
        }
    });
}

void SpriteLoader::deliver(const style::Sprite& sprite, std::uint64_t load,
                           std::vector<Immutable<style::Image::Impl>> images, std::exception_ptr error) {
    {
        // The record is checked under the lock, but the observer is told after it is released.
        std::lock_guard lock(mutex_);
        const auto found = sprites_.find(sprite.id);
        if (found == sprites_.end() || found->second->load != load) {
            return;
        }
    }
    if (error) {
        observer->onSpriteError(sprite, error);
    } else {
        observer->onSpriteLoaded(sprite, std::move(images));
    }
}

} // namespace vlr
