/*
 * Holds one line annotation, fixed once built, and supplies its geometry for tiling and its paint
 * values for the style layer.
 */
#pragma once

#include <vlr/annotation/shape_annotation_impl.hpp>

namespace vlr {

class LineAnnotationImpl final : public ShapeAnnotationImpl {
public:
    // Polygon rings are stored closed.
    LineAnnotationImpl(AnnotationID id, LineAnnotation annotation);

    void updateStyle(style::Style::Impl& style) const override;
    const ShapeAnnotationGeometry& geometry() const override { return annotation.geometry; }

    const LineAnnotation annotation;
};

} // namespace vlr
