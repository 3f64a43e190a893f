#pragma once

#include <vlr/style/conversion/color_ramp_value.hpp>
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/property_value.hpp>
#include <vlr/style/conversion/serialize.hpp>
#include <vlr/style/conversion/transition_options.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_observer.hpp>
#include <vlr/style/layer_properties.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vlr::style {

// The property mechanism every layer type shares, built from the type's records. ImplT derives
// from Layer::Impl, names its records PaintProperties and LayoutProperties and holds them as
// `paint` (transitionable) and `layout` (unevaluated). Derived is the type's layer class, built
// from an Immutable<ImplT>.
template <class Derived, class ImplT> class TypedLayer : public Layer {
public:
    using Impl = ImplT;
    using Paint = typename ImplT::PaintProperties;
    using Layout = typename ImplT::LayoutProperties;
    using Table = LayerPropertyTable<Paint, Layout>;

    // Types that draw no source are made from an id alone.
    static constexpr bool takesSource = [] {
        if constexpr (requires { ImplT::typeInfo; }) {
            return ImplT::typeInfo.source == LayerTypeInfo::Source::Required;
        } else {
            return true;
        }
    }();

    // A layer over an existing implementation; cloneWithId makes them.
    explicit TypedLayer(Immutable<ImplT> impl)
        : Layer(std::move(impl)) {}
    // A fresh layer: every property undefined, every zoom visible, no filter. Nothing else has
    // seen its implementation yet, so the properties a parser sets next change it in place.
    TypedLayer(const std::string& id, const std::string& sourceID) requires takesSource
        : Layer(makeImmutable<ImplT>(id, sourceID)) {
        installed_ = baseImpl.get();
    }
    explicit TypedLayer(const std::string& id) requires(!takesSource)
        : Layer(makeImmutable<ImplT>(id, std::string())) {
        installed_ = baseImpl.get();
    }

    const ImplT& impl() const { return static_cast<const ImplT&>(*baseImpl); }

    template <class P> const typename P::Value& getPaint() const {
        return impl().paint.template get<P>().value;
    }
    template <class P> void setPaint(const typename P::Value& value) { putPaint<P>(value); }
    template <class P> void setPaint(typename P::Value&& value) { putPaint<P>(std::move(value)); }
    template <class P> const TransitionOptions& getPaintTransition() const {
        return impl().paint.template get<P>().options;
    }
    // Not compared and not announced: options take effect with the next value change.
    template <class P> void setPaintTransition(const TransitionOptions& options) {
        auto copy = mutableImpl();
        copy->paint.template get<P>().options = options;
        install(std::move(copy), false);
    }
    template <class L> const PropertyValue<typename L::Type>& getLayout() const {
        return impl().layout.template get<L>();
    }
    template <class L> void setLayout(const PropertyValue<typename L::Type>& value) { putLayout<L>(value); }
    template <class L> void setLayout(PropertyValue<typename L::Type>&& value) {
        putLayout<L>(std::move(value));
    }

    StyleProperty getProperty(const std::string& name) const override {
        const PropertyTableEntry* entry = Table::table.find(name);
        return entry ? getPropertyById(entry->id) : StyleProperty();
    }

    Value serialize() const override {
        Value result = Layer::serialize();
        auto& members = result.template get<PropertyMap>();
        for (const PropertyTableEntry& entry : Table::table) {
            StyleProperty property = getPropertyById(entry.id);
            if (property.kind == StyleProperty::Kind::Undefined) {
                continue;
            }
            const char* group = entry.id < 2 * Table::paintCount ? "paint" : "layout";
            auto found = members.find(group);
            if (found == members.end()) {
                found = members.emplace(group, PropertyMap()).first;
            }
            found->second.template get<PropertyMap>().emplace(entry.name, std::move(property.value));
        }
        return result;
    }

    std::unique_ptr<Layer> cloneWithId(const std::string& id) const override {
        auto copy = std::make_shared<ImplT>(impl());
        copy->id = id;
        copy->paint = decltype(copy->paint)();
        return std::make_unique<Derived>(Immutable<ImplT>(std::move(copy)));
    }

protected:
    // A type whose implementation keeps state derived from a property (the line's floor width,
    // the symbol's section colours) declares `static void propertyChanged(ImplT&, P*)` for it.
    template <class P> static void changed(ImplT& copy) {
        if constexpr (requires { ImplT::propertyChanged(copy, static_cast<P*>(nullptr)); }) {
            ImplT::propertyChanged(copy, static_cast<P*>(nullptr));
        }
    }

    std::shared_ptr<Layer::Impl> copyBaseImpl() const override { return std::make_shared<ImplT>(impl()); }
    std::shared_ptr<ImplT> mutableImpl() const {
        if (ownsBaseImpl()) {
            return std::const_pointer_cast<ImplT>(std::static_pointer_cast<const ImplT>(baseImpl));
        }
        return std::make_shared<ImplT>(impl());
    }

    std::optional<conversion::ConversionError>
    setPropertyInternal(const std::string& name, const conversion::GenericValue& value) override {
        const PropertyTableEntry* entry = Table::table.find(name);
        if (!entry) {
            return conversion::ConversionError{"layer doesn't support this property"};
        }
        std::optional<conversion::ConversionError> result;
        const std::size_t id = entry->id;
        if (Table::isPaint(id)) {
            detail::visitIndex<Table::paintCount>(Table::paintPositions[id], [&](auto index) {
                using P = std::tuple_element_t<decltype(index)::value, typename Paint::Properties>;
                result = convertAndSet(value, getPaint<P>(), P::IsDataDriven, detail::convertsTokens<P>(),
                                       [&](auto&& converted) { setPaint<P>(std::move(converted)); });
            });
        } else if (Table::isTransition(id)) {
            conversion::ConversionError error;
            auto options = conversion::convert<TransitionOptions>(value, error);
            if (!options) {
                return error;
            }
            detail::visitIndex<Table::paintCount>(
                Table::paintPositions[id - Table::paintCount], [&](auto index) {
                    using P = std::tuple_element_t<decltype(index)::value, typename Paint::Properties>;
                    setPaintTransition<P>(*options);
                });
        } else {
            detail::visitIndex<Table::layoutCount>(
                Table::layoutPositions[id - 2 * Table::paintCount], [&](auto index) {
                    using L = std::tuple_element_t<decltype(index)::value, typename Layout::Properties>;
                    result =
                        convertAndSet(value, getLayout<L>(), L::IsDataDriven, detail::convertsTokens<L>(),
                                      [&](auto&& converted) { setLayout<L>(std::move(converted)); });
                });
        }
        return result;
    }

private:
    // A converted value is moved in: text fields and font lists are not copied again.
    template <class P, class V> void putPaint(V&& value) {
        if (value == getPaint<P>()) {
            return;
        }
        auto copy = mutableImpl();
        copy->paint.template get<P>().value = std::forward<V>(value);
        changed<P>(*copy);
        install(std::move(copy), true);
    }
    template <class L, class V> void putLayout(V&& value) {
        if (value == getLayout<L>()) {
            return;
        }
        auto copy = mutableImpl();
        copy->layout.template get<L>() = std::forward<V>(value);
        changed<L>(*copy);
        install(std::move(copy), true);
    }

    template <class Set>
    static std::optional<conversion::ConversionError>
    convertAndSet(const conversion::GenericValue& value, const ColorRampValue&, bool, bool, Set&& set) {
        conversion::ConversionError error;
        auto converted = conversion::convert<ColorRampValue>(value, error);
        if (!converted) {
            return error;
        }
        set(std::move(*converted));
        return std::nullopt;
    }

    template <class T, class Set>
    static std::optional<conversion::ConversionError>
    convertAndSet(const conversion::GenericValue& value, const PropertyValue<T>&, bool allowDataExpressions,
                  bool convertTokens, Set&& set) {
        conversion::ConversionError error;
        auto converted =
            conversion::convert<PropertyValue<T>>(value, error, allowDataExpressions, convertTokens);
        if (!converted) {
            return error;
        }
        set(std::move(*converted));
        return std::nullopt;
    }

    StyleProperty getPropertyById(std::size_t id) const {
        StyleProperty result;
        if (Table::isPaint(id)) {
            detail::visitIndex<Table::paintCount>(Table::paintPositions[id], [&](auto index) {
                using P = std::tuple_element_t<decltype(index)::value, typename Paint::Properties>;
                result = conversion::serialize(getPaint<P>());
            });
        } else if (Table::isTransition(id)) {
            detail::visitIndex<Table::paintCount>(
                Table::paintPositions[id - Table::paintCount], [&](auto index) {
                    using P = std::tuple_element_t<decltype(index)::value, typename Paint::Properties>;
                    result = conversion::serializeTransition(getPaintTransition<P>());
                });
        } else {
            detail::visitIndex<Table::layoutCount>(
                Table::layoutPositions[id - 2 * Table::paintCount], [&](auto index) {
                    using L = std::tuple_element_t<decltype(index)::value, typename Layout::Properties>;
                    result = conversion::serialize(getLayout<L>());
                });
        }
        return result;
    }
};

} // namespace vlr::style
