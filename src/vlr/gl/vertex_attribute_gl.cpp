/*
 * Turns vertex attributes into GL buffers and into the bindings a vertex array is set up from.
 * buildAttributeBindings() lets each attribute either point into the buffer of its shared raw data
 * or has getRaw() convert its items, and gathers the converted bytes in one combined buffer
 * uploaded at the end. VertexArray::bind() then compares the resulting bindings with those it
 * recorded and sends GL the differences. The bindings point to buffers without owning them, so the
 * buffers must live as long as the bindings are used.
 */
#include <vlr/gl/vertex_attribute_gl.hpp>

#include <vlr/gl/buffer_resource.hpp>
#include <vlr/gl/command_encoder.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/util/event.hpp>
#include <vlr/util/logging.hpp>

#include <cstring>
#include <string>
#include <type_traits>
#include <variant>

namespace vlr::gl {

namespace {

// The index counts values of T, not bytes. Copying with memcpy works at unaligned addresses, where
// a store through a cast pointer would not be allowed.
template <class T> void put(std::uint8_t* target, std::size_t index, T value) {
    std::memcpy(target + index * sizeof(T), &value, sizeof(T));
}

// Writes one value in the GL type's layout; kinds the type does not take stay zero.
void convert(const gfx::VertexAttributeValue& value, std::uint32_t glType, std::uint8_t* out) {
    // Each kind of value gets its own instance of the lambda, and if constexpr drops the branches
    // that would not compile for that kind.
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            switch (glType) {
            case GL_INT:
                if constexpr (std::is_same_v<V, std::int32_t>) {
                    put(out, 0, v);
                } else if constexpr (std::is_same_v<V, float>) {
                    // The cast cuts off the fraction: 2.7 becomes 2 and -2.7 becomes -2.
                    put(out, 0, static_cast<std::int32_t>(v));
                }
                break;
            case GL_UNSIGNED_INT:
                if constexpr (std::is_same_v<V, std::int32_t>) {
                    // A negative number wraps around: -1 becomes 4294967295.
                    put(out, 0, static_cast<std::uint32_t>(v));
                } else if constexpr (std::is_same_v<V, float>) {
                    put(out, 0, static_cast<std::uint32_t>(v));
                }
                break;
            case GL_FLOAT:
                if constexpr (std::is_same_v<V, float>) {
                    put(out, 0, v);
                }
                break;
            case GL_FLOAT_VEC2:
                if constexpr (std::is_same_v<V, std::array<float, 2>>) {
                    put(out, 0, v[0]);
                    put(out, 1, v[1]);
                } else if constexpr (std::is_same_v<V, std::array<std::int32_t, 2>>) {
                    put(out, 0, static_cast<float>(v[0]));
                    put(out, 1, static_cast<float>(v[1]));
                }
                break;
            case GL_FLOAT_VEC3:
                if constexpr (std::is_same_v<V, std::array<float, 3>>) {
                    // Writes 12 of the element's 16 bytes; the last 4 keep the zeros getRaw() put
                    // there.
                    for (std::size_t i = 0; i < 3; ++i) {
                        put(out, i, v[i]);
                    }
                }
                break;
            case GL_FLOAT_VEC4:
            case GL_FLOAT_MAT2:
                // A 2x2 matrix is four floats in a row, so it shares the layout of a four-part
                // vector.
                if constexpr (std::is_same_v<V, std::array<float, 4>>) {
                    for (std::size_t i = 0; i < 4; ++i) {
                        put(out, i, v[i]);
                    }
                } else if constexpr (std::is_same_v<V, std::array<std::int32_t, 4>>) {
                    for (std::size_t i = 0; i < 4; ++i) {
                        put(out, i, static_cast<float>(v[i]));
                    }
                }
                break;
            case GL_INT_VEC2:
                if constexpr (std::is_same_v<V, std::array<std::int32_t, 2>>) {
                    put(out, 0, v[0]);
                    put(out, 1, v[1]);
                } else if constexpr (std::is_same_v<V, std::array<float, 2>>) {
                    put(out, 0, static_cast<std::int32_t>(v[0]));
                    put(out, 1, static_cast<std::int32_t>(v[1]));
                }
                break;
            case GL_INT_VEC3:
                if constexpr (std::is_same_v<V, std::array<std::int32_t, 3>>) {
                    for (std::size_t i = 0; i < 3; ++i) {
                        put(out, i, v[i]);
                    }
                }
                break;
            case GL_INT_VEC4:
                if constexpr (std::is_same_v<V, std::array<std::int32_t, 4>>) {
                    for (std::size_t i = 0; i < 4; ++i) {
                        put(out, i, v[i]);
                    }
                }
                break;
            default:
                break;
            }
        },
        value);
}

struct GLAttributeFormat {
    GLint components;
    GLenum type;
};

// Depends on the numeric order of the enumerators: they come in runs of four per component type,
// and the place in the run is the component count. Code 6 gives 6 - 3 = 3 unsigned bytes, code 18
// gives 18 - 16 = 2 ints. Inserting or reordering enumerators breaks this.
GLAttributeFormat formatOf(gfx::AttributeDataType type) {
    const auto code = static_cast<int>(type);
    if (code <= 3) {
        return {code + 1, GL_BYTE};
    }
    if (code <= 7) {
        return {code - 3, GL_UNSIGNED_BYTE};
    }
    if (code <= 11) {
        return {code - 7, GL_SHORT};
    }
    if (code <= 15) {
        return {code - 11, GL_UNSIGNED_SHORT};
    }
    // This code lies between two runs and has no components; the later runs are therefore shifted
    // by one.
    if (code == 16) {
        return {0, GL_FLOAT};
    }
    if (code <= 20) {
        return {code - 16, GL_INT};
    }
    if (code <= 24) {
        return {code - 20, GL_UNSIGNED_INT};
    }
    if (code <= 28) {
        return {code - 24, GL_FLOAT};
    }
    return {0, GL_FLOAT};
}

// Every attribute starts on 16 bytes in the combined buffer.
void padTo16(std::vector<std::uint8_t>& data) {
    // Rounds up by integer division: 20 bytes give 35 / 16 = 2, so 32, while 32 bytes stay 32.
    data.resize((data.size() + 15) / 16 * 16, 0);
}

} // namespace

// Bytes one element takes in the converted data. Three-part vectors take 16 rather than 12, so
// convert() leaves a gap after them. An unknown type gives 0, which makes getRaw() return no
// bytes.
std::size_t elementSizeOf(std::uint32_t glType) {
    switch (glType) {
    case GL_FLOAT_VEC2:
    case GL_INT_VEC2:
        return 8;
    case GL_FLOAT_VEC3:
    case GL_FLOAT_VEC4:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
    case GL_FLOAT_MAT2:
        return 16;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    default:
        return 0;
    }
}

std::size_t VertexAttributeGL::getStride() const {
    return elementSizeOf(glType_);
}

// Returns a cache owned by the attribute, so the reference is good only until the next call that
// rebuilds it. With shared data the element count comes from there instead of from the items.
const std::vector<std::uint8_t>& VertexAttributeGL::getRaw(std::uint32_t glType,
                                                           std::optional<double> lastUpload) {
    const std::size_t count = sharedRawData_ ? sharedRawData_->getRawCount() : items_.size();
    const std::size_t elementSize = elementSizeOf(glType);
    const std::size_t needed = count * elementSize;
    const bool unchanged =
        sharedRawData_ ? sharedRawData_->getModifiedTime() <= lastUpload.value_or(0) : !dirty_;
    // Without an earlier upload the data is always rebuilt. The size test also catches a changed
    // element count or element size.
    if (lastUpload && unchanged && rawData_.size() == needed) {
        return rawData_;
    }
    // The zeros matter: convert() writes nothing for kinds it does not take and skips the padding
    // of three-part vectors.
    rawData_.assign(needed, 0);
    if (elementSize > 0) {
        // With shared data there may be fewer items than elements; the rest stay zero.
        for (std::size_t k = 0; k < items_.size() && k < count; ++k) {
            convert(items_[k], glType, rawData_.data() + k * elementSize);
        }
    }
    dirty_ = false;
    return rawData_;
}

gfx::VertexAttributeArray::AttributePtr VertexAttributeArrayGL::create(int index, gfx::AttributeDataType type,
                                                                       std::size_t count) {
    return std::make_unique<VertexAttributeGL>(index, type, count);
}

gfx::VertexAttributeArray::AttributePtr VertexAttributeArrayGL::copy(const gfx::VertexAttribute& attribute) {
    // The cast is unchecked and relies on the attribute being a VertexAttributeGL.
    return std::make_unique<VertexAttributeGL>(static_cast<const VertexAttributeGL&>(attribute));
}

// The result is indexed by shader location, not by attribute slot, and grows when a location lies
// beyond the slot count. A binding into the combined buffer starts with a null resource, which is
// filled in once that buffer exists. The combined buffer is handed to the caller through buffers;
// buffers of shared data stay with that data.
AttributeBindingArray buildAttributeBindings(UploadPass& uploadPass, std::size_t vertexCount,
                                             gfx::AttributeDataType vertexType, int positionLocation,
                                             const std::vector<std::uint8_t>& vertexData,
                                             const gfx::VertexAttributeArray& programAttributes,
                                             const gfx::VertexAttributeArray* drawableAttributes,
                                             gfx::BufferUsageType usage, std::optional<double> lastUpload,
                                             std::vector<std::unique_ptr<VertexBufferResource>>& buffers) {
    AttributeBindingArray bindings(gfx::VertexAttributeArray::slotCount);
    std::vector<std::uint8_t> combined;
    const auto reserve = [&] {
        // Starting at 16 leaves room for padding. With strides 8 and 16 and 100 vertices it
        // reserves 40 * 100 = 4000 bytes beyond the vertex data. This is only an estimate, and the
        // vector can still grow past it.
        std::size_t strides = 16;
        for (std::size_t i = 0; i < gfx::VertexAttributeArray::slotCount; ++i) {
            if (const auto& attribute = programAttributes.get(i)) {
                strides += attribute->getStride();
            }
        }
        combined.reserve(vertexData.size() + vertexCount * strides);
    };
    const auto ensure = [&](std::size_t location) {
        if (bindings.size() < location + 1) {
            bindings.resize(location + 1);
        }
    };

    // The position data goes in first, which is why its binding has offset 0.
    if (positionLocation >= 0 && !vertexData.empty()) {
        reserve();
        combined.insert(combined.end(), vertexData.begin(), vertexData.end());
        ensure(static_cast<std::size_t>(positionLocation));
        const auto stride =
            vertexCount == 0 ? 0 : static_cast<std::uint32_t>(vertexData.size() / vertexCount);
        bindings[static_cast<std::size_t>(positionLocation)] =
            AttributeBinding{vertexType, 0, stride, nullptr, 0};
    }

    for (std::size_t i = 0; i < gfx::VertexAttributeArray::slotCount; ++i) {
        const auto& program = programAttributes.get(i);
        gfx::VertexAttribute* drawable = drawableAttributes ? drawableAttributes->get(i).get() : nullptr;
        if (!program) {
            if (drawable) {
                drawable->setDirty(false);
            }
            continue;
        }
        // The drawable's data takes precedence over the program's, but location, stride and GL
        // type come from the program, since they have to match the shader.
        auto& attribute = static_cast<VertexAttributeGL&>(drawable ? *drawable : *program);
        const auto& programGL = static_cast<const VertexAttributeGL&>(*program);
        const std::size_t stride = programGL.getStride();
        const int location = programGL.getIndex();
        // GL reports -1 for an attribute the linked program does not use.
        if (location < 0) {
            continue;
        }
        ensure(static_cast<std::size_t>(location));

        // Shared data keeps its buffer in backendBuffer, so attributes reading the same data use
        // one buffer. Empty shared data falls through to the attribute's own items.
        if (const auto& shared = attribute.getSharedRawData()) {
            const std::size_t size = shared->getRawCount() * shared->getRawSize();
            if (size >= 1) {
                auto* resource = dynamic_cast<VertexBufferResource*>(shared->backendBuffer.get());
                if (resource != nullptr && resource->getSize() >= size) {
                    // The data's modification time is recorded, not the time of the upload, so the
                    // next attribute sharing this data finds it current and does not upload it
                    // again.
                    if (resource->getLastUpdated() < shared->getModifiedTime()) {
                        uploadPass.updateVertexBufferResource(*resource, shared->getRawData(), size);
                        resource->setLastUpdated(shared->getModifiedTime());
                    }
                } else {
                    auto created =
                        uploadPass.createVertexBufferResource(shared->getRawData(), size, usage, false);
                    // The pointer is read before the move, which leaves created empty.
                    resource = static_cast<VertexBufferResource*>(created.get());
                    shared->backendBuffer = std::move(created);
                }
                bindings[static_cast<std::size_t>(location)] = AttributeBinding{
                    attribute.getSharedType(), attribute.getSharedOffset(), attribute.getSharedStride(),
                    resource, attribute.getSharedVertexOffset()};
                continue;
            }
        }
        // The position's bytes are already in the combined buffer. Only shared data, handled
        // above, can replace that binding.
        if (location == positionLocation) {
            continue;
        }
        if (combined.empty()) {
            reserve();
        }
        const auto& bytes = attribute.getRaw(programGL.getGLType(), lastUpload);
        const std::size_t offset = combined.size();
        // One element per vertex; with a single vertex this also covers the case below.
        if (bytes.size() == stride * vertexCount) {
            combined.insert(combined.end(), bytes.begin(), bytes.end());
        } else if (bytes.size() == stride) {
            // A single value stands for all vertices and is repeated, because the binding steps by
            // the stride for each vertex. A 16-byte value for 100 vertices takes 1600 bytes.
            for (std::size_t v = 0; v < vertexCount; ++v) {
                combined.insert(combined.end(), bytes.begin(), bytes.end());
            }
        } else {
            Log::Warning(Event::General, "Got " + std::to_string(bytes.size()) + " bytes for attribute '" +
                                             std::to_string(i) + "' (" +
                                             std::to_string(programGL.getIndex()) + "), expected " +
                                             std::to_string(stride) + " or " +
                                             std::to_string(stride * vertexCount));
            continue;
        }
        if (drawable) {
            drawable->setDirty(false);
        }
        // The null resource marks the binding as one into the combined buffer.
        bindings[static_cast<std::size_t>(location)] =
            AttributeBinding{program->getDataType(), static_cast<std::uint32_t>(offset),
                             static_cast<std::uint32_t>(stride), nullptr, 0};
        padTo16(combined);
    }

    if (combined.empty()) {
        return bindings;
    }
    auto created = uploadPass.createVertexBufferResource(combined.data(), combined.size(), usage, false);
    auto* resource = static_cast<VertexBufferResource*>(created.get());
    // Bindings to shared data already have a resource and are left as they are.
    for (auto& binding : bindings) {
        if (binding && binding->vertexBufferResource == nullptr) {
            binding->vertexBufferResource = resource;
        }
    }
    buffers.emplace_back(static_cast<VertexBufferResource*>(created.release()));
    return bindings;
}

// Makes no GL call; the next bind() sends the state again, even where it equals the record.
void VertexArray::setDirty() {
    indexBuffer.setDirty();
    for (auto& attribute : attributes_) {
        attribute.dirty = true;
    }
}

void VertexArray::bind(Context& context, const IndexBufferResource* indexBufferResource,
                       const AttributeBindingArray& bindings) {
    // Has to come first: the index buffer and the attribute settings below are stored in whichever
    // vertex array is bound.
    context.bindVertexArray = vertexArray.get();
    indexBuffer = indexBufferResource ? indexBufferResource->getBuffer() : 0;
    if (attributes_.size() < bindings.size()) {
        // New entries start dirty, so even an empty binding reaches GL once.
        attributes_.resize(bindings.size());
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        auto& state = attributes_[i];
        if (!state.dirty && state.binding == bindings[i]) {
            continue;
        }
        state.binding = bindings[i];
        state.dirty = false;
        const auto& binding = state.binding;
        if (binding && binding->vertexBufferResource != nullptr) {
            // glVertexAttribPointer records the buffer bound at the time of the call, so this must
            // precede it.
            context.vertexBuffer = binding->vertexBufferResource->getBuffer();
            const auto format = formatOf(binding->attributeType);
            platform::glEnableVertexAttribArray(static_cast<GLuint>(i));
            // Offset 4, stride 12 and vertex offset 10 give 4 + 12 * 10 = 124 bytes. GL takes this
            // number in the form of a pointer.
            const std::size_t offset =
                binding->attributeOffset + std::size_t{binding->vertexStride} * binding->vertexOffset;
            // GL_FALSE turns off normalisation, so an unsigned byte of 200 reaches the shader as
            // 200.0.
            platform::glVertexAttribPointer(static_cast<GLuint>(i), format.components, format.type, GL_FALSE,
                                            static_cast<GLsizei>(binding->vertexStride),
                                            reinterpret_cast<const void*>(offset));
        } else {
            // The shader then reads the location's constant value instead of an array.
            platform::glDisableVertexAttribArray(static_cast<GLuint>(i));
        }
    }
}

// Narrows each element to float and writes to the program in use, which must be the one the
// location belongs to. Nothing is transposed, so the matrix has to be in column-major order.
void setUniformMatrix4(std::int32_t location, const mat4& matrix) {
    std::array<float, 16> values{};
    for (std::size_t i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(matrix[i]);
    }
    platform::glUniformMatrix4fv(location, 1, GL_FALSE, values.data());
}

} // namespace vlr::gl
