#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct LineProgram : families::LineShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct LineGradientProgram : families::LineGradientShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct LinePatternProgram : families::LinePatternShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct LineSDFProgram : families::LineSDFShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
