#pragma once

#include <vlr/style/expression/value.hpp>
#include <vlr/style/filter.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/font_stack.hpp>
#include <vlr/util/lazy_value.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace vlr::style {

// The state of a layer, immutable once its layer installed it: the render side and frame
// snapshots share it across threads. Changes copy it (Layer::copyBaseImpl).
class LayerImpl {
public:
    virtual ~LayerImpl() = default;

    // Whether the other implementation, of the same type, would lay its buckets out differently.
    virtual bool hasLayoutDifference(const LayerImpl& other) const = 0;
    // The type's layout properties, the tail of the key under which layers share buckets.
    virtual void stringifyLayout(expression::JSONWriter& writer) const = 0;
    virtual const LayerTypeInfo* getTypeInfo() const noexcept = 0;
    // Adds the font stacks this layer's text may use; layers without text add nothing.
    virtual void populateFontStack(FontStackSet& fontStacks) const;
    // The OR of the dependency bits of the expressions among the layer's properties.
    virtual expression::Dependency expressionDependencies() const noexcept;

    std::string id;
    std::string source;
    std::string sourceLayer;
    Filter filter;
    float minZoom = -std::numeric_limits<float>::infinity();
    float maxZoom = std::numeric_limits<float>::infinity();
    VisibilityType visibility = VisibilityType::Visible;
    // The key under which layers share buckets, made by the first tile worker that asks rather
    // than by each tile's. An installed implementation changes only where its layer alone holds
    // it, which resets the key first.
    util::LazyValue<std::string> layoutKey;

protected:
    LayerImpl(std::string id_, std::string source_)
        : id(std::move(id_))
        , source(std::move(source_)) {}
    LayerImpl(const LayerImpl&) = default;
    LayerImpl& operator=(const LayerImpl&) = delete;
};

} // namespace vlr::style
