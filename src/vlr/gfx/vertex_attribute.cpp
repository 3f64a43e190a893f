/*
 * Tracks when a drawable's vertex attributes need uploading again. Each attribute carries a dirty
 * flag, and turning it on also raises a global change counter, which lets a drawable skip its
 * attributes when nothing has moved. The array creates attributes through the backend's hook and
 * can keep one already bound to shared data.
 */
#include <vlr/gfx/vertex_attribute.hpp>

namespace vlr::gfx {

std::size_t getStrideOf(AttributeDataType type) {
    // Entries follow the order of the enum's codes: Short3 is code 10, and strides[10] is 6, three
    // values of two bytes. A type added to the enum needs its entry at the same position. Invalid,
    // code 255, falls past the end and gives 0.
    static constexpr std::uint8_t strides[] = {1, 2,  3, 4, 1,  2,  3, 4, 2,  4,  6, 8, 2,  4, 6,
                                               8, 16, 4, 8, 12, 16, 4, 8, 12, 16, 4, 8, 12, 16};
    const auto code = static_cast<std::size_t>(type);
    return code < std::size(strides) ? strides[code] : 0;
}

VertexAttribute::VertexAttribute(int index, AttributeDataType type, std::size_t count)
    : index_(index)
    , stride_(getStrideOf(type))
    , dataType_(type)
    , items_(count) {
    // The dirty flag starts out true by its initialiser, so only the global counter has to be
    // raised here.
    noteVertexDataChange();
}

VertexAttribute::VertexAttribute(const VertexAttribute& other)
    : index_(other.index_)
    , stride_(other.stride_)
    , dataType_(other.dataType_)
    , items_(other.items_)
    , sharedRawData_(other.sharedRawData_)
    , sharedType_(other.sharedType_)
    , sharedOffset_(other.sharedOffset_)
    , sharedVertexOffset_(other.sharedVertexOffset_)
    , sharedStride_(other.sharedStride_) {
    noteVertexDataChange();
}

void VertexAttribute::set(std::size_t i, const VertexAttributeValue& value) {
    if (items_.size() < i + 1) {
        // Writing index 5 into an attribute of two values makes six, and indices 2 to 4 stay empty
        // until set.
        items_.resize(i + 1);
        setDirty();
    } else if (!dirty_ && items_[i] != value) {
        // Equal values keep the attribute clean, so the backend uploads nothing again.
        setDirty();
    }
    items_[i] = value;
}

void VertexAttribute::setSharedRawData(std::shared_ptr<VertexVectorBase> data, std::uint32_t offset,
                                       std::uint32_t vertexOffset, std::uint32_t stride,
                                       AttributeDataType type) {
    // Compared before the assignments below overwrite the old fields. The vector is compared by
    // pointer, so elements changed inside the same vector do not show here; its own modification
    // time reports those.
    if (sharedRawData_ != data || sharedOffset_ != offset || sharedVertexOffset_ != vertexOffset ||
        sharedStride_ != stride || sharedType_ != type) {
        setDirty();
    }
    sharedRawData_ = std::move(data);
    sharedOffset_ = offset;
    sharedVertexOffset_ = vertexOffset;
    sharedStride_ = stride;
    sharedType_ = type;
}

namespace {
const VertexAttributeArray::AttributePtr& emptySlot() {
    static const VertexAttributeArray::AttributePtr empty;
    return empty;
}
} // namespace

VertexAttributeArray::~VertexAttributeArray() {
    // Last slot first, as attributes were added.
    for (auto it = attrs_.rbegin(); it != attrs_.rend(); ++it) {
        it->reset();
    }
}

const VertexAttributeArray::AttributePtr& VertexAttributeArray::get(std::size_t slot) const {
    return slot < slotCount ? attrs_[slot] : emptySlot();
}

const VertexAttributeArray::AttributePtr&
VertexAttributeArray::set(std::size_t slot, int index, AttributeDataType type, std::size_t count) {
    if (slot >= slotCount) {
        return emptySlot();
    }
    // The result refers to the slot itself, so a reference kept from an earlier call sees the new
    // attribute, while a raw pointer to the old one dangles.
    attrs_[slot] = create(index, type, count);
    return attrs_[slot];
}

const VertexAttributeArray::AttributePtr&
VertexAttributeArray::keepOrSet(std::size_t slot, int index, AttributeDataType type, std::size_t count) {
    if (slot < slotCount) {
        const AttributePtr& kept = attrs_[slot];
        // An attribute holding its own values is never kept, as it has no shared data. A slot past
        // the end also falls through to `set`, which answers the empty slot.
        if (kept && kept->getSharedRawData() && kept->getIndex() == index && kept->getDataType() == type &&
            kept->getCount() == count) {
            return kept;
        }
    }
    return set(slot, index, type, count);
}

bool VertexAttributeArray::isDirty() const {
    for (const auto& attr : attrs_) {
        if (attr && attr->isDirty()) {
            return true;
        }
    }
    return false;
}

} // namespace vlr::gfx
