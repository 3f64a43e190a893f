/*
 * Draws circle buckets and answers whether a query touches a circle. Evaluation decides from the
 * constant properties whether the layer can show anything, and the update relies on that verdict:
 * it either clears the drawables or walks the tile buckets and builds drawables with a shader
 * variant that suits each bucket's binders. Hit testing stands apart from the drawables; it
 * recomputes each circle's size from the evaluated properties and the feature itself, in tile
 * units or in screen pixels depending on the pitch alignment.
 */
#include <vlr/renderer/layers/render_circle_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/layers/binder_attributes.hpp>
#include <vlr/renderer/layers/circle_layer_tweaker.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/geometry_util.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>

namespace vlr {

namespace {

// A value that varies by feature never passes, whatever its results, because one feature could
// still exceed the limit.
template <class T> bool constantAtMost(const style::ZoomEvaluatedValue<T>& value, float limit) {
    return value.isConstant() && value.asConstant() <= limit;
}

bool transparentConstant(const style::ZoomEvaluatedValue<Color>& value) {
    return value.isConstant() && value.asConstant().a <= 0.0f;
}

// Constants skip the expression; otherwise the feature and its state decide, with the fallback
// handed to the expression.
template <class T>
T valueFor(const style::ZoomEvaluatedValue<T>& value, float zoom, const GeometryTileFeature& feature,
           const FeatureState& state, const T& fallback) {
    if (value.isConstant()) {
        return value.asConstant();
    }
    return value.asExpression().evaluate(zoom, feature, state, fallback);
}

// The result is not yet divided by w, since callers need w itself as a measure of depth.
vec4 project(const GeometryCoordinate& point, const mat4& matrix) {
    vec4 result;
    matrix::transformMat4(result, {static_cast<double>(point.x), static_cast<double>(point.y), 0, 1}, matrix);
    return result;
}

// Dividing by w gives -1 to 1, which is then spread over the viewport: x = 0.5 at a width of 800
// gives (0.5 + 1) * 800 * 0.5 = 600. The y axis is not flipped, which is harmless as long as the
// query and the feature both go through here. Fractions of a pixel are cut off.
GeometryCoordinate toScreen(const GeometryCoordinate& point, const mat4& matrix, const Size& size) {
    const vec4 p = project(point, matrix);
    return {static_cast<std::int16_t>((p[0] / p[3] + 1) * size.width * 0.5),
            static_cast<std::int16_t>((p[1] / p[3] + 1) * size.height * 0.5)};
}

} // namespace

RenderCircleLayer::RenderCircleLayer(Immutable<style::CircleLayerImpl> impl)
    : TypedRenderLayer(impl) {}

RenderCircleLayer::~RenderCircleLayer() = default;

void RenderCircleLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedCircleLayer>(
        typedImpl(), evaluateSelectively<style::CirclePaintProperties>(unevaluated_, evaluated().evaluated,
                                                                       parameters, !evaluatedOnce_));
    const auto& values = properties->evaluated;
    // Fill and stroke must both vanish by the same measure: size, colour or opacity. Radius 0 with
    // a stroke width of 2 still draws a ring, so it keeps the layer visible.
    const bool invisible = (constantAtMost(values.get<style::CircleRadius>(), 0.0f) &&
                            constantAtMost(values.get<style::CircleStrokeWidth>(), 0.0f)) ||
                           (transparentConstant(values.get<style::CircleColor>()) &&
                            transparentConstant(values.get<style::CircleStrokeColor>())) ||
                           (constantAtMost(values.get<style::CircleOpacity>(), 0.0f) &&
                            constantAtMost(values.get<style::CircleStrokeOpacity>(), 0.0f));
    const std::uint8_t passes = invisible ? 0 : static_cast<std::uint8_t>(RenderPass::Translucent);
    takeEvaluated(std::move(properties), passes);
}

// The query is shifted by the layer's translation instead of moving each feature point. Query,
// points and radius must then share one space: tile units for circles lying on the map, screen
// pixels for circles facing the viewer.
bool RenderCircleLayer::hitTestFeature(const GeometryCoordinates& queryGeometry,
                                       const GeometryTileFeature& feature,
                                       const TransformState& transformState, const mat4& tileMatrix,
                                       const FeatureState& featureState, float zoom,
                                       float pixelsToTileUnits) const {
    const auto& values = evaluated().evaluated;
    // The offset turns by minus the angle it is given, the drawn translation by the bearing.
    const auto translated = FeatureIndex::offsetQueryGeometry(
        queryGeometry, values.get<style::CircleTranslate>(),
        values.get<style::CircleTranslateAnchor>() == style::TranslateAnchorType::Viewport,
        static_cast<float>(-transformState.getBearing()), pixelsToTileUnits);
    const GeometryCoordinates& query = translated ? *translated : queryGeometry;
    const float radius = valueFor(values.get<style::CircleRadius>(), zoom, feature, featureState, 5.0f);
    const float stroke = valueFor(values.get<style::CircleStrokeWidth>(), zoom, feature, featureState, 0.0f);
    const bool alignedWithMap = values.get<style::CirclePitchAlignment>() == style::AlignmentType::Map;
    const bool scaledWithMap = values.get<style::CirclePitchScale>() == style::CirclePitchScaleType::Map;
    const Size size = transformState.getSize();

    GeometryCoordinates screenQuery;
    // Projected once before the loops, as the query is the same for each point of the feature.
    if (!alignedWithMap) {
        screenQuery.reserve(query.size());
        for (const auto& point : query) {
            screenQuery.push_back(toScreen(point, tileMatrix, size));
        }
    }
    const GeometryCoordinates& area = alignedWithMap ? query : screenQuery;
    // The stroke lies outside the radius, so both count. Radius 5 and stroke 1 make 6 screen
    // pixels, or 96 tile units when one pixel is 16 units.
    const float extrusion = alignedWithMap ? (radius + stroke) * pixelsToTileUnits : radius + stroke;
    // Camera distance in pixels, from half the viewport height and half the field of view. It is
    // the w at which the scale factors below equal 1.
    const auto cameraToCenter =
        static_cast<float>((size.height / 2.0) / std::tan(transformState.getFieldOfView() / 2.0));

    for (const GeometryCoordinates& geometry : feature.getGeometries()) {
        for (const GeometryCoordinate& point : geometry) {
            const GeometryCoordinate position = alignedWithMap ? point : toScreen(point, tileMatrix, size);
            const auto w = static_cast<float>(project(point, tileMatrix)[3]);
            float adjusted = extrusion;
            // A size needs correcting just when alignment and scaling disagree. With w at twice
            // the camera distance, a circle on the map with a fixed screen size doubles from 96 to
            // 192 tile units, while a viewer-facing circle that scales with the map halves from 6
            // to 3 pixels. When the two agree, the extrusion already fits the space it is compared
            // in.
            if (alignedWithMap && !scaledWithMap) {
                adjusted *= w / cameraToCenter;
            } else if (!alignedWithMap && scaledWithMap) {
                adjusted *= cameraToCenter / w;
            }
            // Containment catches a point deep inside the query area, far from its outline; the
            // distance test catches a circle whose centre lies outside but whose edge reaches in.
            // One hit on any point is enough.
            if (util::polygonContainsPoint(area, position) ||
                util::pointIntersectsBufferedLine(position, area, adjusted)) {
                return true;
            }
        }
    }
    return false;
}

void RenderCircleLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState&,
                               const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                               UniqueChangeRequestVec& changes) {
    TileLayerGroup* group = tileLayerGroupForTiles<CircleLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    // Looked up once and kept; while the group is not registered, each update clears the drawables
    // and asks again.
    if (!shaders_) {
        shaders_ = shaders.getShaderGroup("CircleShader");
    }
    if (!shaders_) {
        clearAllDrawables();
        return;
    }
    const RenderPass pass = RenderPass::Translucent;
    // A layer that draws nothing keeps no drawables either.
    if ((evaluated().renderPasses & static_cast<std::uint8_t>(pass)) == 0) {
        clearAllDrawables();
        return;
    }

    const auto& values = evaluated().evaluated;
    // A property that is not constant is marked to be read from the vertices.
    const auto perVertex = [](const auto& value) { return !value.isConstant(); };
    // Slots count only the binders the bucket has.
    const BinderProperty properties[] = {
        {"color", CircleBucket::CircleColor, BinderValues::Color,
         perVertex(values.get<style::CircleColor>())},
        {"radius", CircleBucket::CircleRadius, BinderValues::Float,
         perVertex(values.get<style::CircleRadius>())},
        {"blur", CircleBucket::CircleBlur, BinderValues::Float, perVertex(values.get<style::CircleBlur>())},
        {"opacity", CircleBucket::CircleOpacity, BinderValues::Float,
         perVertex(values.get<style::CircleOpacity>())},
        {"stroke_color", CircleBucket::CircleStrokeColor, BinderValues::Color,
         perVertex(values.get<style::CircleStrokeColor>())},
        {"stroke_width", CircleBucket::CircleStrokeWidth, BinderValues::Float,
         perVertex(values.get<style::CircleStrokeWidth>())},
        {"stroke_opacity", CircleBucket::CircleStrokeOpacity, BinderValues::Float,
         perVertex(values.get<style::CircleStrokeOpacity>())},
    };

    std::unique_ptr<gfx::DrawableBuilder> builder;
    const auto build = [&](const TileBucket<CircleBucket>& tile) {
        const CircleBucket& bucket = tile.bucket;
        auto attributes = context.createVertexAttributeArray();
        // The result names the properties that stay uniforms for this bucket, and the shader
        // variant is chosen by it. The attributes must therefore be added before the shader is
        // requested.
        const gfx::PropertiesAsUniforms uniforms =
            addBinderAttributes(*attributes, *tile.binders, properties, 1, MissingBinder::Skipped);
        const auto shader = shaders_->getOrCreateShader(context, uniforms, "a_pos");
        // Skips this tile alone; the walk goes on with the others.
        if (!shader) {
            return;
        }
        attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
            ->setSharedRawData(bucket.sharedVertices, 0, 0, 4, gfx::AttributeDataType::Short2);

        // Settings common to the whole layer are made once, on the first tile that has a shader.
        // Shader, attributes, vertices and segments differ by bucket and are set again each time.
        if (!builder) {
            builder = context.createDrawableBuilder("circle");
            builder->setDepthType(gfx::DepthMaskType::ReadOnly);
            builder->setColorMode(gfx::ColorMode::alphaBlended());
            builder->setCullFaceMode(gfx::CullFaceMode::disabled());
            builder->setRenderPass(pass);
        }
        builder->setShader(shader);
        builder->setVertexAttributes(attributes);
        // No vertex bytes are passed, just their number, because the positions come from the
        // bucket's shared buffer bound to slot 0 above.
        builder->setRawVertices({}, bucket.vertices->elements(), gfx::AttributeDataType::Short2);
        builder->setSegments(gfx::DrawMode::triangles(), bucket.sharedTriangles, bucket.segments.data(),
                             bucket.segments.size());
        builder->flush(context);
        for (auto& drawable : builder->takeDrawables()) {
            // The drawable's data carries the tile's binders along with it, so they are at hand
            // wherever the drawable is processed later.
            addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable),
                            std::make_unique<LayerDrawableData>(tile.binders));
        }
    };

    walkTileBuckets<CircleBucket>(*group, {.pass = pass, .typeName = "Circle", .build = build});
}

} // namespace vlr
