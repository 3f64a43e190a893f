#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct LocationIndicatorProgram : families::LocationIndicatorShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct LocationIndicatorTexturedProgram : families::LocationIndicatorTexturedShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
