/*
 * Describes pieces of GL state as types without instances, all shaped alike: a Type, a Default and
 * a static set(). One template can so hold different states, as State does with BindElementBuffer
 * in VertexArray. A call to set() goes straight to GL and updates no record, so calling it past
 * the holder leaves the holder with an outdated value. States with several parts use a small
 * struct whose equality compares every member, so a change in one part counts as a change of the
 * whole.
 */
#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gl/enum.hpp>

#include <array>
#include <cstdint>

// The GL state values the context caches: each names its type, its value at context creation
// and the GL call that sets it.
namespace vlr::gl::value {

// Counts units from 0; set() adds GL_TEXTURE0.
struct ActiveTextureUnit {
    using Type = std::uint8_t;
    static constexpr Type Default = 0;
    static void set(const Type&);
};

struct BindFramebuffer {
    using Type = std::uint32_t;
    // Name 0 is GL's default framebuffer.
    static constexpr Type Default = 0;
    static void set(const Type&);
};

// The corner is signed because a viewport may begin outside the framebuffer; the sizes are
// unsigned and are cast to GLsizei when set.
struct ViewportRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ViewportRect&, const ViewportRect&) = default;
};

struct Viewport {
    using Type = ViewportRect;
    static constexpr Type Default{};
    static void set(const Type&);
};

struct ScissorTest {
    using Type = bool;
    static constexpr Type Default = false;
    static void set(const Type&);
};

// On the active texture unit.
struct BindTexture {
    using Type = std::uint32_t;
    static constexpr Type Default = 0;
    static void set(const Type&);
};

struct Program {
    using Type = std::uint32_t;
    // Name 0 means that no program is in use.
    static constexpr Type Default = 0;
    static void set(const Type&);
};

// Vertex attribute pointers take the buffer bound here at the moment they are specified, so it
// must be set before them.
struct BindVertexBuffer {
    using Type = std::uint32_t;
    static constexpr Type Default = 0;
    static void set(const Type&);
};

// Belongs to the bound vertex array: cached for vertex array 0 only.
struct BindElementBuffer {
    using Type = std::uint32_t;
    static constexpr Type Default = 0;
    static void set(const Type&);
};

struct BindVertexArray {
    using Type = std::uint32_t;
    // Name 0 is the default vertex array.
    static constexpr Type Default = 0;
    static void set(const Type&);
};

struct PixelStorePack {
    using Type = std::int32_t;
    // Rows start on multiples of 4 bytes, as GL itself begins. A row of 5 one-byte pixels then
    // takes 8 bytes.
    static constexpr Type Default = 4;
    static void set(const Type&);
};

// The same row alignment for uploads: tightly packed rows whose length is no multiple of 4 need 1
// here.
struct PixelStoreUnpack {
    using Type = std::int32_t;
    static constexpr Type Default = 4;
    static void set(const Type&);
};

struct StencilFuncValue {
    gfx::CompareFunction func = gfx::CompareFunction::Always;
    std::int32_t ref = 0;
    // All bits set, so the reference and the stored value are compared in full.
    std::uint32_t mask = ~0u;

    friend bool operator==(const StencilFuncValue&, const StencilFuncValue&) = default;
};

struct StencilFunc {
    using Type = StencilFuncValue;
    static constexpr Type Default{};
    static void set(const Type&);
};

struct StencilMask {
    using Type = std::uint32_t;
    // All bits may be written. The mask also limits what a stencil clear changes.
    static constexpr Type Default = ~0u;
    static void set(const Type&);
};

// While this is off, GL neither tests against the stencil buffer nor changes it.
struct StencilTest {
    using Type = bool;
    static constexpr Type Default = false;
    static void set(const Type&);
};

// What happens to the stored value when the stencil test fails, when only the depth test fails,
// and when both pass.
struct StencilOpValue {
    gfx::StencilOp fail = gfx::StencilOp::Keep;
    gfx::StencilOp depthFail = gfx::StencilOp::Keep;
    gfx::StencilOp pass = gfx::StencilOp::Keep;

    friend bool operator==(const StencilOpValue&, const StencilOpValue&) = default;
};

struct StencilOp {
    using Type = StencilOpValue;
    static constexpr Type Default{};
    static void set(const Type&);
};

struct DepthRangeValue {
    float min = 0.0f;
    float max = 1.0f;

    friend bool operator==(const DepthRangeValue&, const DepthRangeValue&) = default;
};

struct DepthRange {
    using Type = DepthRangeValue;
    static constexpr Type Default{0.0f, 1.0f};
    static void set(const Type&);
};

struct DepthMask {
    using Type = bool;
    // Has to be true for a depth clear to take effect, too.
    static constexpr Type Default = true;
    static void set(const Type&);
};

// While this is off GL writes no depth either, whatever DepthMask says.
struct DepthTest {
    using Type = bool;
    static constexpr Type Default = false;
    static void set(const Type&);
};

struct DepthFunc {
    using Type = gfx::CompareFunction;
    static constexpr Type Default = gfx::CompareFunction::Less;
    static void set(const Type&);
};

struct Blend {
    using Type = bool;
    static constexpr Type Default = true;
    static void set(const Type&);
};

struct BlendEquation {
    using Type = BlendEquationType;
    static constexpr Type Default = BlendEquationType::Add;
    static void set(const Type&);
};

// One and Zero replace the target's colour with the source's, as if blending were off.
struct BlendFuncValue {
    gfx::BlendFactor src = gfx::BlendFactor::One;
    gfx::BlendFactor dst = gfx::BlendFactor::Zero;

    friend bool operator==(const BlendFuncValue&, const BlendFuncValue&) = default;
};

struct BlendFunc {
    using Type = BlendFuncValue;
    static constexpr Type Default{};
    static void set(const Type&);
};

struct BlendColor {
    using Type = std::array<float, 4>;
    static constexpr Type Default{0.0f, 0.0f, 0.0f, 0.0f};
    static void set(const Type&);
};

struct ColorMask {
    using Type = gfx::ColorMode::Mask;
    // The mask also applies to colour clears.
    static constexpr Type Default = gfx::ColorMode::allChannels();
    static void set(const Type&);
};

struct ClearDepth {
    using Type = float;
    // The far end of the default depth range.
    static constexpr Type Default = 1.0f;
    static void set(const Type&);
};

struct ClearColor {
    using Type = std::array<float, 4>;
    static constexpr Type Default{0.0f, 0.0f, 0.0f, 0.0f};
    static void set(const Type&);
};

struct ClearStencil {
    using Type = std::int32_t;
    static constexpr Type Default = 0;
    static void set(const Type&);
};

struct LineWidth {
    using Type = float;
    static constexpr Type Default = 1.0f;
    static void set(const Type&);
};

struct BindRenderbuffer {
    using Type = std::uint32_t;
    static constexpr Type Default = 0;
    static void set(const Type&);
};

struct CullFace {
    using Type = bool;
    static constexpr Type Default = false;
    static void set(const Type&);
};

// Takes effect only while CullFace is on.
struct CullFaceSide {
    using Type = gfx::CullFaceMode::Side;
    static constexpr Type Default = gfx::CullFaceMode::Back;
    static void set(const Type&);
};

// Tells GL which winding makes a triangle front-facing, and thereby which triangles CullFaceSide
// removes.
struct CullFaceWinding {
    using Type = gfx::CullFaceMode::Winding;
    static constexpr Type Default = gfx::CullFaceMode::CounterClockwise;
    static void set(const Type&);
};

} // namespace vlr::gl::value
