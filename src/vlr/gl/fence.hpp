#pragma once

#include <vlr/gl/gl_functions.hpp>

namespace vlr::gl {

// Marks a point in GL's command stream, to learn when the GPU has passed it. Render thread.
class Fence {
public:
    Fence() = default;
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;
    ~Fence();

    void insert();
    // False until inserted and passed; throws "glClientWaitSync failed. " with the GL errors when
    // GL cannot tell.
    bool isSignaled() const;

private:
    GLsync sync_ = nullptr;
};

} // namespace vlr::gl
