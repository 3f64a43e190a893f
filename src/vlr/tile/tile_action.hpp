#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vlr {

// What happened to a tile, as its loader and worker report it to the observer.
enum class TileAction : std::uint8_t {
    RequestedFromCache = 0,
    RequestedFromNetwork = 1,
    LoadFromNetwork = 2,
    LoadFromCache = 3,
    StartParse = 4,
    EndParse = 5,
    Error = 6,
    Cancelled = 7,
    NullOp = 8,
};

// The names the action journal writes.
inline constexpr std::array<std::pair<TileAction, std::string_view>, 9> tileActionNames{{
    {TileAction::RequestedFromCache, "RequestedFromCache"},
    {TileAction::RequestedFromNetwork, "RequestedFromNetwork"},
    {TileAction::LoadFromNetwork, "LoadFromNetwork"},
    {TileAction::LoadFromCache, "LoadFromCache"},
    {TileAction::StartParse, "StartParse"},
    {TileAction::EndParse, "EndParse"},
    {TileAction::Error, "Error"},
    {TileAction::Cancelled, "Cancelled"},
    {TileAction::NullOp, "NullOp"},
}};

// Absent for a byte outside the table.
constexpr std::optional<std::string_view> tileActionName(TileAction action) {
    for (const auto& [value, name] : tileActionNames) {
        if (value == action) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace vlr
