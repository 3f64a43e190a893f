#pragma once

#include <array>
#include <cstdint>

namespace vlr::gfx {

class ColorMode {
public:
    enum class BlendEquation : std::uint8_t {
        Add,
        Subtract,
        ReverseSubtract,
    };

    enum class BlendFactor : std::uint8_t {
        Zero,
        One,
        SrcColor,
        OneMinusSrcColor,
        SrcAlpha,
        OneMinusSrcAlpha,
        DstAlpha,
        OneMinusDstAlpha,
        DstColor,
        OneMinusDstColor,
        SrcAlphaSaturate,
        ConstantColor,
        OneMinusConstantColor,
        ConstantAlpha,
        OneMinusConstantAlpha,
    };

    // Replace writes without blending; the other three blend with the factors.
    enum class BlendFunction : std::uint8_t {
        Replace,
        Add,
        Subtract,
        ReverseSubtract,
    };

    struct Mask {
        bool r = true;
        bool g = true;
        bool b = true;
        bool a = true;

        friend bool operator==(const Mask&, const Mask&) = default;
    };

    BlendFunction blendFunction = BlendFunction::Replace;
    BlendFactor srcFactor = BlendFactor::One;
    BlendFactor dstFactor = BlendFactor::Zero;
    std::array<float, 4> blendColor{0.0f, 0.0f, 0.0f, 0.0f};
    Mask mask;

    static ColorMode disabled() {
        return ColorMode{
            BlendFunction::Replace, BlendFactor::One, BlendFactor::Zero, {}, {false, false, false, false}};
    }
    static ColorMode unblended() { return ColorMode{}; }
    static ColorMode alphaBlended() {
        return ColorMode{BlendFunction::Add, BlendFactor::One, BlendFactor::OneMinusSrcAlpha, {}, {}};
    }
};

} // namespace vlr::gfx
