#pragma once

#include <exception>

namespace vlr::style {

class Source;

// How a source reports loading, changes and failures to its owner. Map thread.
class SourceObserver {
public:
    virtual ~SourceObserver() = default;

    virtual void onSourceLoaded(Source&) {}
    virtual void onSourceChanged(Source&) {}
    virtual void onSourceError(Source&, std::exception_ptr) {}
    // The URL of the source was replaced; the owner starts loading it again.
    virtual void onSourceDescriptionChanged(Source&) {}

    // The observer of sources that belong to no style.
    static SourceObserver& null();
};

} // namespace vlr::style
