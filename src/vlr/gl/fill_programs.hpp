/*
 * Pairs each fill shader family with the vertex and fragment source that implement it. A program
 * type inherits its family's tables and adds two static strings, so code templated on the type can
 * read both without creating an object.
 */
#pragma once

#include <vlr/gl/program_tables.hpp>

#include <string>

// The GLSL sources of the families, joined to their binding tables.
namespace vlr::gl {

struct FillProgram : families::FillShader {
    // Both stages link into one program, so an output changed here needs the matching input in
    // `fragment`.
    static const std::string vertex;
    static const std::string fragment;
};

struct FillOutlineProgram : families::FillOutlineShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct FillPatternProgram : families::FillPatternShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct FillOutlinePatternProgram : families::FillOutlinePatternShader {
    static const std::string vertex;
    static const std::string fragment;
};

struct FillOutlineTriangulatedProgram : families::FillOutlineTriangulatedShader {
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
