/*
 * Turns a line layer's paint into drawables over the tiles' line buckets and tests queries against
 * lines of the same width, gap and offset. Transitions keep the colour ramp in step with the
 * gradient, evaluation settles the paint values and the pass, and preparation enters the dash
 * patterns in the line atlas. The update then picks one kind of line for the whole layer and
 * builds each tile's drawables from vertices and triangles shared with its bucket. Shader groups
 * and the gradient texture are made when first needed and reused across tiles.
 */
#include <vlr/renderer/layers/render_line_layer.hpp>

#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/texture_drawable_tweaker.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/crossfade.hpp>
#include <vlr/renderer/layers/binder_attributes.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/line_layer_tweaker.hpp>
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

// A constant answers false without a look at dependencies; for an expression the Zoom bit of its
// dependency mask decides. This lets evaluate leave the floor width alone when a new zoom cannot
// alter it.
bool isZoomDependent(const style::PropertyValue<float>& value) {
    return value.isExpression() && (static_cast<std::uint32_t>(style::detail::dependenciesOf(value)) &
                                    static_cast<std::uint32_t>(style::expression::Dependency::Zoom)) != 0;
}

// Lets hitTestFeature read a paint value for one feature, whether or not the style makes it depend
// on the feature. The fallback goes to the expression alone; a constant ignores it.
template <class T>
T valueFor(const style::ZoomEvaluatedValue<T>& value, float zoom, const GeometryTileFeature& feature,
           const FeatureState& state, const T& fallback) {
    if (value.isConstant()) {
        return value.asConstant();
    }
    return value.asExpression().evaluate(zoom, feature, state, fallback);
}

// Each point moved along the bisector of its neighbouring normals; a point without a successor
// keeps its place.
GeometryCollection offsetLines(const GeometryCollection& lines, double offset) {
    GeometryCollection result;
    result.reserve(lines.size());
    for (const GeometryCoordinates& line : lines) {
        GeometryCoordinates moved;
        moved.reserve(line.size());
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto& p = line[i];
            const auto unitNormal = [](const GeometryCoordinate& from, const GeometryCoordinate& to) {
                const double dx = to.x - from.x;
                const double dy = to.y - from.y;
                const double length = std::hypot(dx, dy);
                // Repeated points make a segment of length zero, which gets a zero normal here;
                // dividing by that length would spread NaN into the moved point.
                return length == 0 ? std::array<double, 2>{0, 0}
                                   : std::array<double, 2>{-dy / length, dx / length};
            };
            // The first point has no segment before it, so its zero normal leaves the bisector to
            // the following segment alone.
            const std::array<double, 2> u = i > 0 ? unitNormal(line[i - 1], p) : std::array<double, 2>{0, 0};
            const std::array<double, 2> w =
                i + 1 < line.size() ? unitNormal(p, line[i + 1]) : std::array<double, 2>{0, 0};
            std::array<double, 2> e{u[0] + w[0], u[1] + w[1]};
            const double length = std::hypot(e[0], e[1]);
            if (length != 0) {
                e = {e[0] / length, e[1] / length};
            }
            // k is the cosine of half the turn, and dividing by it lengthens the bisector so that
            // both adjoining segments shift by the full offset. For the points (0,0), (10,0),
            // (10,10) the corner's normals are (0,1) and (-1,0), e is about (-0.71, 0.71) and k
            // about 0.71, so e becomes (-1,1) and an offset of 4 moves the corner to (6,4).
            const double k = e[0] * w[0] + e[1] * w[1];
            // Besides the last point, k is zero where the line turns straight back on itself and
            // the normals cancel, or where the next point repeats this one. Such points stay where
            // they are.
            e = k != 0 ? std::array<double, 2>{e[0] / k, e[1] / k} : std::array<double, 2>{0, 0};
            // Truncation drops the fraction towards zero on both sides of the line: along a unit
            // normal, shifts of 2.7 and -2.7 both move the point by 2 units.
            moved.emplace_back(static_cast<std::int16_t>(p.x + std::trunc(e[0] * offset)),
                               static_cast<std::int16_t>(p.y + std::trunc(e[1] * offset)));
        }
        result.push_back(std::move(moved));
    }
    return result;
}

} // namespace

// The ramp, 256 pixels wide and one high, exists from construction, so it can be read before any
// transition. The impl is copied to the base, not moved, because the body still reads the gradient
// from it.
RenderLineLayer::RenderLineLayer(Immutable<style::LineLayerImpl> impl)
    : TypedRenderLayer(impl)
    , colorRamp_(std::make_shared<PremultipliedImage>(Size{256, 1})) {
    fillColorRamp(impl->paint.get<style::LineGradient>().value, *colorRamp_);
}

RenderLineLayer::~RenderLineLayer() = default;

void RenderLineLayer::transition(const TransitionParameters& parameters) {
    transitionPaint(parameters);
    const auto& gradient = impl().paint.get<style::LineGradient>().value;
    // Drawables hold the texture they were built with, so a refilled ramp drops both the texture
    // and the drawables; the next update uploads the ramp again while building. Without a texture
    // yet, there is nothing stale to clear.
    if (fillColorRamp(gradient, *colorRamp_) && gradientTexture_) {
        gradientTexture_.reset();
        clearAllDrawables();
    }
}

void RenderLineLayer::evaluate(const EvaluationParameters& parameters) {
    // The first evaluation, a changed layer and a running crossfade recompute every property.
    // Otherwise evaluateSelectively gets the previous values to draw on, and previous refers to
    // the current evaluated state, so it must be read before takeEvaluated replaces that state.
    const bool all = !evaluatedOnce_ || parameters.layerChanged || parameters.crossFading;
    const auto& previous = evaluated().evaluated;
    style::LinePaintEvaluated values{
        evaluateSelectively<style::LinePaintProperties>(unevaluated_.properties, previous, parameters, all),
        previous.floorWidth};
    // The floor width lies outside the paint property set and needs its own test for being out of
    // date. When none of these conditions holds, the value carried over from previous stands.
    if (all || unevaluated_.floorWidth.hasTransition() ||
        (parameters.zoomChanged && isZoomDependent(unevaluated_.floorWidth.getValue()))) {
        values.floorWidth = unevaluated_.floorWidth.evaluate(
            style::LineFloorWidth::EvaluatorType(parameters, style::LineFloorWidth::defaultValue()),
            parameters.now);
    }
    auto properties =
        std::make_shared<EvaluatedLineLayer>(typedImpl(), std::move(values), crossfadeParameters(parameters));
    const auto& result = properties->evaluated;
    const auto opacity = result.get<style::LineOpacity>().constant();
    const auto color = result.get<style::LineColor>().constant();
    const auto width = result.get<style::LineWidth>().constant();
    // Only a constant can rule the layer out. A value that varies by feature has no constant and
    // counts as visible, so a constant opacity of 0 gives no passes, while an opacity expression
    // per feature keeps the translucent one.
    const bool visible = (!opacity || *opacity > 0) && (!color || color->a > 0) && (!width || *width > 0);
    const std::uint8_t passes = visible ? static_cast<std::uint8_t>(RenderPass::Translucent) : 0;
    takeEvaluated(std::move(properties), passes);
}

// The comparison is exact: any t other than 1, however close, still counts as fading.
bool RenderLineLayer::isCrossfading() const {
    return evaluated().crossfade.t != 1.0f;
}

bool RenderLineLayer::hitTestFeature(const GeometryCoordinates& queryGeometry,
                                     const GeometryTileFeature& feature, const TransformState& transformState,
                                     const mat4&, const FeatureState& featureState, float zoom,
                                     float pixelsToTileUnits) const {
    const auto& values = evaluated().evaluated;
    // The offset turns by minus the angle it is given, the drawn translation by the bearing.
    const auto translated = FeatureIndex::offsetQueryGeometry(
        queryGeometry, values.get<style::LineTranslate>(),
        values.get<style::LineTranslateAnchor>() == style::TranslateAnchorType::Viewport,
        static_cast<float>(-transformState.getBearing()), pixelsToTileUnits);
    const float offset = valueFor(values.get<style::LineOffset>(), zoom, feature, featureState, 0.0f);
    const float width = valueFor(values.get<style::LineWidth>(), zoom, feature, featureState, 1.0f);
    const float gap = valueFor(values.get<style::LineGapWidth>(), zoom, feature, featureState, 0.0f);
    // A line with a gap is drawn as two strokes either side of it, so its full extent is the gap
    // plus both widths. A width of 2 with a gap of 6 gives 10 pixels, thus a half width of 5
    // before scaling to tile units. A query inside the gap hits too.
    const double drawn = gap == 0 ? width : gap + 2.0 * width;
    const auto halfWidth = static_cast<float>(drawn * 0.5 * pixelsToTileUnits);
    const double shift = static_cast<double>(offset) * pixelsToTileUnits;
    const GeometryCoordinates& query = translated ? *translated : queryGeometry;
    // Without an offset the feature's own geometry is tested directly, which spares building a
    // moved copy.
    if (shift != 0 && !feature.getGeometries().empty()) {
        return util::polygonIntersectsBufferedMultiLine(query, offsetLines(feature.getGeometries(), shift),
                                                        halfWidth);
    }
    return util::polygonIntersectsBufferedMultiLine(query, feature.getGeometries(), halfWidth);
}

void RenderLineLayer::prepare(const LayerPrepareParameters& parameters) {
    RenderLayer::prepare(parameters);
    const auto& dashes = evaluated().evaluated.get<style::LineDasharray>();
    // The test for dashes is the one update uses to choose the SDF kind, so a layer without dashes
    // adds nothing to the atlas.
    if (!renderTiles_ || !parameters.lineAtlas || dashes.from.empty()) {
        return;
    }
    for (const RenderTile& tile : *renderTiles_) {
        const LayerRenderData* data =
            tile.renderData ? tile.renderData->getLayerRenderData(*baseImpl) : nullptr;
        if (!data || !data->bucket) {
            continue;
        }
        // The cap is read from the bucket's layout, not from the layer, since it belongs to the
        // geometry the tile was built with; tiles of one layer may therefore ask for different
        // patterns.
        const auto& bucket = static_cast<const LineBucket&>(*data->bucket);
        parameters.lineAtlas->findOrCreateDashPattern(
            dashes.from, dashes.to, bucket.layout.get<style::LineCap>() == style::LineCapType::Round);
    }
}

void RenderLineLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState&,
                             const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                             UniqueChangeRequestVec& changes) {
    TileLayerGroup* group = tileLayerGroupForTiles<LineLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    const auto pass = static_cast<RenderPass>(evaluated().renderPasses & 0xFE);

    const auto& values = evaluated().evaluated;
    const auto& paint = impl().paint;
    const bool dashed = !values.get<style::LineDasharray>().from.empty();
    const auto& gradient = paint.get<style::LineGradient>().value;
    const bool hasGradient = !gradient.isUndefined();
    // The order sets precedence when several are given: dashes win over a pattern, and a pattern
    // over a gradient. With both dashes and a gradient the result is SDF, and the gradient texture
    // is not bound.
    const LineType kind = dashed                                                 ? LineType::SDF
                          : !paint.get<style::LinePattern>().value.isUndefined() ? LineType::Pattern
                          : hasGradient                                          ? LineType::Gradient
                                                                                 : LineType::Simple;
    struct KindInfo {
        std::shared_ptr<gfx::ShaderGroup>* slot;
        const char* program;
        const char* name;
    };
    // Indexed by the number of LineType, so the rows must keep the enum's order: Pattern is 2 and
    // picks the third row, with patternShaders_ and "LinePatternShader". A new kind needs its row
    // at the matching place.
    const KindInfo kinds[] = {{&lineShaders_, "LineShader", "line"},
                              {&gradientShaders_, "LineGradientShader", "lineGradient"},
                              {&patternShaders_, "LinePatternShader", "linePattern"},
                              {&sdfShaders_, "LineSDFShader", "lineSDF"}};
    const KindInfo& info = kinds[static_cast<std::size_t>(kind)];
    // The group is kept in its member, so later updates skip the registry, and a pass of None does
    // not ask for one.
    if (pass != RenderPass::None && !*info.slot) {
        *info.slot = shaders.getShaderGroup(info.program);
    }

    const auto perVertex = [](const auto& value) { return !value.isConstant(); };
    // Slots count the binders present: a property whose binder the bucket lacks is left out. The
    // pattern takes two slots, the images it fades to and those at the tile's zoom.
    const BinderProperty properties[] = {
        {"color", LineBucket::LineColor, BinderValues::Color, perVertex(values.get<style::LineColor>())},
        {"blur", LineBucket::LineBlur, BinderValues::Float, perVertex(values.get<style::LineBlur>())},
        {"opacity", LineBucket::LineOpacity, BinderValues::Float,
         perVertex(values.get<style::LineOpacity>())},
        {"gapwidth", LineBucket::LineGapWidth, BinderValues::Float,
         perVertex(values.get<style::LineGapWidth>())},
        {"offset", LineBucket::LineOffset, BinderValues::Float, perVertex(values.get<style::LineOffset>())},
        {"width", LineBucket::LineWidth, BinderValues::Float, perVertex(values.get<style::LineWidth>())},
        {"floorwidth", LineBucket::LineFloorWidth, BinderValues::Float, perVertex(values.floorWidth)},
        {"pattern_to", LineBucket::LinePattern, BinderValues::PatternTo,
         perVertex(values.get<style::LinePattern>())},
        {"pattern_from", LineBucket::LinePattern, BinderValues::PatternFrom,
         perVertex(values.get<style::LinePattern>())},
    };

    // Captures update's locals by reference, so it must not be called after update returns. Each
    // early return leaves the tile without a new drawable.
    const auto build = [&](const TileBucket<LineBucket>& tile) {
        const LineBucket& bucket = tile.bucket;
        auto attributes = context.createVertexAttributeArray();
        // Binder attributes start at slot 2 because 0 and 1 belong to the bucket's own vertices
        // below. The returned set of properties left as uniforms selects the shader variant, so
        // this must come before getOrCreateShader.
        const gfx::PropertiesAsUniforms uniforms =
            addBinderAttributes(*attributes, *tile.binders, properties, 2, MissingBinder::Skipped);

        if (!*info.slot) {
            return;
        }
        const auto shader = (*info.slot)->getOrCreateShader(context, uniforms, "a_pos_normal");
        if (!shader) {
            return;
        }
        std::shared_ptr<gfx::Texture2D> texture;
        std::shared_ptr<gfx::TextureDrawableTweaker> atlasTweaker;
        if (kind == LineType::Gradient) {
            // The first gradient tile to be built makes the texture and the others share it.
            // transition resets it when the ramp is refilled, which brings the build back here.
            if (!gradientTexture_ && colorRamp_->valid()) {
                gradientTexture_ = context.createTexture2D();
                if (gradientTexture_) {
                    gradientTexture_->setFormat(gfx::TexturePixelType::RGBA,
                                                gfx::TextureChannelDataType::UnsignedByte);
                    gradientTexture_->setSamplerConfiguration({gfx::TextureFilterType::Linear,
                                                               gfx::TextureWrapType::Clamp,
                                                               gfx::TextureWrapType::Clamp});
                    gradientTexture_->upload(colorRamp_->data.get(), colorRamp_->size);
                }
            }
            texture = gradientTexture_;
            if (!texture) {
                return;
            }
        } else if (kind == LineType::Pattern) {
            // The icon atlas alone, bound as the tile has it when the line is drawn.
            const auto& atlas = tile.tile.renderData->getAtlasTextures();
            // A pattern cannot be drawn without the tile's icon atlas, so the tile is passed over.
            if (!atlas || !atlas->icon) {
                return;
            }
            gfx::TextureDrawableTweaker::Options options;
            options.linearA = true;
            atlasTweaker = std::make_shared<gfx::TextureDrawableTweaker>(atlas, options);
        }

        // Both attributes read the same 8-byte vertices: two shorts from byte 0 and four unsigned
        // bytes from byte 4. Vertex 3 thus starts at byte 24, with its second attribute at byte
        // 28. A changed vertex layout must change these offsets and the stride too.
        attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
            ->setSharedRawData(bucket.sharedVertices, 0, 0, 8, gfx::AttributeDataType::Short2);
        attributes->set(1, 1, gfx::AttributeDataType::UByte4, 0)
            ->setSharedRawData(bucket.sharedVertices, 4, 0, 8, gfx::AttributeDataType::UByte4);

        auto builder = context.createDrawableBuilder(info.name);
        builder->setShader(shader);
        builder->setRenderPass(pass);
        builder->setSubLayerIndex(0);
        builder->setDepthType(gfx::DepthMaskType::ReadOnly);
        builder->setEnableStencil(true);
        builder->setColorMode(pass == RenderPass::Translucent ? gfx::ColorMode::alphaBlended()
                                                              : gfx::ColorMode::unblended());
        builder->setCullFaceMode(gfx::CullFaceMode::disabled());
        // Only the vertex count is given here, with no data, since the vertices come through the
        // shared attributes.
        builder->setRawVertices({}, bucket.vertices->elements(), gfx::AttributeDataType::Short4);
        builder->setVertexAttributes(attributes);
        builder->setSegments(gfx::DrawMode::triangles(), bucket.sharedTriangles, bucket.segments.data(),
                             bucket.segments.size());
        if (texture) {
            builder->setTexture(texture, 0);
        }
        if (atlasTweaker) {
            builder->addTweaker(atlasTweaker);
        }
        builder->flush(context);
        // The same cap test as in prepare, so the drawable's data names the cap its dash pattern
        // was entered with.
        const bool roundCap = bucket.layout.get<style::LineCap>() == style::LineCapType::Round;
        for (auto& drawable : builder->takeDrawables()) {
            drawable->setType(static_cast<std::uint8_t>(kind));
            addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable),
                            std::make_unique<LineDrawableData>(tile.binders, roundCap));
        }
    };

    // Buckets without triangles are not drawn, and clipping to tiles goes with the stencil test
    // enabled in build.
    walkTileBuckets<LineBucket>(
        *group, {.pass = pass,
                 .typeName = "Line",
                 .dropOtherPasses = true,
                 .clipToTiles = true,
                 .draws = [](const LineBucket& bucket) { return bucket.triangles->elements() != 0; },
                 .build = build});
}

} // namespace vlr
