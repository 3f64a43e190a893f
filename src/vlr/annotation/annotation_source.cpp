/*
 * Gives annotations a style source with a fixed id that reports itself loaded as soon as loading
 * is requested.
 */
#include <vlr/annotation/annotation_source.hpp>

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/source_observer.hpp>

#include <cstring>

namespace vlr {

AnnotationSource::Impl::Impl()
    : style::Source::Impl(style::SourceType::Annotations, AnnotationManager::SourceID) {}

AnnotationSource::AnnotationSource()
    : Source(makeImmutable<Impl>()) {}

AnnotationSource::~AnnotationSource() {
    weakFactory_.invalidateWeakPtrs();
}

void AnnotationSource::startLoading(FileSource&) {
    // Set first, so an observer that looks at the source during the call finds it loaded.
    loaded = true;
    observer->onSourceLoaded(*this);
}

bool AnnotationSource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    // The type is a C string, so its characters are compared, not its address.
    return std::strcmp(typeInfo.type, "line") == 0 || std::strcmp(typeInfo.type, "symbol") == 0 ||
           std::strcmp(typeInfo.type, "fill") == 0;
}

} // namespace vlr
