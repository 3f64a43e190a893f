/*
 * Implements property access once for the layer types: typed getters and setters, access by name,
 * serialization and cloning. A value change compares against the stored value, takes a writable
 * implementation from mutableImpl, writes to it, runs the type's hook and passes it to install.
 * Access by name looks up an id in the table, which then selects a function in setters or a branch
 * in getPropertyById. Ids form three consecutive ranges, paint values, paint transitions and
 * layout values, and the arithmetic on ids here depends on that order.
 */
#pragma once

#include <vlr/style/conversion/color_ramp_value.hpp>
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/property_value.hpp>
#include <vlr/style/conversion/repeated_values.hpp>
#include <vlr/style/conversion/serialize.hpp>
#include <vlr/style/conversion/transition_options.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_observer.hpp>
#include <vlr/style/layer_properties.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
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
        // An ImplT without a typeInfo member counts as taking a source. The result decides which
        // of the two constructors from an id takes part in overload resolution.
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
        // Records the implementation made here as this layer's own. The constructor from an
        // existing implementation does not do this, since its argument may be held elsewhere too.
        installed_ = baseImpl.get();
    }
    // The empty source id lets ImplT keep a single two-argument constructor for both kinds of
    // layer.
    explicit TypedLayer(const std::string& id) requires(!takesSource)
        : Layer(makeImmutable<ImplT>(id, std::string())) {
        installed_ = baseImpl.get();
    }

    // The cast is unchecked and relies on baseImpl being an ImplT, which holds for what the
    // constructors, copyBaseImpl and mutableImpl produce.
    const ImplT& impl() const { return static_cast<const ImplT&>(*baseImpl); }

    // The reference points into the current implementation, which a later setter may edit in place
    // or replace; copy the value to keep it across a change.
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
        // The propertyChanged hook is not run either, as it follows changes of the value and not
        // of its options.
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
        // An unknown name gives a default StyleProperty, whose kind is Undefined, just as for a
        // property that serialize would leave out.
        const PropertyTableEntry* entry = Table::table.find(name);
        return entry ? getPropertyById(entry->id) : StyleProperty();
    }

    Value serialize() const override {
        Value result = Layer::serialize();
        // The base class result must hold a PropertyMap; members refers into it, so the additions
        // below land directly in result.
        auto& members = result.template get<PropertyMap>();
        for (const PropertyTableEntry& entry : Table::table) {
            StyleProperty property = getPropertyById(entry.id);
            if (property.kind == StyleProperty::Kind::Undefined) {
                continue;
            }
            // Transitions belong to the paint group as well. With a paintCount of 3, ids 0 to 2
            // are paint values and 3 to 5 their transitions, all below 6, while 6 onwards is
            // layout.
            const char* group = entry.id < 2 * Table::paintCount ? "paint" : "layout";
            auto found = members.find(group);
            // A group is created at its first defined property, so a layer with nothing set gains
            // no empty paint or layout object here.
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
        // Paint values and their transition options return to their defaults in the clone, while
        // layout and the other copied members stay.
        copy->paint = decltype(copy->paint)();
        return std::make_unique<Derived>(Immutable<ImplT>(std::move(copy)));
    }

protected:
    // A type whose implementation keeps state derived from a property (the line's floor width,
    // the symbol's section colours) declares `static void propertyChanged(ImplT&, P*)` for it.
    template <class P> static void changed(ImplT& copy) {
        // The null pointer only carries the type P to choose an overload, so a hook must not read
        // through it. Where ImplT has no matching overload, the body is empty.
        if constexpr (requires { ImplT::propertyChanged(copy, static_cast<P*>(nullptr)); }) {
            ImplT::propertyChanged(copy, static_cast<P*>(nullptr));
        }
    }

    std::shared_ptr<Layer::Impl> copyBaseImpl() const override { return std::make_shared<ImplT>(impl()); }
    std::shared_ptr<ImplT> mutableImpl() const {
        // An implementation this layer still owns alone is edited in place, which spares a copy
        // for each property set on a fresh layer. Otherwise the caller gets a copy, and nothing
        // changes for the layer until install receives it.
        if (ownsBaseImpl()) {
            auto impl = std::const_pointer_cast<ImplT>(std::static_pointer_cast<const ImplT>(baseImpl));
            // An in-place edit would otherwise keep the key from before the change; on the other
            // path the key is left to ImplT's copy constructor.
            impl->layoutKey.reset();
            return impl;
        }
        return std::make_shared<ImplT>(impl());
    }

    std::optional<conversion::ConversionError>
    setPropertyInternal(const std::string& name, const conversion::GenericValue& value) override {
        const PropertyTableEntry* entry = Table::table.find(name);
        if (!entry) {
            return conversion::ConversionError{"layer doesn't support this property"};
        }
        // The id is used directly as an index, so setters must follow the same numbering as the
        // table.
        return setters[entry->id](*this, value);
    }

private:
    using Setter = std::optional<conversion::ConversionError> (*)(TypedLayer&,
                                                                  const conversion::GenericValue&);
    // Finds a value inside an implementation. The same function serves to read the current value
    // and, with const cast away, to write the new one into a writable implementation.
    template <class V> using Slot = const V& (*)(const ImplT&);
    using Hook = void (*)(ImplT&);

    template <class P> static const typename P::Value& paintSlot(const ImplT& impl) {
        return impl.paint.template get<P>().value;
    }
    template <class P> static const TransitionOptions& transitionSlot(const ImplT& impl) {
        return impl.paint.template get<P>().options;
    }
    template <class L> static const typename L::Value& layoutSlot(const ImplT& impl) {
        return impl.layout.template get<L>();
    }
    // The counterpart of changed for the shared bodies: the choice is made at compile time but
    // handed on as a plain function pointer, null when ImplT has no hook for P.
    template <class P> static constexpr Hook hookOf() {
        if constexpr (requires(ImplT & copy) { ImplT::propertyChanged(copy, static_cast<P*>(nullptr)); }) {
            return [](ImplT& copy) { ImplT::propertyChanged(copy, static_cast<P*>(nullptr)); };
        } else {
            return nullptr;
        }
    }

    template <class V>
    static std::optional<V> convertValue(const conversion::GenericValue& value,
                                         conversion::ConversionError& error, bool allowDataExpressions,
                                         bool convertTokens) {
        // Conversion of a colour ramp takes neither flag, so allowDataExpressions and
        // convertTokens have no effect for it.
        if constexpr (std::is_same_v<V, ColorRampValue>) {
            return conversion::convert<ColorRampValue>(value, error);
        } else {
            return conversion::convert<V>(value, error, allowDataExpressions, convertTokens);
        }
    }

    // One body per value type, shared by every property of that type: a property contributes only
    // where its value lives and what follows a change of it, so that setting properties of many kinds
    // runs through few bodies of code.
    template <class V>
    std::optional<conversion::ConversionError> convertAndPut(const conversion::GenericValue& value,
                                                             bool allowDataExpressions, bool convertTokens,
                                                             Slot<V> slot, Hook hook) {
        // Null when no store of repeated values is active; the value is then converted without any
        // reuse.
        conversion::RepeatedValues* repeated = conversion::RepeatedValues::current();
        std::optional<conversion::RepeatedValues::Key> key;
        if (repeated) {
            // The flags are part of the lookup because they affect conversion: the same input may
            // be accepted or read differently under others. Data expressions alone give 1, tokens
            // alone 2, both 3.
            const unsigned flags = (allowDataExpressions ? 1u : 0u) | (convertTokens ? 2u : 0u);
            if (const V* earlier = repeated->find<V>(value, flags, key)) {
                // Copied, because putSlot moves from its argument and the stored value must stay
                // intact for later finds.
                putSlot<V>(V(*earlier), slot, hook);
                return std::nullopt;
            }
        }
        conversion::ConversionError error;
        std::optional<V> converted = convertValue<V>(value, error, allowDataExpressions, convertTokens);
        // A failed conversion returns before anything is written, so the layer keeps its former
        // value.
        if (!converted) {
            return error;
        }
        // Only find can fill key, so repeated is not null here. The value must be kept before the
        // move below empties it.
        if (key) {
            repeated->keep(*key, *converted);
        }
        putSlot<V>(std::move(*converted), slot, hook);
        return std::nullopt;
    }

    template <class V> void putSlot(V&& value, Slot<V> slot, Hook hook) {
        // An equal value ends here, with no copy, no hook and no install.
        if (value == slot(impl())) {
            return;
        }
        auto copy = mutableImpl();
        // The copy is this layer's own, never shared: writing through the slot is writing to it.
        const_cast<V&>(slot(*copy)) = std::move(value);
        // Runs after the write, so it sees the new value, and before install, so derived state
        // already matches when the implementation is installed.
        if (hook) {
            hook(*copy);
        }
        install(std::move(copy), true);
    }

    template <std::size_t I>
    static std::optional<conversion::ConversionError> setPaintAt(TypedLayer& layer,
                                                                 const conversion::GenericValue& value) {
        using P = std::tuple_element_t<I, typename Paint::Properties>;
        return layer.convertAndPut<typename P::Value>(value, P::IsDataDriven, detail::convertsTokens<P>(),
                                                      &paintSlot<P>, hookOf<P>());
    }
    template <std::size_t I>
    static std::optional<conversion::ConversionError> setTransitionAt(TypedLayer& layer,
                                                                      const conversion::GenericValue& value) {
        using P = std::tuple_element_t<I, typename Paint::Properties>;
        return layer.setTransition(value, &transitionSlot<P>);
    }
    template <std::size_t I>
    static std::optional<conversion::ConversionError> setLayoutAt(TypedLayer& layer,
                                                                  const conversion::GenericValue& value) {
        using L = std::tuple_element_t<I, typename Layout::Properties>;
        return layer.convertAndPut<typename L::Value>(value, L::IsDataDriven, detail::convertsTokens<L>(),
                                                      &layoutSlot<L>, hookOf<L>());
    }

    // Not compared and not announced, as setPaintTransition.
    std::optional<conversion::ConversionError> setTransition(const conversion::GenericValue& value,
                                                             Slot<TransitionOptions> slot) {
        conversion::ConversionError error;
        auto options = conversion::convert<TransitionOptions>(value, error);
        if (!options) {
            return error;
        }
        auto copy = mutableImpl();
        // The options are replaced as a whole, not merged with the earlier ones.
        const_cast<TransitionOptions&>(slot(*copy)) = *options;
        install(std::move(copy), false);
        return std::nullopt;
    }

    // By property id, as the table numbers them.
    static constexpr std::array<Setter, 2 * Table::paintCount + Table::layoutCount> setters = [] {
        std::array<Setter, 2 * Table::paintCount + Table::layoutCount> result{};
        // Each property is placed by its rank, not its tuple position. With a paintCount of 3, a
        // paint property at position 0 with rank 2 gets its value setter at index 2 and its
        // transition setter at 3 + 2 = 5.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((result[Table::paintRanks[I]] = &setPaintAt<I>), ...);
            ((result[Table::paintCount + Table::paintRanks[I]] = &setTransitionAt<I>), ...);
        }
        (std::make_index_sequence<Table::paintCount>{});
        // Layout setters start after both paint ranges: with the same paintCount, layout rank 1
        // lands at 2 * 3 + 1 = 7.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((result[2 * Table::paintCount + Table::layoutRanks[I]] = &setLayoutAt<I>), ...);
        }
        (std::make_index_sequence<Table::layoutCount>{});
        return result;
    }();

    // A converted value is moved in: text fields and font lists are not copied again.
    template <class P, class V> void putPaint(V&& value) {
        // Compared before forwarding, so an equal lvalue is never copied and an equal rvalue is
        // left unmoved.
        if (value == getPaint<P>()) {
            return;
        }
        auto copy = mutableImpl();
        copy->paint.template get<P>().value = std::forward<V>(value);
        // As in putSlot, the hook must come between the write and install.
        changed<P>(*copy);
        install(std::move(copy), true);
    }
    template <class L, class V> void putLayout(V&& value) {
        if (value == getLayout<L>()) {
            return;
        }
        auto copy = mutableImpl();
        // Layout records hold the value itself, without transition options beside it, so there is
        // no value member to go through.
        copy->layout.template get<L>() = std::forward<V>(value);
        changed<L>(*copy);
        install(std::move(copy), true);
    }

    // Expects an id from the table; anything that is neither paint nor transition is treated as
    // layout without a further check.
    StyleProperty getPropertyById(std::size_t id) const {
        StyleProperty result;
        if (Table::isPaint(id)) {
            // Goes the opposite way to setters, from id back to tuple position. visitIndex passes
            // that position as a type, because tuple_element_t needs it at compile time.
            detail::visitIndex<Table::paintCount>(Table::paintPositions[id], [&](auto index) {
                using P = std::tuple_element_t<decltype(index)::value, typename Paint::Properties>;
                result = conversion::serialize(getPaint<P>());
            });
        } else if (Table::isTransition(id)) {
            // With a paintCount of 3, id 5 becomes rank 2 and so reaches the same paint property
            // as id 2, but reads its options.
            detail::visitIndex<Table::paintCount>(
                Table::paintPositions[id - Table::paintCount], [&](auto index) {
                    using P = std::tuple_element_t<decltype(index)::value, typename Paint::Properties>;
                    result = conversion::serializeTransition(getPaintTransition<P>());
                });
        } else {
            // Removing both paint ranges leaves the layout rank: id 7 with a paintCount of 3 gives
            // 1.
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
