#pragma once

#include <cstdint>

namespace vlr::gfx {

class CullFaceMode {
public:
    enum class Side : std::uint8_t {
        Front,
        Back,
        FrontAndBack,
    };

    enum class Winding : std::uint8_t {
        Clockwise,
        CounterClockwise,
    };

    bool enabled = false;
    Side side = Side::Back;
    Winding winding = Winding::CounterClockwise;

    static CullFaceMode disabled() { return CullFaceMode{}; }
};

} // namespace vlr::gfx
