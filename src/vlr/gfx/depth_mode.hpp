#pragma once

#include <cstdint>

namespace vlr::gfx {

// The comparison functions of the depth and the stencil test.
enum class CompareFunction : std::uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

struct Range {
    float min = 0.0f;
    float max = 1.0f;

    friend bool operator==(const Range&, const Range&) = default;
};

class DepthMode {
public:
    enum class Mask : std::uint8_t {
        ReadOnly,
        ReadWrite,
    };

    CompareFunction func = CompareFunction::Always;
    Mask mask = Mask::ReadOnly;
    Range range{0.0f, 1.0f};

    static DepthMode disabled() { return DepthMode{CompareFunction::Always, Mask::ReadOnly, {0.0f, 1.0f}}; }
};

} // namespace vlr::gfx
