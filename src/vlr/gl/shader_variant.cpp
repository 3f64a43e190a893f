#include <vlr/gl/shader_variant.hpp>

#include <cstdio>

namespace vlr::gl {

std::uint64_t propertiesHash(const gfx::PropertiesAsUniforms& properties) {
    std::uint64_t product = 1;
    std::uint64_t sum = 0;
    for (const std::uint64_t index : properties.indices) {
        product *= (index + 1) * 1099511628211u;
        sum += index;
    }
    return (product ^ sum) + 0x9e3779b9u;
}

std::uint64_t shaderVariantHash(std::uint64_t propertiesHash, std::uint64_t parametersHash) {
    return propertiesHash ^ (parametersHash + 0x9e3779b9u + (propertiesHash << 6) + (propertiesHash >> 2));
}

std::string shaderVariantKey(std::string_view family, std::uint64_t hash) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(hash));
    std::string key(family);
    key += '#';
    key += digits;
    return key;
}

std::string uniformDefines(const gfx::PropertiesAsUniforms& properties) {
    std::string defines;
    defines.reserve(properties.names.size() * 48);
    for (std::string_view name : properties.names) {
        if (name.size() >= 2 && name[0] == 'a' && name[1] == '_') {
            name.remove_prefix(2);
        }
        defines += "#define HAS_UNIFORM_u_";
        defines += name;
        defines += '\n';
    }
    return defines;
}

} // namespace vlr::gl
