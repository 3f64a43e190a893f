#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/util/geojson.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vlr::test {

inline rapidjson::Document parseJSON(const std::string& text) {
    rapidjson::Document document;
    // Iterative, so that deeply nested test input cannot exhaust the stack.
    document.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag>(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// The expression written back as compact JSON text.
inline std::string serialized(const style::expression::Expression& expression) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(expression.serialize()));
}

// The JSON text of a feature value.
inline std::string jsonOf(const vlr::Value& value) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(value));
}

// Positions close together whose every coordinate RapidJSON's fast default
// parse reads an ulp or more away from its nearest double.
inline const std::vector<std::pair<std::string, std::string>> kUlpSensitivePositions = {
    {"10.002414624546747", "50.002032448169636"},
    {"10.008831345461699", "50.004740068457892"},
    {"10.004072853522919", "50.008039249528508"},
    {"10.000667133473957", "50.001653256708636"},
};

// A feature collection of a point at each of the positions, as JSON text.
inline std::string ulpSensitivePoints() {
    std::string text = R"({"type": "FeatureCollection", "features": [)";
    for (std::size_t i = 0; i < kUlpSensitivePositions.size(); ++i) {
        const auto& [lon, lat] = kUlpSensitivePositions[i];
        text += std::string(i ? ", " : "") + R"({"type": "Feature", "properties": {}, "geometry": )" +
                R"({"type": "Point", "coordinates": [)" + lon + ", " + lat + "]}}";
    }
    return text + "]}";
}

// The positions as the C library reads them: correctly rounded.
inline std::vector<Point<double>> ulpSensitiveExpected() {
    std::vector<Point<double>> points;
    for (const auto& [lon, lat] : kUlpSensitivePositions) {
        points.emplace_back(std::strtod(lon.c_str(), nullptr), std::strtod(lat.c_str(), nullptr));
    }
    return points;
}

// The point of each feature, in order; a feature of another geometry fails the test.
inline std::vector<Point<double>> pointsOf(const FeatureCollection& features) {
    std::vector<Point<double>> points;
    for (const auto& feature : features) {
        const auto* point = feature.geometry.getIf<Point<double>>();
        EXPECT_TRUE(point) << "not a point";
        if (point) {
            points.push_back(*point);
        }
    }
    return points;
}

} // namespace vlr::test
