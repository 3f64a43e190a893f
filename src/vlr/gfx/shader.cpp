/*
 * Numbers shaders from one atomic counter, so concurrent constructions get different IDs.
 */
#include <vlr/gfx/shader.hpp>

#include <atomic>

namespace vlr::gfx {

namespace {
std::atomic<std::uint64_t> nextShaderID{0};
} // namespace

Shader::Shader()
    : id_(nextShaderID.fetch_add(1)) {}

} // namespace vlr::gfx
