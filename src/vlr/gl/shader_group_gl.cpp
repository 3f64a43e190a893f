#include <vlr/gl/shader_group_gl.hpp>

namespace vlr::gl {

void registerShaderGroups(gfx::ShaderRegistry&, const ProgramParameters&) {
    // Each family registers here, with its number, as its GLSL sources are added.
}

} // namespace vlr::gl
