#pragma once

#include <initializer_list>
#include <string>

// The GLSL of the paint properties a program can take per vertex. Without HAS_UNIFORM_u_<name>
// the vertex stage reads the attribute a_<name> (a colour as two packed colours, a number as its
// two zoom stops) and mixes it with u_<name>_t; with the define both stages read u_<name> from
// the family's blocks. A property the fragment stage needs reaches it as a varying <name>.
namespace vlr::gl::glsl {

enum class PropertyKind {
    Color,  // four floats holding two packed colours
    Number, // two floats, the values at the two zoom stops
    // Four floats (pattern rectangles) taken as they are, without a zoom factor.
    PassThrough,
};

struct PaintProperty {
    const char* name;
    int location;
    PropertyKind kind;
    const char* precision;
    bool inFragment;
};

using Properties = std::initializer_list<PaintProperty>;

// Attribute and varying declarations of the vertex stage.
std::string vertexDeclarations(Properties properties);
// The statements at the top of the vertex main() that give each property its local value, and
// the varying its value.
std::string vertexResolution(Properties properties);
// Varying declarations of the fragment stage.
std::string fragmentDeclarations(Properties properties);
// Locals in the fragment main() for the properties read from blocks.
std::string fragmentResolution(Properties properties);

// Ends every fragment main(): the overdraw inspector paints every fragment opaque white.
extern const char* const overdrawInspector;

} // namespace vlr::gl::glsl
