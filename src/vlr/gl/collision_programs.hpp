#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct CollisionBoxProgram : families::CollisionBoxShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct CollisionCircleProgram : families::CollisionCircleShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
