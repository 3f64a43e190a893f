/*
 * Computes Euclidean distances on a grid with a linear-time pass over each column and then each
 * row, and builds a glyph's signed distance field from two such grids. The column pass leaves
 * squared distances, which the row pass needs as input, so roots are taken only at the end. One
 * grid measures the way to the ink and the other the way to the background.
 */
#include <vlr/util/distance_transform.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlr::util {
namespace {

// Marks a cell that is no source. It is finite so that the difference of two such cells is 0 and
// not NaN.
constexpr double INF = 1e20;

} // namespace

void distanceTransform1D(const double* f, double* d, std::int32_t* v, double* z, std::uint32_t n) {
    if (n == 0) {
        return;
    }
    std::int32_t k = 0;
    v[0] = 0;
    z[0] = -INF;
    z[1] = INF;
    for (std::int32_t q = 1; q < static_cast<std::int32_t>(n); ++q) {
        // The point where the parabola at q crosses the last one kept. For two zeros at 0 and 2 it
        // is (4 - 0) / 4 = 1, the midpoint. The divisor is positive because q lies right of v[k].
        double s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
        // A crossing at or before the start of the last parabola's stretch means that one is
        // hidden everywhere, so it is dropped and the crossing is computed again.
        while (k > 0 && s <= z[k]) {
            --k;
            s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = INF;
    }
    k = 0;
    for (std::int32_t q = 0; q < static_cast<std::int32_t>(n); ++q) {
        // Since q only grows, k never has to step back; the INF after the last stretch stops the
        // walk.
        while (z[k + 1] < q) {
            ++k;
        }
        const double offset = q - v[k];
        d[q] = offset * offset + f[v[k]];
    }
}

void distanceTransform2D(double* grid, std::uint32_t width, std::uint32_t height) {
    // Positions are 32-bit: 16 bits would wrap for images wider or taller than 32767 pixels.
    const std::uint32_t longest = std::max(width, height);
    std::vector<double> f(longest);
    std::vector<double> d(longest);
    std::vector<std::int32_t> v(longest);
    std::vector<double> z(std::size_t(longest) + 1);

    for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint32_t y = 0; y < height; ++y) {
            f[y] = grid[std::size_t(y) * width + x];
        }
        distanceTransform1D(f.data(), d.data(), v.data(), z.data(), height);
        for (std::uint32_t y = 0; y < height; ++y) {
            grid[std::size_t(y) * width + x] = d[y];
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        double* row = grid + std::size_t(y) * width;
        std::copy(row, row + width, f.begin());
        distanceTransform1D(f.data(), d.data(), v.data(), z.data(), width);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[x] = std::sqrt(d[x]);
        }
    }
}

AlphaImage glyphDistanceTransform(const AlphaImage& image, double radius, double cutoff) {
    AlphaImage result(image.size);
    const std::size_t n = image.bytes();
    if (n == 0 || !image.data) {
        return result;
    }

    std::vector<double> outer(n);
    std::vector<double> inner(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = image.data[i] / 255.0;
        if (image.data[i] == 255) {
            outer[i] = 0.0;
            inner[i] = INF;
        } else if (image.data[i] == 0) {
            outer[i] = INF;
            inner[i] = 0.0;
        } else {
            // Partial coverage places the edge inside the pixel: a = 0.25 starts 0.25 outside,
            // stored squared as 0.0625.
            const double out = std::max(0.0, 0.5 - a);
            const double in = std::max(0.0, a - 0.5);
            outer[i] = out * out;
            inner[i] = in * in;
        }
    }

    distanceTransform2D(outer.data(), image.size.width, image.size.height);
    distanceTransform2D(inner.data(), image.size.width, image.size.height);

    for (std::size_t i = 0; i < n; ++i) {
        // On the edge the difference is 0, so a cutoff of 0.25 gives 255 - 63.75, rounded to 191.
        const double value = std::round(255.0 - 255.0 * ((outer[i] - inner[i]) / radius + cutoff));
        // Written so that NaN (a zero radius on an edge pixel) lands on 0.
        result.data[i] = value >= 255.0 ? 255 : (value > 0.0 ? static_cast<std::uint8_t>(value) : 0);
    }
    return result;
}

} // namespace vlr::util
