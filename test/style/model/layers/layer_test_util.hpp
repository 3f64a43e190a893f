/*
 * Shared helpers for the layer tests: they parse JSON text, set layer properties from it, turn
 * values back into text and count change notifications.
 */
#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_observer.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <optional>
#include <string>

namespace vlr::test {

// Uses the iterative parser, so nesting depth does not consume call stack. Malformed text records
// a test failure but does not stop the test.
inline rapidjson::Document parseJSON(const std::string& text) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// The error of setting the property from JSON text, if any.
inline std::optional<std::string> setJSON(style::Layer& layer, const std::string& name,
                                          const std::string& text) {
    // Kept in a named local so that the generic value built on it stays valid throughout the
    // setter call.
    const auto document = parseJSON(text);
    auto error = layer.setProperty(name, style::conversion::GenericValue(document));
    return error ? std::optional<std::string>(error->message) : std::nullopt;
}

inline std::string jsonText(const vlr::Value& value) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(value));
}

// Counts notifications without looking at which layer sent them, so attach it to one layer when
// the count matters.
class CountingLayerObserver final : public style::LayerObserver {
public:
    void onLayerChanged(style::Layer&) override { ++changes; }
    int changes = 0;
};

} // namespace vlr::test
