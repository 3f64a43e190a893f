#pragma once

#include <vlr/layout/symbol_feature.hpp>
#include <vlr/text/font_face.hpp>
#include <vlr/util/font_stack.hpp>
#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace vlr {

// The pieces of the lines inside the half-open box [x1, x2) x [y1, y2); lines of fewer than two
// points give nothing.
GeometryCollection clipLinesToBox(const GeometryCollection& lines, std::int16_t x1, std::int16_t y1,
                                  std::int16_t x2, std::int16_t y2);

// Joins the first lines of features with the same label text that meet end to end, so that a road
// cut into pieces carries its labels along its whole length. Joined features keep their place
// with an empty first line.
void mergeConnectedLines(std::vector<SymbolLayoutFeature>& features);

// The key of the font face that serves the code unit in the stack; 0 for the glyph ranges. A
// variation selector stays in the current face.
std::uint16_t fontFaceForCodeUnit(char16_t codeUnit, const FontStack& fontStack,
                                  const std::shared_ptr<const FontFaces>& fontFaces, std::uint16_t current);

} // namespace vlr
