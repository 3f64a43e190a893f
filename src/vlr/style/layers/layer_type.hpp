#pragma once

// What a layer type's header builds on: its properties stated once as lists, the shared
// implementation, layer and evaluated-record templates, and the type records.
#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/property_layer_impl.hpp>
#include <vlr/style/layers/property_macros.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/typed_layer.hpp>
#include <vlr/style/types.hpp>

// The paint and layout records Prefix##PaintProperties and Prefix##LayoutProperties.
#define VLR_STYLE_LAYER_PROPERTIES(Prefix, PAINT, LAYOUT)                                                    \
    VLR_STYLE_PROPERTY_RECORD(Prefix##PaintProperties, PaintProperties, PAINT)                               \
    VLR_STYLE_PROPERTY_RECORD(Prefix##LayoutProperties, LayoutProperties, LAYOUT)

// The layer class of a type: its constructors, the named accessors of every property, and any
// further members. Map thread only; owned by the style.
#define VLR_STYLE_LAYER_CLASS(LayerName, ImplName, PAINT, LAYOUT, ...)                                       \
    class LayerName final : public TypedLayer<LayerName, ImplName> {                                         \
    public:                                                                                                  \
        using TypedLayer::TypedLayer;                                                                        \
        ~LayerName() override;                                                                               \
        PAINT(VLR_STYLE_PAINT_ACCESSORS)                                                                     \
        LAYOUT(VLR_STYLE_LAYOUT_ACCESSORS)                                                                   \
        __VA_ARGS__                                                                                          \
    };
