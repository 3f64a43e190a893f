#pragma once

#include <vlr/gfx/vertex_vector.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace vlr::gfx {

enum class AttributeDataType : std::uint8_t {
    Byte = 0,
    Byte2,
    Byte3,
    Byte4,
    UByte,
    UByte2,
    UByte3,
    UByte4,
    Short,
    Short2,
    Short3,
    Short4,
    UShort,
    UShort2,
    UShort3,
    UShort4,
    UShort8,
    Int,
    Int2,
    Int3,
    Int4,
    UInt,
    UInt2,
    UInt3,
    UInt4,
    Float,
    Float2,
    Float3,
    Float4,
    Invalid = 255,
};

// Bytes of one element of the type; 0 for codes past the table.
std::size_t getStrideOf(AttributeDataType);

// One vertex's value of an attribute; empty until set.
using VertexAttributeValue = std::variant<std::monostate, float, std::array<float, 2>, std::array<float, 3>,
                                          std::array<float, 4>, std::int32_t, std::array<std::int32_t, 2>,
                                          std::array<std::int32_t, 3>, std::array<std::int32_t, 4>>;

// The per-vertex values of one shader attribute: its own values, or a shared vertex vector
// (a bucket's or a paint binder's) that the backend binds instead. Render thread.
class VertexAttribute {
public:
    VertexAttribute(int index, AttributeDataType, std::size_t count);
    // Copies values and shared-data fields; the copy is dirty and holds no backend data.
    VertexAttribute(const VertexAttribute&);
    VertexAttribute& operator=(const VertexAttribute&) = delete;
    virtual ~VertexAttribute() = default;

    int getIndex() const { return index_; }
    virtual std::size_t getStride() const { return stride_; }
    AttributeDataType getDataType() const { return dataType_; }
    std::size_t getCount() const { return items_.size(); }
    const std::vector<VertexAttributeValue>& getItems() const { return items_; }
    const VertexAttributeValue& get(std::size_t i) const { return items_.at(i); }

    // Stores a value; the attribute turns dirty only when the value differs from what is stored.
    void set(std::size_t i, const VertexAttributeValue& value);
    void set(std::size_t i, std::array<float, 4> value) { set(i, VertexAttributeValue(value)); }
    void set(std::size_t i, std::array<float, 2> value) { set(i, VertexAttributeValue(value)); }

    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty = true) {
        dirty_ = dirty;
        if (dirty) {
            noteVertexDataChange();
        }
    }

    const std::shared_ptr<VertexVectorBase>& getSharedRawData() const { return sharedRawData_; }
    AttributeDataType getSharedType() const { return sharedType_; }
    std::uint32_t getSharedOffset() const { return sharedOffset_; }
    std::uint32_t getSharedVertexOffset() const { return sharedVertexOffset_; }
    std::uint32_t getSharedStride() const { return sharedStride_; }
    void setSharedRawData(std::shared_ptr<VertexVectorBase> data, std::uint32_t offset,
                          std::uint32_t vertexOffset, std::uint32_t stride, AttributeDataType type);

    // Filled by the backend when it packs the values.
    std::vector<std::uint8_t>& getRawData() { return rawData_; }
    const std::vector<std::uint8_t>& getRawData() const { return rawData_; }
    std::unique_ptr<BackendBuffer> backendBuffer;

protected:
    int index_;
    std::size_t stride_;
    bool dirty_ = true;
    AttributeDataType dataType_;
    std::vector<VertexAttributeValue> items_;
    std::vector<std::uint8_t> rawData_;
    std::shared_ptr<VertexVectorBase> sharedRawData_;
    AttributeDataType sharedType_ = AttributeDataType::Invalid;
    std::uint32_t sharedOffset_ = 0;
    std::uint32_t sharedVertexOffset_ = 0;
    std::uint32_t sharedStride_ = 0;
};

// The paint properties whose binders feed an attribute directly.
enum class BinderAttribute : std::uint8_t {
    Color,   // "a_color"
    Opacity, // "a_opacity"
    Radius,  // "a_radius"
    Blur,    // "a_blur"
};

// Fills an attribute from a paint-property binder: it shares the binder's vertex vector when
// there is one, else copies one value per vertex (four floats for a colour, two otherwise).
template <class Binder>
void readBinder(VertexAttribute* attribute, const Binder& binder, BinderAttribute kind) {
    if (!attribute) {
        return;
    }
    const bool color = kind == BinderAttribute::Color;
    if (const auto shared = binder.getSharedVertexVector()) {
        const bool interpolated = binder.isZoomInterpolated();
        const auto type = color ? (interpolated ? AttributeDataType::Float4 : AttributeDataType::Float2)
                                : (interpolated ? AttributeDataType::Float2 : AttributeDataType::Float);
        const auto stride = static_cast<std::uint32_t>(shared->getRawSize());
        attribute->setSharedRawData(shared, 0, 0, stride, type);
        return;
    }
    for (std::size_t i = 0; i < binder.getVertexCount(); ++i) {
        const std::array<float, 4> value = binder.getVertexValue(i);
        if (color) {
            attribute->set(i, value);
        } else {
            attribute->set(i, std::array<float, 2>{value[0], value[1]});
        }
    }
}

// The attributes of one drawable, by slot. The backend makes its own attribute kind. Render
// thread; shared by a builder and the drawables it makes.
class VertexAttributeArray {
public:
    static constexpr std::size_t slotCount = 11;
    using AttributePtr = std::unique_ptr<VertexAttribute>;

    VertexAttributeArray() = default;
    VertexAttributeArray(const VertexAttributeArray&) = delete;
    VertexAttributeArray& operator=(const VertexAttributeArray&) = delete;
    virtual ~VertexAttributeArray();

    // An index past the last slot reads an empty slot.
    const AttributePtr& get(std::size_t slot) const;
    // Makes a fresh attribute in the slot, replacing what was there; a slot past the last one
    // stores nothing and answers an empty slot.
    const AttributePtr& set(std::size_t slot, int index = -1, AttributeDataType = AttributeDataType::Invalid,
                            std::size_t count = 0);
    // For a caller about to bind shared data: the slot's attribute when it already reads shared
    // data under this index, type and count, so that the same data bound again leaves it clean and
    // the backend rebuilds nothing; otherwise a fresh one, as `set` makes.
    const AttributePtr& keepOrSet(std::size_t slot, int index, AttributeDataType, std::size_t count = 0);
    bool isDirty() const;

protected:
    virtual AttributePtr create(int index, AttributeDataType, std::size_t count) = 0;
    virtual AttributePtr copy(const VertexAttribute&) = 0;

    std::array<AttributePtr, slotCount> attrs_;
};

} // namespace vlr::gfx
