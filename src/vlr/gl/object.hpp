#pragma once

#include <cstdint>
#include <utility>

namespace vlr::gl {

class Context;

// Each deleter hands a GL name back to its context, which deletes it at the next cleanup point:
// nothing is deleted while the frame that may still use the name is being encoded.
struct ProgramDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};
struct ShaderDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};
struct BufferDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};
struct TextureDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};
struct VertexArrayDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};
struct FramebufferDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};
struct RenderbufferDeleter {
    Context* context = nullptr;
    void operator()(std::uint32_t name) const;
};

// Owns one GL name; moving it moves the ownership.
template <class Deleter> class UniqueObject {
public:
    UniqueObject() = default;
    UniqueObject(std::uint32_t name, Context& context)
        : name_(name)
        , deleter_{&context}
        , owning_(true) {}
    UniqueObject(UniqueObject&& other) noexcept
        : name_(other.name_)
        , deleter_(other.deleter_)
        , owning_(std::exchange(other.owning_, false)) {}
    UniqueObject& operator=(UniqueObject&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = other.name_;
            deleter_ = other.deleter_;
            owning_ = std::exchange(other.owning_, false);
        }
        return *this;
    }
    UniqueObject(const UniqueObject&) = delete;
    UniqueObject& operator=(const UniqueObject&) = delete;
    ~UniqueObject() { reset(); }

    std::uint32_t get() const { return name_; }
    std::uint32_t operator*() const { return name_; }
    explicit operator bool() const { return owning_ && name_ != 0; }

    // Gives the name up without deleting it.
    std::uint32_t release() {
        owning_ = false;
        return name_;
    }

    void reset() {
        if (owning_ && name_ != 0 && deleter_.context != nullptr) {
            deleter_(name_);
        }
        owning_ = false;
    }

private:
    std::uint32_t name_ = 0;
    Deleter deleter_;
    bool owning_ = false;
};

using UniqueProgram = UniqueObject<ProgramDeleter>;
using UniqueShader = UniqueObject<ShaderDeleter>;
using UniqueBuffer = UniqueObject<BufferDeleter>;
using UniqueTexture = UniqueObject<TextureDeleter>;
using UniqueVertexArray = UniqueObject<VertexArrayDeleter>;
using UniqueFramebuffer = UniqueObject<FramebufferDeleter>;
using UniqueRenderbuffer = UniqueObject<RenderbufferDeleter>;

} // namespace vlr::gl
