#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct FillExtrusionProgram : families::FillExtrusionShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct FillExtrusionPatternProgram : families::FillExtrusionPatternShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
