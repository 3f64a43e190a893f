/*
 * Writes the GLSL text through which a paint property comes either from a vertex attribute or from
 * a uniform block. The four functions must get the same property list for a program, because the
 * declarations and the statements guard each name with the same HAS_UNIFORM_u_ define. Whichever
 * branch the preprocessor keeps, the rest of main() finds the value under the property's plain
 * name.
 */
#include <vlr/gl/paint_property_glsl.hpp>

namespace vlr::gl::glsl {

namespace {

std::string typeOf(const PaintProperty& property) {
    return property.kind == PropertyKind::Number ? "float" : "vec4";
}

std::string attributeTypeOf(const PaintProperty& property) {
    return property.kind == PropertyKind::Number ? "vec2" : "vec4";
}

std::string define(const PaintProperty& property) {
    return std::string("HAS_UNIFORM_u_") + property.name;
}

} // namespace

const char* const overdrawInspector = R"(#ifdef OVERDRAW_INSPECTOR
    fragColor = vec4(1.0);
#endif
)";

std::string vertexDeclarations(Properties properties) {
    std::string text;
    for (const PaintProperty& p : properties) {
        text += "#ifndef " + define(p) + "\n";
        // A Number named width at location 7 with precision lowp gives "layout (location = 7) in
        // lowp vec2 a_width;".
        text += "layout (location = " + std::to_string(p.location) + ") in " + p.precision + " " +
                attributeTypeOf(p) + " a_" + p.name + ";\n";
        if (p.inFragment) {
            text += std::string("out ") + p.precision + " " + typeOf(p) + " " + p.name + ";\n";
        }
        text += "#endif\n";
    }
    return text;
}

std::string vertexResolution(Properties properties) {
    std::string text;
    for (const PaintProperty& p : properties) {
        const std::string local = std::string(p.precision) + " " + typeOf(p) + " ";
        std::string value;
        switch (p.kind) {
        case PropertyKind::Color:
            value = std::string("unpack_mix_color(a_") + p.name + ", u_" + p.name + "_t)";
            break;
        case PropertyKind::Number:
            value = std::string("unpack_mix_vec2(a_") + p.name + ", u_" + p.name + "_t)";
            break;
        case PropertyKind::PassThrough:
            value = std::string("a_") + p.name;
            break;
        }
        text += "#ifndef " + define(p) + "\n";
        // The varying is assigned, not declared again: a local of the same name would hide it and
        // leave the fragment stage without a value.
        if (p.inFragment) {
            text += std::string("    ") + p.name + " = " + value + ";\n";
        } else {
            text += "    " + local + p.name + " = " + value + ";\n";
        }
        text += "#else\n";
        // With the define there is no varying of this name, so a local can take it.
        text += "    " + local + p.name + " = u_" + p.name + ";\n";
        text += "#endif\n";
    }
    return text;
}

std::string fragmentDeclarations(Properties properties) {
    std::string text;
    for (const PaintProperty& p : properties) {
        if (!p.inFragment) {
            continue;
        }
        text += "#ifndef " + define(p) + "\n";
        text += std::string("in ") + p.precision + " " + typeOf(p) + " " + p.name + ";\n";
        text += "#endif\n";
    }
    return text;
}

std::string fragmentResolution(Properties properties) {
    std::string text;
    for (const PaintProperty& p : properties) {
        if (!p.inFragment) {
            continue;
        }
        // Only the define case needs a local; otherwise the incoming varying already bears the
        // name.
        text += "#ifdef " + define(p) + "\n";
        text += std::string("    ") + p.precision + " " + typeOf(p) + " " + p.name + " = u_" + p.name + ";\n";
        text += "#endif\n";
    }
    return text;
}

} // namespace vlr::gl::glsl
