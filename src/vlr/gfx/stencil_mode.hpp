#pragma once

#include <vlr/gfx/depth_mode.hpp>

#include <cstdint>

namespace vlr::gfx {

class StencilMode {
public:
    enum class Op : std::uint8_t {
        Zero,
        Keep,
        Replace,
        Increment,
        Decrement,
        Invert,
        IncrementWrap,
        DecrementWrap,
    };

    // The test mask means nothing for Never and Always.
    CompareFunction test = CompareFunction::Always;
    std::uint32_t testMask = 0;
    std::int32_t ref = 0;
    std::uint32_t writeMask = 0;
    Op fail = Op::Keep;
    Op depthFail = Op::Keep;
    Op pass = Op::Keep;

    static StencilMode disabled() { return StencilMode{}; }
};

} // namespace vlr::gfx
