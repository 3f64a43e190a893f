/*
 * Turns a block's field table into GLSL text, one line per field in table order, with the words
 * for precision and type taken from the two glslName overloads.
 */
#include <vlr/shaders/std140.hpp>

namespace vlr::shaders::std140 {

const char* glslName(Type type) {
    switch (type) {
    case Type::Float:
        return "float";
    case Type::Bool:
        return "bool";
    case Type::Int:
        return "int";
    case Type::Vec2:
        return "vec2";
    case Type::Vec3:
        return "vec3";
    case Type::Vec4:
        return "vec4";
    case Type::Mat4:
        return "mat4";
    }
    // Reached only by a value outside the enumerators. Having no default case lets compilers warn
    // when a new Type is not handled.
    return "";
}

const char* glslName(Precision precision) {
    switch (precision) {
    case Precision::Low:
        return "lowp";
    case Precision::Medium:
        return "mediump";
    case Precision::High:
        return "highp";
    case Precision::Default:
        break;
    }
    return "";
}

std::string declaration(std::string_view blockName, const Field* fields, std::size_t count) {
    std::string text = "layout (std140) uniform ";
    text += blockName;
    text += " {\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += "    ";
        // Default has an empty name, so the test also avoids a stray space: High with Vec2 gives
        // "highp vec2 u_size;", Default gives "vec2 u_size;".
        if (fields[i].precision != Precision::Default) {
            text += glslName(fields[i].precision);
            text += ' ';
        }
        text += glslName(fields[i].type);
        text += ' ';
        text += fields[i].name;
        text += ";\n";
    }
    // No instance name follows the brace, so shaders use the members by their bare names.
    text += "};\n";
    return text;
}

} // namespace vlr::shaders::std140
