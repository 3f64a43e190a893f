#pragma once

#include <vlr/gfx/shader_group.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vlr::gl {

// The hash of the property indices given as uniforms; independent of the set's order.
std::uint64_t propertiesHash(const gfx::PropertiesAsUniforms& properties);
// The variant's hash: the properties' hash combined with the program parameters' hash.
std::uint64_t shaderVariantHash(std::uint64_t propertiesHash, std::uint64_t parametersHash);
// "FamilyName#" and the hash in lower-case hexadecimal.
std::string shaderVariantKey(std::string_view family, std::uint64_t hash);
// One "#define HAS_UNIFORM_u_NAME" line per attribute given as a uniform ("a_color" gives
// "u_color").
std::string uniformDefines(const gfx::PropertiesAsUniforms& properties);

} // namespace vlr::gl
