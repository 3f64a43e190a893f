#pragma once

namespace vlr::util {

// A cubic Bezier curve from (0, 0) to (1, 1), held as the coefficients of its x and y polynomials.
struct UnitBezier {
    double cx = 0.0;
    double bx = 0.0;
    double ax = 0.0;
    double cy = 0.0;
    double by = 0.0;
    double ay = 0.0;

    constexpr UnitBezier() = default;
    constexpr UnitBezier(double cx_, double bx_, double ax_, double cy_, double by_, double ay_)
        : cx(cx_)
        , bx(bx_)
        , ax(ax_)
        , cy(cy_)
        , by(by_)
        , ay(ay_) {}

    // From the control points (x1, y1) and (x2, y2).
    static UnitBezier fromControlPoints(double x1, double y1, double x2, double y2);

    double sampleCurveX(double t) const { return ((ax * t + bx) * t + cx) * t; }
    double sampleCurveY(double t) const { return ((ay * t + by) * t + cy) * t; }
    double sampleCurveDerivativeX(double t) const { return (3.0 * ax * t + 2.0 * bx) * t + cx; }

    // The parameter t at which x(t) is within epsilon of x.
    double solveX(double x, double epsilon) const;
    // The curve's y at the given x.
    double solve(double x, double epsilon) const { return sampleCurveY(solveX(x, epsilon)); }

    friend bool operator==(const UnitBezier&, const UnitBezier&) = default;
};

} // namespace vlr::util
