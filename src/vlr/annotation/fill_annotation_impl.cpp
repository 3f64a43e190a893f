/*
 * Keeps a fill annotation and mirrors it into a style layer of its own. The constructor closes the
 * polygon rings before the const member is set, and updateStyle finds or creates the layer under
 * layerID, then writes the paint values.
 */
#include <vlr/annotation/fill_annotation_impl.hpp>

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/style_impl.hpp>

#include <utility>

namespace vlr {

namespace {

FillAnnotation closed(FillAnnotation annotation) {
    annotation.geometry = closeShapeAnnotationGeometry(annotation.geometry);
    return annotation;
}

} // namespace

FillAnnotationImpl::FillAnnotationImpl(AnnotationID id_, FillAnnotation annotation_)
    : ShapeAnnotationImpl(id_)
    , annotation(closed(std::move(annotation_))) {}

void FillAnnotationImpl::updateStyle(style::Style::Impl& style) const {
    style::Layer* existing = style.layers.get(layerID);
    auto* layer = dynamic_cast<style::FillLayer*>(existing);
    // The cast fails for a missing layer and for one of another type. In the second case placeFor
    // removes that layer, so existing must not be used afterwards.
    if (!layer) {
        const std::optional<std::string> before = placeFor(style, layerID, existing != nullptr);
        auto created = std::make_unique<style::FillLayer>(layerID, AnnotationManager::SourceID);
        created->setSourceLayer(layerID);
        layer = static_cast<style::FillLayer*>(style.addLayer(std::move(created), before));
    }
    layer->setFillOpacity(annotation.opacity);
    layer->setFillColor(annotation.color);
    layer->setFillOutlineColor(annotation.outlineColor);
}

} // namespace vlr
