/*
 * Wraps one GL sync object that is replaced on each insert and polled without blocking.
 */
#include <vlr/gl/fence.hpp>

#include <vlr/gl/debugging.hpp>

#include <stdexcept>

namespace vlr::gl {

Fence::~Fence() {
    if (sync_ != nullptr) {
        platform::glDeleteSync(sync_);
    }
}

void Fence::insert() {
    if (sync_ != nullptr) {
        platform::glDeleteSync(sync_);
    }
    sync_ = platform::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

bool Fence::isSignaled() const {
    if (sync_ == nullptr) {
        return false;
    }
    // The zero timeout makes this a poll; the flush bit sends the fence to the GPU, without which
    // repeated polls might never succeed.
    switch (platform::glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, 0)) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED:
        return true;
    case GL_WAIT_FAILED:
        throw std::runtime_error("glClientWaitSync failed. " + glErrors());
    default:
        return false;
    }
}

} // namespace vlr::gl
