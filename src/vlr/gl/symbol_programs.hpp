#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct SymbolIconProgram : families::SymbolIconShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct SymbolSDFProgram : families::SymbolSDFShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct SymbolTextAndIconProgram : families::SymbolTextAndIconShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
