/*
 * Keeps a line annotation and mirrors it into a style layer of its own. Closing in the constructor
 * affects polygon shapes only, which are drawn as outlines here, and updateStyle can run
 * repeatedly because it reuses a line layer already under layerID.
 */
#include <vlr/annotation/line_annotation_impl.hpp>

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/style_impl.hpp>

#include <utility>

namespace vlr {

namespace {

LineAnnotation closed(LineAnnotation annotation) {
    annotation.geometry = closeShapeAnnotationGeometry(annotation.geometry);
    return annotation;
}

} // namespace

LineAnnotationImpl::LineAnnotationImpl(AnnotationID id_, LineAnnotation annotation_)
    : ShapeAnnotationImpl(id_)
    , annotation(closed(std::move(annotation_))) {}

void LineAnnotationImpl::updateStyle(style::Style::Impl& style) const {
    style::Layer* existing = style.layers.get(layerID);
    auto* layer = dynamic_cast<style::LineLayer*>(existing);
    if (!layer) {
        const std::optional<std::string> before = placeFor(style, layerID, existing != nullptr);
        auto created = std::make_unique<style::LineLayer>(layerID, AnnotationManager::SourceID);
        // updateTileData names its tile layer layerID too, so the two names must stay equal.
        created->setSourceLayer(layerID);
        // Set once at creation, unlike the paint values below, which each call writes again.
        created->setLineJoin(style::LineJoinType::Round);
        layer = static_cast<style::LineLayer*>(style.addLayer(std::move(created), before));
    }
    layer->setLineOpacity(annotation.opacity);
    layer->setLineWidth(annotation.width);
    layer->setLineColor(annotation.color);
}

} // namespace vlr
