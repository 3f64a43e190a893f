#pragma once

#include <vlr/style/conversion/stringify.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/properties.hpp>

#include <string>
#include <tuple>
#include <utility>

namespace vlr::style {

// The implementation of a layer type with property records: the layout record and the paint
// record (transitionable, by default the type's own record). A type derives from it and answers
// what differs between types; types without a layout of their own keep the answers here (no
// layout difference, nothing in the layout key).
template <class PaintT, class LayoutT, const LayerTypeInfo& info,
          class PaintRecord = typename PaintT::Transitionable>
class PropertyLayerImpl : public Layer::Impl {
public:
    using PaintProperties = PaintT;
    using LayoutProperties = LayoutT;
    static constexpr const LayerTypeInfo& typeInfo = info;

    PropertyLayerImpl(std::string id_, std::string source_)
        : Layer::Impl(std::move(id_), std::move(source_)) {}

    bool hasLayoutDifference(const Layer::Impl&) const override { return false; }
    void stringifyLayout(expression::JSONWriter&) const override {}
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &info; }

    // The OR of the dependency bits of every expression among the paint and layout values.
    expression::Dependency propertyDependencies() const {
        return paint.dependencies() | layout.dependencies();
    }

    typename LayoutT::Unevaluated layout;
    PaintRecord paint;
};

// The base part of every layout comparison: the filter, then the visibility.
inline bool baseLayoutDiffers(const Layer::Impl& a, const Layer::Impl& b) {
    return !sameFilterExpression(a.filter, b.filter) || a.visibility != b.visibility;
}

// The layout key of a type: an object of the layout values that are set, in property order.
template <class... Ls>
void stringifyLayoutObject(expression::JSONWriter& writer,
                           const typename LayoutProperties<Ls...>::Unevaluated& layout) {
    writer.StartObject();
    auto write = [&](const char* name, const auto& value) {
        if (!value.isUndefined()) {
            writer.Key(name);
            conversion::stringify(writer, value);
        }
    };
    std::apply([&](const auto&... value) { (write(Ls::name, value), ...); }, layout.values);
    writer.EndObject();
}

template <class Record> struct LayoutWriter;
template <class... Ls> struct LayoutWriter<LayoutProperties<Ls...>> {
    static void write(expression::JSONWriter& writer,
                      const typename LayoutProperties<Ls...>::Unevaluated& layout) {
        stringifyLayoutObject<Ls...>(writer, layout);
    }
};

} // namespace vlr::style
