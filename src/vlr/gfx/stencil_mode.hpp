#pragma once

#include <vlr/gfx/depth_mode.hpp>

#include <cstdint>

namespace vlr::gfx {

enum class StencilOp : std::uint8_t {
    Zero = 0,
    Keep = 1,
    Replace = 2,
    Increment = 3,
    Decrement = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7,
};

struct StencilMode {
    // Never and Always ignore the test mask.
    CompareFunction func = CompareFunction::Always;
    std::uint32_t testMask = 0;
    std::int32_t ref = 0;
    std::uint32_t writeMask = 0;
    StencilOp fail = StencilOp::Keep;
    StencilOp depthFail = StencilOp::Keep;
    StencilOp pass = StencilOp::Keep;

    // "Always" with write mask 0 turns the stencil test off.
    static constexpr StencilMode disabled() { return {}; }
    bool isDisabled() const { return func == CompareFunction::Always && writeMask == 0; }

    friend bool operator==(const StencilMode&, const StencilMode&) = default;
};

} // namespace vlr::gfx
