#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Uniform blocks in the std140 layout, each written once as a table of fields from which both
// the CPU record and the GLSL declaration are generated, so that the two agree byte for byte:
//
//   #define VLR_EXAMPLE_UBO(X, S) X(S, Vec2, High, u_size) X(S, Float, Low, example_pad1) ...
//   VLR_UNIFORM_BLOCK(ExampleUBO, 3, VLR_EXAMPLE_UBO)
//
// Compilation fails when the record's layout differs from std140 or its size is not a multiple
// of 16 bytes; blocks reach both through their own pad fields.
namespace vlr::shaders::std140 {

enum class Type : std::uint8_t {
    Float,
    Bool,
    Int,
    Vec2,
    Vec3,
    Vec4,
    Mat4,
};

enum class Precision : std::uint8_t {
    // The stage's own: high in vertex stages, medium in fragment stages.
    Default,
    Low,
    Medium,
    High,
};

// The CPU type of a field: a bool is a 32-bit word, matrices are column-major.
template <Type> struct CppType;
template <> struct CppType<Type::Float> { using type = float; };
template <> struct CppType<Type::Bool> { using type = std::uint32_t; };
template <> struct CppType<Type::Int> { using type = std::int32_t; };
template <> struct CppType<Type::Vec2> { using type = std::array<float, 2>; };
template <> struct CppType<Type::Vec3> { using type = std::array<float, 3>; };
template <> struct CppType<Type::Vec4> { using type = std::array<float, 4>; };
template <> struct CppType<Type::Mat4> { using type = std::array<float, 16>; };

constexpr std::size_t sizeOf(Type type) {
    switch (type) {
    case Type::Vec2:
        return 8;
    case Type::Vec3:
        return 12;
    case Type::Vec4:
        return 16;
    case Type::Mat4:
        return 64;
    default:
        return 4;
    }
}

constexpr std::size_t alignmentOf(Type type) {
    switch (type) {
    case Type::Vec2:
        return 8;
    case Type::Vec3:
    case Type::Vec4:
    case Type::Mat4:
        return 16;
    default:
        return 4;
    }
}

struct Field {
    std::string_view name;
    Type type;
    Precision precision;
};

// Each field's offset by the std140 rules.
template <std::size_t N> constexpr std::array<std::size_t, N> offsetsOf(const std::array<Field, N>& fields) {
    std::array<std::size_t, N> offsets{};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t alignment = alignmentOf(fields[i].type);
        offset = (offset + alignment - 1) / alignment * alignment;
        offsets[i] = offset;
        offset += sizeOf(fields[i].type);
    }
    return offsets;
}

// The block's size by the std140 rules: the end of its last field, rounded up to 16.
template <std::size_t N> constexpr std::size_t sizeOf(const std::array<Field, N>& fields) {
    if constexpr (N == 0) {
        return 0;
    } else {
        const std::size_t end = offsetsOf(fields)[N - 1] + sizeOf(fields[N - 1].type);
        return (end + 15) / 16 * 16;
    }
}

template <std::size_t N> constexpr bool endsOnItsLastField(const std::array<Field, N>& fields) {
    if constexpr (N == 0) {
        return true;
    } else {
        return offsetsOf(fields)[N - 1] + sizeOf(fields[N - 1].type) == sizeOf(fields);
    }
}

template <std::size_t N>
constexpr bool sameOffsets(const std::array<std::size_t, N>& a, const std::array<std::size_t, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

const char* glslName(Type type);
const char* glslName(Precision precision);

// "layout (std140) uniform NAME {\n    highp vec2 u_size;\n    ...\n};\n"
std::string declaration(std::string_view blockName, const Field* fields, std::size_t count);

template <class Block> std::string declaration() {
    return declaration(Block::name, Block::fields.data(), Block::fields.size());
}

} // namespace vlr::shaders::std140

#define VLR_STD140_MEMBER(S, kind, precision, name)                                                          \
    ::vlr::shaders::std140::CppType<::vlr::shaders::std140::Type::kind>::type name;
#define VLR_STD140_FIELD(S, kind, precision, name)                                                           \
    ::vlr::shaders::std140::Field{#name, ::vlr::shaders::std140::Type::kind,                                 \
                                  ::vlr::shaders::std140::Precision::precision},
#define VLR_STD140_OFFSET(S, kind, precision, name) offsetof(S, name),

// The CPU record `Name` of a block bound at `bindingPoint`, with its fields' table.
#define VLR_UNIFORM_BLOCK(Name, bindingPoint_, FIELDS)                                                       \
    struct Name {                                                                                            \
        FIELDS(VLR_STD140_MEMBER, Name)                                                                      \
        static constexpr std::string_view name = #Name;                                                      \
        static constexpr std::uint32_t bindingPoint = bindingPoint_;                                         \
        static constexpr std::array fields{FIELDS(VLR_STD140_FIELD, Name)};                                  \
    };                                                                                                       \
    static_assert(::vlr::shaders::std140::sameOffsets(                                                       \
                      ::vlr::shaders::std140::offsetsOf(Name::fields),                                       \
                      std::array<std::size_t, Name::fields.size()>{FIELDS(VLR_STD140_OFFSET, Name)}),        \
                  #Name " does not follow std140");                                                          \
    static_assert(sizeof(Name) == ::vlr::shaders::std140::sizeOf(Name::fields),                              \
                  #Name " has the wrong size");                                                              \
    static_assert(::vlr::shaders::std140::endsOnItsLastField(Name::fields),                                  \
                  #Name " must end on its own pad fields")
