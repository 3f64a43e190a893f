#pragma once

namespace vlr::style {

// The two ends a pattern image or a dash array fades between as the zoom crosses an integer.
template <class T> class CrossFaded {
public:
    T from;
    T to;

    friend bool operator==(const CrossFaded&, const CrossFaded&) = default;
};

} // namespace vlr::style
