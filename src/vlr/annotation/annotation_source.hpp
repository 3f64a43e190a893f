#pragma once

#include <vlr/style/source.hpp>

#include <optional>
#include <string>

namespace vlr {

// The style source of the annotations. It loads nothing: the annotation manager feeds its tiles.
// Made by the manager, owned by the style; map thread.
class AnnotationSource final : public style::Source {
public:
    class Impl;

    AnnotationSource();
    ~AnnotationSource() override;

    void startLoading(FileSource& fileSource) override;
    // Line, symbol and fill layers only.
    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }

private:
    util::WeakPtrFactory<Source> weakFactory_{this};
};

class AnnotationSource::Impl final : public style::Source::Impl {
public:
    Impl();

    std::optional<std::string> attribution() const override { return std::nullopt; }
};

} // namespace vlr
