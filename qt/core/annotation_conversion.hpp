#pragma once

#include <vlr/annotation/annotation.hpp>

#include <QVariant>

#include <optional>

namespace QVellora {

// The first of SymbolAnnotation, LineAnnotation and FillAnnotation that the variant converts to
// decides. Nothing, with a warning, for any other variant, a colour the engine does not parse or
// a shape geometry that lacks what its type reads.
std::optional<vlr::Annotation> toAnnotation(const QVariant& variant);

} // namespace QVellora
