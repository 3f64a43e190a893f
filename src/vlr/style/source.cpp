/*
 * Holds the behaviour common to the sources: reading the immutable baseImpl, reporting to an
 * observer, and releasing an attached peer. The observer pointer is never null, because the
 * constructor and setObserver fall back to one shared do-nothing observer, so code here calls it
 * unchecked.
 */
#include <vlr/style/source.hpp>

#include <vlr/storage/response.hpp>
#include <vlr/style/source_observer.hpp>

#include <stdexcept>

namespace vlr::style {

SourceObserver& SourceObserver::null() {
    static SourceObserver observer;
    return observer;
}

Source::Source(Immutable<Impl> impl)
    : baseImpl(std::move(impl))
    , observer(&SourceObserver::null()) {}

Source::~Source() {
    if (peer_) {
        releasePeer_(peer_);
    }
}

std::string Source::getID() const {
    return baseImpl->id;
}

SourceType Source::getType() const {
    return baseImpl->type;
}

std::optional<std::string> Source::getAttribution() const {
    return baseImpl->attribution();
}

void Source::setObserver(SourceObserver* observer_) {
    observer = observer_ ? observer_ : &SourceObserver::null();
}

// The previous peer is released before the new one is stored. A null release becomes a no-op, so
// later calls need no check.
void Source::setPeer(void* peer, void (*release)(void*)) {
    if (peer_) {
        releasePeer_(peer_);
    }
    peer_ = peer;
    releasePeer_ = release ? release : [](void*) {};
}

// The returned pointer refers into response.data, so it is valid only while something holds that
// data.
const std::string* Source::loadedData(const Response& response, const char* emptyMessage) {
    if (response.error) {
        observer->onSourceError(*this, std::make_exception_ptr(std::runtime_error(response.error->message)));
        return nullptr;
    }
    if (response.notModified) {
        return nullptr;
    }
    if (response.noContent || !response.data) {
        observer->onSourceError(*this, std::make_exception_ptr(std::runtime_error(emptyMessage)));
        return nullptr;
    }
    return response.data.get();
}

} // namespace vlr::style
