/*
 * Builds vector tiles from the inside out: each feature is encoded to a string that goes into its
 * layer, and each layer into the tile. Values are written as given, without checks. The geometry
 * helpers supply the input: star makes a ring, and polygonCommands turns rings into the words for
 * a feature's geometry.
 */
#include "support/vector_tile_writer.hpp"

#include <protozero/pbf_writer.hpp>

#include <cmath>
#include <numbers>

namespace vlr::test {

std::string encode(const FeatureFields& input) {
    std::string out;
    protozero::pbf_writer writer(out);
    if (input.id) {
        writer.add_uint64(1, *input.id);
    }
    if (!input.tags.empty()) {
        writer.add_packed_uint32(2, input.tags.begin(), input.tags.end());
    }
    if (input.type) {
        writer.add_uint32(3, *input.type);
    }
    if (!input.geometry.empty()) {
        writer.add_packed_uint32(4, input.geometry.begin(), input.geometry.end());
    }
    return out;
}

std::shared_ptr<const std::string> tile(const std::vector<LayerFields>& layers) {
    std::string out;
    protozero::pbf_writer writer(out);
    for (const auto& input : layers) {
        std::string layer;
        protozero::pbf_writer fields(layer);
        if (input.name) {
            fields.add_string(1, *input.name);
        }
        for (const auto& f : input.features) {
            fields.add_message(2, encode(f));
        }
        for (const auto& k : input.keys) {
            fields.add_string(3, k);
        }
        for (const auto& v : input.values) {
            fields.add_message(4, v);
        }
        if (input.extent) {
            fields.add_uint32(5, *input.extent);
        }
        if (input.version) {
            fields.add_uint32(15, *input.version);
        }
        writer.add_message(3, layer);
    }
    return std::make_shared<const std::string>(out);
}

std::string stringValue(const std::string& s) {
    std::string out;
    protozero::pbf_writer(out).add_string(1, s);
    return out;
}

std::uint32_t command(std::uint32_t id, std::uint32_t count) {
    // The id takes the low three bits: a LineTo for 3 points is 3 << 3 | 2 = 26.
    return (count << 3) | id;
}

std::uint32_t zz(std::int32_t v) {
    // The sign moves to the lowest bit, so 0, -1, 1, -2 become 0, 1, 2, 3.
    return static_cast<std::uint32_t>((v << 1) ^ (v >> 31));
}

std::vector<std::uint32_t> polygonCommands(const GeometryCollection& rings) {
    std::vector<std::uint32_t> out;
    // Carried over from ring to ring, because points are stored as steps from the last one and
    // ClosePath does not move the cursor.
    GeometryCoordinate cursor(0, 0);
    for (const auto& r : rings) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i == 0) {
                out.push_back(command(1, 1));
            } else if (i == 1) {
                // One LineTo covers the rest of the ring: 4 points give a count of 3. A ring of
                // one point gets none.
                out.push_back(command(2, static_cast<std::uint32_t>(r.size() - 1)));
            }
            out.push_back(zz(r[i].x - cursor.x));
            out.push_back(zz(r[i].y - cursor.y));
            cursor = r[i];
        }
        out.push_back(command(7, 1));
    }
    return out;
}

GeometryCoordinates star(int n, GeometryCoordinate centre, double outer, double inner) {
    const auto at = [&](double angle, double radius) {
        return GeometryCoordinate(
            static_cast<std::int16_t>(std::lround(centre.x + radius * std::cos(angle))),
            static_cast<std::int16_t>(std::lround(centre.y + radius * std::sin(angle))));
    };
    // Positive when b lies beyond a, seen from o, in the direction in which the angle grows; zero
    // when all three are in line.
    const auto cross = [](GeometryCoordinate o, GeometryCoordinate a, GeometryCoordinate b) {
        return std::int64_t{a.x - o.x} * (b.y - o.y) - std::int64_t{a.y - o.y} * (b.x - o.x);
    };
    // Tips and valleys alternate, so tips are two corners apart: n = 8 gives 4 tips a quarter turn
    // apart.
    const double step = 4 * std::numbers::pi / n;
    GeometryCoordinates out;
    for (int k = 0; k < n / 2; ++k) {
        const GeometryCoordinate tip = at(k * step, outer);
        const GeometryCoordinate next = at((k + 1) * step, outer);
        out.push_back(tip);
        // Rounding to the grid can put a valley on or past the line from the centre to a tip, so
        // the radius grows until it lies strictly between both. If none fits below outer, the two
        // tips are joined directly and the star has a corner less.
        for (double radius = inner; radius < outer; radius += 0.5) {
            const GeometryCoordinate valley = at((k + 0.5) * step, radius);
            if (cross(centre, tip, valley) > 0 && cross(centre, valley, next) > 0) {
                out.push_back(valley);
                break;
            }
        }
    }
    return out;
}

} // namespace vlr::test
