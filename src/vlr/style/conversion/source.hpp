#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/source.hpp>
#include <vlr/util/tileset.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vlr::style::conversion {

// One member of a style's "sources", or a property map of the Qt API, as a source with that id.
template <> struct Converter<std::unique_ptr<Source>> {
    std::optional<std::unique_ptr<Source>> operator()(const GenericValue& value, ConversionError& error,
                                                      const std::string& id) const;
};

// The TileJSON URL of a tiled source or, without "url", its inline tile set.
std::optional<std::variant<std::string, Tileset>> convertURLOrTileset(const GenericValue& value,
                                                                      ConversionError& error);

std::optional<std::unique_ptr<Source>> convertVectorSource(const std::string& id, const GenericValue& value,
                                                           ConversionError& error);

} // namespace vlr::style::conversion
