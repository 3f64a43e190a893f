/*
 * Checks the map's free functions for scale and for Web Mercator projection against values worked
 * out from the sphere's radius. The tables separate two ways of treating bad input: scale
 * arguments and projected meters are clamped to a limit, while a coordinate that cannot be
 * projected throws std::domain_error. The error cases run through a helper that turns the
 * exception into its text.
 */
#include <QVellora/vellora.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double radius = 6378137.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// Returns the message of a std::domain_error, or a text that matches no expected message when
// nothing is thrown. An exception of another type passes through and fails the test.
std::string domainError(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::domain_error& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(Vellora, SupportedRendererType) {
    EXPECT_EQ(QVellora::supportedRendererType(), 3);
}

TEST(Vellora, MetersPerPixelAtLatitude) {
    // The circumference spread over one 512-pixel tile at zoom 0, about 78271.5 meters per pixel.
    // Each further zoom level halves it, and latitude scales it by its cosine, so 60 degrees gives
    // half.
    const double equator = 2 * pi * radius / 512;
    struct Case {
        double latitude;
        double zoom;
        double expected;
    };
    // Out of range input is clamped: latitude to the projection's edge on either side, zoom to 0
    // through 25.5. NaN takes the upper limit in both arguments, so it compares equal to 85.05
    // degrees or to zoom 25.5.
    const std::vector<Case> cases = {
        {0, 0, equator},
        {0, 1, equator / 2},
        {60, 0, equator * std::cos(pi / 3)},
        {90, 3, QVellora::metersPerPixelAtLatitude(85.0511287798066, 3)},
        {-90, 3, QVellora::metersPerPixelAtLatitude(-85.0511287798066, 3)},
        {notANumber, 3, QVellora::metersPerPixelAtLatitude(85.0511287798066, 3)},
        {0, 30, QVellora::metersPerPixelAtLatitude(0, 25.5)},
        {0, notANumber, QVellora::metersPerPixelAtLatitude(0, 25.5)},
        {0, -4, equator},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(QVellora::metersPerPixelAtLatitude(c.latitude, c.zoom), c.expected)
            << c.latitude << " " << c.zoom;
    }
}

TEST(Vellora, ProjectedMeters) {
    struct Case {
        QVellora::Coordinate coordinate;
        // Northing comes first and easting second, matching latitude and longitude in the
        // coordinate. Half the circumference, pi times the radius, is the edge in both directions.
        QVellora::ProjectedMeters expected;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}},
        {{0, 180}, {0, pi * radius}},
        {{0, -180}, {0, -pi * radius}},
        {{85.0511287798066, 0}, {pi * radius, 0}},
        // Beyond the projection's latitude the northing stays at its edge.
        {{89, 0}, {pi * radius, 0}},
        {{-89, 0}, {-pi * radius, 0}},
    };
    for (const auto& c : cases) {
        const auto meters = QVellora::projectedMetersForCoordinate(c.coordinate);
        EXPECT_NEAR(meters.first, c.expected.first, 1e-6) << c.coordinate.first;
        EXPECT_NEAR(meters.second, c.expected.second, 1e-6) << c.coordinate.second;
    }
    // The two functions must undo each other, within the rounding of the logarithm and
    // exponential.
    const auto back =
        QVellora::coordinateForProjectedMeters(QVellora::projectedMetersForCoordinate({45, 10}));
    EXPECT_NEAR(back.first, 45, 1e-9);
    EXPECT_NEAR(back.second, 10, 1e-9);

    EXPECT_DOUBLE_EQ(QVellora::coordinateForProjectedMeters({infinite, 0}).first, 85.0511287798066);
    EXPECT_DOUBLE_EQ(QVellora::coordinateForProjectedMeters({-infinite, 0}).first, -85.0511287798066);
    // Ten half-widths would be 1800 degrees, which is five full turns and would wrap to 0; the
    // result of 180 shows that longitude is clamped instead.
    EXPECT_DOUBLE_EQ(QVellora::coordinateForProjectedMeters({0, 10 * pi * radius}).second, 180);
}

// Each message names the argument at fault. With both meters NaN the northing is reported, so it
// is checked first. Infinity is an error for a longitude, although infinite meters are clamped.
TEST(Vellora, ProjectedMetersErrors) {
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[] {
             QVellora::projectedMetersForCoordinate({91, 0});
         },
         "latitude must be between -90 and 90"},
        {[] {
             QVellora::projectedMetersForCoordinate({notANumber, 0});
         },
         "latitude must not be NaN"},
        {[] {
             QVellora::projectedMetersForCoordinate({0, notANumber});
         },
         "longitude must not be NaN"},
        {[] {
             QVellora::projectedMetersForCoordinate({0, infinite});
         },
         "longitude must not be infinite"},
        {[] {
             QVellora::coordinateForProjectedMeters({notANumber, notANumber});
         },
         "northing must not be NaN"},
        {[] {
             QVellora::coordinateForProjectedMeters({0, notANumber});
         },
         "easting must not be NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(domainError(c.call), c.message);
    }
}
