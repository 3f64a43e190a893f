#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct BackgroundProgram : families::BackgroundShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct BackgroundPatternProgram : families::BackgroundPatternShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
