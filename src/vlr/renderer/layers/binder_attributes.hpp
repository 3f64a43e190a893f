#pragma once

#include <vlr/gfx/shader_group.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vlr {

class PaintPropertyBinders;

namespace gfx {
class VertexAttributeArray;
} // namespace gfx

// What a layer makes of a paint property whose binder its bucket lacks. The slots of a layer's
// properties follow each other from its first one; the rule says whether a missing binder holds
// its slot.
enum class MissingBinder : std::uint8_t {
    // The property keeps its slot and goes as a uniform (fill, fill-extrusion, symbol).
    AsUniform,
    // The property is left out: no slot, no uniform; the next property takes the slot (line,
    // circle).
    Skipped,
};

// How an attribute reads a binder's values.
enum class BinderValues : std::uint8_t {
    Color,
    Float,
    // The images at the tile's zoom, and the ones a pattern fades to.
    PatternFrom,
    PatternTo,
};

// One paint property that may reach the shader as an attribute of its binder's values.
struct BinderProperty {
    // Its uniform-property name; the uniform set keeps the view, so it must outlive the shader
    // lookup (a literal does).
    std::string_view uniform;
    // Its position in the bucket's binders of the layer.
    std::size_t binder;
    BinderValues values;
    // The evaluated value differs by feature; a constant always goes as a uniform.
    bool perVertex;
};

// Fills the attribute slots from `firstSlot` on with the properties, in their order, that are
// per vertex and whose binder holds values; the others of them that hold a slot are returned as
// uniform-property names with their slots.
gfx::PropertiesAsUniforms addBinderAttributes(gfx::VertexAttributeArray& attributes,
                                              const PaintPropertyBinders& binders,
                                              std::span<const BinderProperty> properties,
                                              std::size_t firstSlot, MissingBinder missing);

} // namespace vlr
