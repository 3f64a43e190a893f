#pragma once

namespace vlr::style {

// The state of a style property that nothing has set.
class Undefined {
public:
    friend constexpr bool operator==(Undefined, Undefined) { return true; }
};

} // namespace vlr::style
