#pragma once

#include <cstdint>

namespace vlr::gfx {

// Comparison functions shared by the depth and stencil tests, in the backend's table order.
enum class CompareFunction : std::uint8_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

enum class DepthMaskType : std::uint8_t {
    ReadOnly = 0,
    ReadWrite = 1,
};

struct DepthMode {
    CompareFunction func = CompareFunction::Always;
    DepthMaskType mask = DepthMaskType::ReadOnly;
    float rangeMin = 0;
    float rangeMax = 1;

    // No depth test and no depth writes.
    static constexpr DepthMode disabled() { return {}; }

    friend bool operator==(const DepthMode&, const DepthMode&) = default;
};

} // namespace vlr::gfx
