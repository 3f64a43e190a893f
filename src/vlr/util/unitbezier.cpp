#include <vlr/util/unitbezier.hpp>

#include <cmath>

namespace vlr::util {

UnitBezier UnitBezier::fromControlPoints(double x1, double y1, double x2, double y2) {
    UnitBezier curve;
    curve.cx = 3.0 * x1;
    curve.bx = std::fma(x2 - x1, 3.0, -curve.cx);
    curve.ax = std::fma(x1, -3.0, 1.0) - curve.bx;
    curve.cy = 3.0 * y1;
    curve.by = std::fma(y2 - y1, 3.0, -curve.cy);
    curve.ay = std::fma(y1, -3.0, 1.0) - curve.by;
    return curve;
}

double UnitBezier::solveX(double x, double epsilon) const {
    // Newton's method converges fast where the slope is steep enough.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = sampleCurveX(t) - x;
        if (std::fabs(error) < epsilon) {
            return t;
        }
        const double slope = sampleCurveDerivativeX(t);
        if (std::fabs(slope) < 1e-6) {
            break;
        }
        t = t - error / slope;
    }

    // Bisection always ends.
    if (x < 0.0) {
        return 0.0;
    }
    if (x > 1.0) {
        return 1.0;
    }
    double t0 = 0.0;
    double t1 = 1.0;
    t = x;
    while (t0 < t1) {
        const double value = sampleCurveX(t);
        if (std::fabs(value - x) < epsilon) {
            return t;
        }
        if (x > value) {
            t0 = t;
        } else {
            t1 = t;
        }
        const double next = (t1 - t0) * 0.5 + t0;
        if (next == t) {
            // The interval cannot shrink any further: an epsilon below the spacing of doubles here
            // would otherwise repeat the same step forever.
            break;
        }
        t = next;
    }
    return t;
}

} // namespace vlr::util
