/*
 * Describes how a fragment's colour is combined with the target's: a blend function, two factors,
 * a constant colour and a channel mask. The named factories start from the defaults, which replace
 * and write nothing, and change only what they need. Modes are plain values, so a cached one can
 * be compared with the next to see whether anything changed.
 */
#pragma once

#include <vlr/util/color.hpp>

#include <cstdint>

namespace vlr::gfx {

// Blend factors in the backend's table order.
enum class BlendFactor : std::uint8_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    OneMinusSrcColor = 3,
    SrcAlpha = 4,
    OneMinusSrcAlpha = 5,
    DstAlpha = 6,
    OneMinusDstAlpha = 7,
    DstColor = 8,
    OneMinusDstColor = 9,
    SrcAlphaSaturate = 10,
    ConstantColor = 11,
    OneMinusConstantColor = 12,
    ConstantAlpha = 13,
    OneMinusConstantAlpha = 14,
};

struct ColorMode {
    // Stored indices of the blend alternatives; only Replace carries no factors.
    enum class BlendFunction : std::uint32_t {
        ReverseSubtract = 0,
        Subtract = 1,
        Add = 2,
        Replace = 3,
    };

    struct Mask {
        bool r = false;
        bool g = false;
        bool b = false;
        bool a = false;
        friend bool operator==(const Mask&, const Mask&) = default;
    };

    BlendFunction blendFunction = BlendFunction::Replace;
    BlendFactor srcFactor = BlendFactor::One;
    BlendFactor dstFactor = BlendFactor::Zero;
    Color blendColor = Color(0, 0, 0, 0);
    // Writes no colour until a mode with channels is set.
    Mask mask;

    static constexpr Mask allChannels() { return {true, true, true, true}; }
    static ColorMode disabled() { return {}; }
    static ColorMode unblended() {
        ColorMode mode;
        mode.mask = allChannels();
        return mode;
    }
    // Expects colour already multiplied by alpha, hence One for the source: a half-opaque white
    // stored as 0.5 over a target of 0.4 gives 0.5 + 0.4 x (1 - 0.5) = 0.7.
    static ColorMode alphaBlended() {
        ColorMode mode;
        mode.blendFunction = BlendFunction::Add;
        mode.srcFactor = BlendFactor::One;
        mode.dstFactor = BlendFactor::OneMinusSrcAlpha;
        mode.mask = allChannels();
        return mode;
    }
    static ColorMode additive() {
        ColorMode mode;
        mode.blendFunction = BlendFunction::Add;
        mode.srcFactor = BlendFactor::One;
        mode.dstFactor = BlendFactor::One;
        mode.mask = allChannels();
        return mode;
    }

    bool blends() const { return blendFunction != BlendFunction::Replace; }

    // Factors count only when blending, so two Replace modes that differ just in srcFactor are
    // equal; blendColor and mask are compared in either case.
    friend bool operator==(const ColorMode& a, const ColorMode& b) {
        return a.blendFunction == b.blendFunction && a.blendColor == b.blendColor && a.mask == b.mask &&
               (!a.blends() || (a.srcFactor == b.srcFactor && a.dstFactor == b.dstFactor));
    }
};

} // namespace vlr::gfx
