/*
 * Sorts a layer's paint properties into those read per vertex and those sent as uniforms, handing
 * out consecutive attribute slots as it goes. A property becomes an attribute when its value
 * differs by feature and its binder holds vertices; otherwise its name and slot go into the
 * returned set. The attributes are filled here from the binders, by vertex copy for patterns and
 * through gfx::readBinder for colours and floats.
 */
#include <vlr/renderer/layers/binder_attributes.hpp>

#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>

#include <array>

namespace vlr {

namespace {

// Converts the four integers of each vertex to floats. The attribute must have room for the
// binder's vertex count, which addAttribute ensures by creating it with that same count.
void readPattern(gfx::VertexAttribute& attribute, const PatternPropertyBinder& binder, std::size_t half) {
    for (std::size_t i = 0; i < binder.getVertexCount(); ++i) {
        const PatternPosition position = binder.getVertexValue(i)[half];
        attribute.set(i,
                      std::array<float, 4>{static_cast<float>(position[0]), static_cast<float>(position[1]),
                                           static_cast<float>(position[2]), static_cast<float>(position[3])});
    }
}

void addAttribute(gfx::VertexAttributeArray& attributes, std::size_t slot,
                  const PaintPropertyBinders& binders, const BinderProperty& property) {
    const PaintPropertyBinder& binder = binders[property.binder];
    const bool float4 = property.values != BinderValues::Float;
    const auto type = float4 ? gfx::AttributeDataType::Float4 : gfx::AttributeDataType::Float2;
    // An attribute that reads the binder's own vector is kept: binding it again changes nothing.
    const bool shared = (property.values == BinderValues::Color &&
                         binders.typed<Color>(property.binder).getSharedVertexVector()) ||
                        (property.values == BinderValues::Float &&
                         binders.typed<float>(property.binder).getSharedVertexVector());
    const auto slotIndex = static_cast<int>(slot);
    // Pattern values are converted rather than shared, so they take the set() path each time. So
    // do colours and floats whose binder has no shared vector.
    gfx::VertexAttribute* attribute =
        (shared ? attributes.keepOrSet(slot, slotIndex, type, binder.getVertexCount())
                : attributes.set(slot, slotIndex, type, binder.getVertexCount()))
            .get();
    if (!attribute) {
        return;
    }
    switch (property.values) {
    case BinderValues::Color:
        gfx::readBinder(attribute, binders.typed<Color>(property.binder), gfx::BinderAttribute::Color);
        break;
    case BinderValues::Float:
        gfx::readBinder(attribute, binders.typed<float>(property.binder), gfx::BinderAttribute::Opacity);
        break;
    case BinderValues::PatternFrom:
        // The first half of a pattern value is the image at the tile's zoom, the second the one it
        // fades to.
        readPattern(*attribute, binders.pattern(property.binder), 0);
        break;
    case BinderValues::PatternTo:
        readPattern(*attribute, binders.pattern(property.binder), 2);
        break;
    }
}

} // namespace

// Slots depend on the order of the properties and on the rule for missing binders. With first slot
// 2 and the second of three binders missing, Skipped puts the third property in slot 3, while
// AsUniform lists the second as a uniform at slot 3 and puts the third in slot 4.
gfx::PropertiesAsUniforms addBinderAttributes(gfx::VertexAttributeArray& attributes,
                                              const PaintPropertyBinders& binders,
                                              std::span<const BinderProperty> properties,
                                              std::size_t firstSlot, MissingBinder missing) {
    gfx::PropertiesAsUniforms uniforms;
    uniforms.names.reserve(properties.size());
    uniforms.indices.reserve(properties.size());
    std::size_t slot = firstSlot;
    for (const BinderProperty& property : properties) {
        // Tested before the binders are indexed, since the position may lie past the end for this
        // bucket.
        const bool present = property.binder < binders.size();
        if (!present && missing == MissingBinder::Skipped) {
            // Leaves before the slot advances, so the next property takes this one's place.
            continue;
        }
        if (present && property.perVertex && binders[property.binder].getVertexCount() > 0) {
            addAttribute(attributes, slot, binders, property);
        } else {
            // A constant, a binder without vertices and a missing one under AsUniform all end
            // here, and each still uses up its slot.
            uniforms.names.insert(property.uniform);
            uniforms.indices.insert(slot);
        }
        ++slot;
    }
    return uniforms;
}

} // namespace vlr
