#include <vlr/style/transition_options.hpp>

#include <cmath>

namespace vlr::style {

namespace {

// About 63 years: later than any animation, far from overflowing when added to a steady-clock time.
constexpr double maxNanoseconds = 2e18;

} // namespace

Duration TransitionOptions::fromMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds) || milliseconds <= 0.0) {
        return Duration::zero();
    }
    const double nanoseconds = milliseconds * 1e6;
    if (!(nanoseconds < maxNanoseconds)) {
        return Duration(static_cast<Duration::rep>(maxNanoseconds));
    }
    return Duration(static_cast<Duration::rep>(nanoseconds));
}

} // namespace vlr::style
