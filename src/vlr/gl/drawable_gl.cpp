/*
 * Turns a drawable's vertices, indices and textures into GL objects and draws them with one
 * indexed call per segment. The setters store data and mark what became stale; upload then makes
 * the buffers and vertex arrays, and draw skips a segment that has no vertex array, so an upload
 * has to come first. The two halves share their notion of staleness through attributeUpdateTime_,
 * cleanAtChange_, vertexArrayIndexBuffer_ and vertexArraysComplete_, which let a steady upload
 * leave the buffers and vertex arrays alone. The builder at the end creates these drawables and
 * their segments.
 */
#include <vlr/gl/drawable_gl.hpp>

#include <vlr/gl/command_encoder.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/shader_program_gl.hpp>
#include <vlr/gl/texture2d.hpp>
#include <vlr/gl/vertex_attribute_gl.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/util/event.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>

namespace vlr::gl {

namespace {

// One depth step, about 0.0000153, close to the resolution of a 16-bit depth buffer; with a much
// smaller step neighbouring layers could land on the same stored depth.
constexpr float depthEpsilon = 1.0f / (1 << 16);

const gfx::StencilMode stencilOff{};

} // namespace

DrawableGL::DrawableGL(std::string name)
    : gfx::Drawable(std::move(name)) {}

// The vertex arrays in the segments go before the buffers they refer to. Left to the members' own
// destruction, which runs in reverse order of declaration, attributeBuffers_ would go first.
DrawableGL::~DrawableGL() {
    segments_.clear();
    attributeBuffers_.clear();
}

// The new segments start without vertex arrays, hence the cleared flag: were it left true, an
// upload that found the buffers unchanged would pass them by and draw would skip them.
void DrawableGL::setSegments(std::shared_ptr<gfx::VertexAttributeArray> attributes, std::size_t vertexCount,
                             gfx::DrawMode mode, std::shared_ptr<gfx::IndexVectorBase> indexes,
                             const Segment* segments, std::size_t count) {
    setVertexAttributes(std::move(attributes));
    vertexCount_ = vertexCount;
    indexes_ = std::move(indexes);
    segments_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        segments_.push_back(std::make_unique<DrawSegmentGL>(mode, segments[i]));
    }
    vertexArraysComplete_ = false;
}

void DrawableGL::setVertices(std::vector<std::uint8_t>&& bytes, std::size_t vertexCount,
                             gfx::AttributeDataType type) {
    // Buffers made from other vertices are built anew by the next upload; the same vertices again
    // (a layer bringing a kept drawable up to date) leave them as they are.
    if (bytes != vertexData_ || vertexCount != vertexCount_ || type != vertexType_) {
        attributeUpdateTime_.reset();
    }
    // Moved only after the comparison, which needs the old and the new bytes intact.
    vertexData_ = std::move(bytes);
    vertexCount_ = vertexCount;
    vertexType_ = type;
}

// The segments must be DrawSegmentGL objects, as createSegment makes them, because upload and draw
// cast them without a check.
void DrawableGL::setIndexData(std::shared_ptr<gfx::IndexVectorBase> indexes, Segments segments) {
    indexes_ = std::move(indexes);
    segments_ = std::move(segments);
    vertexArraysComplete_ = false;
}

void DrawableGL::warnMissingShader() const {
    Log::Warning(Event::General,
                 "Missing shader for drawable {" + std::to_string(getID()) + "}/" + getName());
}

gfx::DepthMode DrawableGL::depthModeFor(const gfx::Drawable& drawable, const PaintParameters& parameters) {
    if (!drawable.getEnableDepth()) {
        return gfx::DepthMode::disabled();
    }
    if (drawable.getIs3D()) {
        return {gfx::CompareFunction::LessEqual, gfx::DepthMaskType::ReadWrite, 0.0f,
                parameters.depthRangeSize};
    }
    // With a cutoff of 3, layers 0 to 2 are drawn without depth and layer 3 is the first flat
    // layer to get one.
    if (parameters.currentLayer < parameters.opaquePassCutoff) {
        return gfx::DepthMode::disabled();
    }
    // Three steps per layer leave room for sublayers 0 to 2: layer 0 with sublayer 2 gives 5,
    // layer 1 with sublayer 0 gives 6. Layer 2 with sublayer 1 gives 10, so z is depthRangeSize +
    // 10/65536. Under LessEqual a higher layer number lies farther away.
    const auto steps = static_cast<float>(parameters.currentLayer * 3 +
                                          static_cast<std::uint32_t>(drawable.getSubLayerIndex()) + 3);
    const float z = std::fma(steps, depthEpsilon, parameters.depthRangeSize);
    return {gfx::CompareFunction::LessEqual, drawable.getDepthType(), z, z};
}

void DrawableGL::draw(PaintParameters& parameters) const {
    if (getIsCustom()) {
        return;
    }
    auto& context = static_cast<Context&>(parameters.context);
    const auto* program = shader_ ? shader_->to<ShaderProgramGL>() : nullptr;
    if (program == nullptr || program->getGLProgramID() == 0) {
        warnMissingShader();
        return;
    }
    context.program = program->getGLProgramID();
    context.setDepthMode(depthModeFor(*this, parameters));
    // A 3D drawable leaves the stencil mode as the context already has it; flat ones set it on
    // each draw, so no mode carries over from the drawable before.
    if (!getIs3D()) {
        if (getEnableStencil() && getTileID()) {
            // With clipping ID 5 for this tile, pixels pass only where the stencil holds 5. A tile
            // without an ID is compared with 0.
            const auto found = parameters.clippingMaskIDs.find(getTileID()->toUnwrapped());
            const std::int32_t ref = found != parameters.clippingMaskIDs.end() ? found->second : 0;
            context.setStencilMode({gfx::CompareFunction::Equal, 0xFF, ref, 0, gfx::StencilOp::Keep,
                                    gfx::StencilOp::Keep, gfx::StencilOp::Replace});
        } else {
            context.setStencilMode(stencilOff);
        }
    }
    context.setColorMode(getColorMode());
    context.setCullFaceMode(getCullFaceMode());
    uniformBuffers_.bind();

    // Units are counted per bound texture, not per slot: with slots 0 and 2 filled and both
    // samplers in the program, they take units 0 and 1. A texture whose sampler the program lacks
    // uses up no unit.
    std::int32_t unit = 0;
    for (std::size_t slot = 0; slot < textures_.size(); ++slot) {
        if (textures_[slot]) {
            if (const auto location = program->getSamplerLocation(slot)) {
                static_cast<Texture2D&>(*textures_[slot]).bind(static_cast<std::int32_t>(*location), unit++);
            }
        }
    }
    for (const auto& segment : segments_) {
        const auto& glSegment = static_cast<const DrawSegmentGL&>(*segment);
        const auto& record = glSegment.getSegment();
        if (record.indexLength == 0 || !glSegment.vertexArray ||
            glSegment.vertexArray->vertexArray.get() == 0) {
            continue;
        }
        context.bindVertexArray = glSegment.vertexArray->vertexArray.get();
        context.draw(glSegment.getMode(), record.indexOffset, record.indexLength);
    }
    // GL keeps the index buffer binding inside the bound vertex array, so one left bound here
    // would be altered by the next index buffer that is bound.
    context.bindVertexArray = 0;
    for (const auto& texture : textures_) {
        if (texture) {
            static_cast<Texture2D&>(*texture).unbind();
        }
    }
    for (std::size_t slot = 0; slot < gfx::UniformBufferArray::slotCount; ++slot) {
        if (uniformBuffers_.get(slot)) {
            platform::glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), 0);
        }
    }
}

// The checks run from cheap to costly, and their order matters: a missing upload time must win
// over unchangedSinceClean, since setVertices clears that time without touching cleanAtChange_.
bool DrawableGL::needsAttributeRebuild(bool unchangedSinceClean) const {
    if (attributeBindings_.empty()) {
        return true;
    }
    if (!vertexAttributes_) {
        return false;
    }
    if (!attributeUpdateTime_) {
        return true;
    }
    // Nothing anywhere changed since the last look found this drawable's data as it was uploaded.
    if (unchangedSinceClean) {
        return false;
    }
    for (std::size_t i = 0; i < gfx::VertexAttributeArray::slotCount; ++i) {
        const auto& attribute = vertexAttributes_->get(i);
        if (!attribute) {
            continue;
        }
        // Data shared between attributes is judged by its modification time against this
        // drawable's own upload time, an attribute's own data by its dirty flag.
        if (const auto& shared = attribute->getSharedRawData()) {
            if (shared->getModifiedTime() > *attributeUpdateTime_) {
                return true;
            }
        } else if (attribute->isDirty()) {
            return true;
        }
    }
    return false;
}

void DrawableGL::upload(gfx::UploadPass& uploadPass) {
    if (getIsCustom()) {
        return;
    }
    if (!shader_) {
        warnMissingShader();
        return;
    }
    auto& pass = static_cast<UploadPass&>(uploadPass);
    auto& context = static_cast<Context&>(pass.getContext());
    // The buffer hangs on the index vector, so drawables sharing the indices share it, and the
    // first of them to upload clears the dirty flag for the rest. Six 16-bit indices make 12
    // bytes.
    if (indexes_ && (!indexes_->backendBuffer || indexes_->isDirty())) {
        const std::size_t bytes = indexes_->elements() * sizeof(std::uint16_t);
        auto resource =
            pass.createIndexBufferResource(indexes_->data(), bytes, gfx::BufferUsageType::StaticDraw, false);
        indexes_->backendBuffer = std::make_unique<IndexBufferGL>(
            indexes_->elements(),
            std::unique_ptr<IndexBufferResource>(static_cast<IndexBufferResource*>(resource.release())));
        indexes_->setDirty(false);
    }
    // Read before the attributes are looked at, so that a change made during the look gives a
    // different count at the next upload.
    const std::uint64_t changes = gfx::vertexDataChangeCount();
    const bool unchanged = cleanAtChange_ && *cleanAtChange_ == changes;
    const bool rebuilt = needsAttributeRebuild(unchanged);
    if (rebuilt) {
        const auto& programAttributes = shader_->getVertexAttributes();
        const auto& position = programAttributes.get(vertexAttrIndex_);
        const int positionLocation = position ? position->getIndex() : -1;
        std::vector<std::unique_ptr<VertexBufferResource>> buffers;
        attributeBindings_ = buildAttributeBindings(
            pass, vertexCount_, vertexType_, positionLocation, vertexData_, programAttributes,
            vertexAttributes_.get(), gfx::BufferUsageType::StaticDraw, attributeUpdateTime_, buffers);
        // The old buffers are released here, once attributeBindings_ has been replaced by the new
        // bindings.
        attributeBuffers_ = std::move(buffers);
    }
    const auto* indexBuffer =
        indexes_ ? static_cast<const IndexBufferGL*>(indexes_->backendBuffer.get()) : nullptr;
    // New buffers, or an index buffer that a drawable sharing the indices made anew, must reach
    // the vertex arrays made earlier, or they would go on drawing the released ones.
    const bool buffersChanged = rebuilt || indexBuffer != vertexArrayIndexBuffer_;
    if (buffersChanged || !vertexArraysComplete_) {
        bool complete = true;
        for (auto& segment : segments_) {
            auto& glSegment = static_cast<DrawSegmentGL&>(*segment);
            const auto& record = glSegment.getSegment();
            if (record.indexLength == 0) {
                continue;
            }
            // One binding array serves all segments, so the offset is rewritten before each bind;
            // afterwards it holds the value of the last segment that has indices.
            for (auto& binding : attributeBindings_) {
                if (binding) {
                    binding->vertexOffset = static_cast<std::uint32_t>(record.vertexOffset);
                }
            }
            const IndexBufferResource* indexResource = indexBuffer ? indexBuffer->resource.get() : nullptr;
            if (glSegment.vertexArray && glSegment.vertexArray->vertexArray.get() != 0) {
                if (buffersChanged) {
                    if (rebuilt) {
                        // A buffer made anew may sit where a released one was.
                        glSegment.vertexArray->setDirty();
                    }
                    glSegment.vertexArray->bind(context, indexResource, attributeBindings_);
                }
            } else if (indexes_) {
                auto vertexArray = context.createVertexArrayObject();
                vertexArray->bind(context, indexResource, attributeBindings_);
                // An array that got no GL name is dropped, which leaves the set incomplete and
                // makes the next upload try again.
                if (vertexArray->vertexArray.get() != 0) {
                    glSegment.vertexArray = std::move(vertexArray);
                }
            }
            complete = complete && glSegment.vertexArray && glSegment.vertexArray->vertexArray.get() != 0;
        }
        vertexArrayIndexBuffer_ = indexBuffer;
        vertexArraysComplete_ = complete;
    }
    const bool pending = std::any_of(textures_.begin(), textures_.end(), [](const auto& texture) {
        return texture && static_cast<Texture2D&>(*texture).needsUpload();
    });
    if (pending) {
        for (const auto& texture : textures_) {
            if (texture) {
                static_cast<Texture2D&>(*texture).uploadPending();
            }
        }
    }
    // A drawable skipping the look keeps its time: any later change is newer than it as well.
    if (!unchanged || rebuilt) {
        setAttributeUpdateTime(gfx::steadyClockSeconds());
    }
    // A rebuild leaves no count, so the following upload looks once more. With the count at 7
    // throughout, the first upload rebuilds, the second looks, finds nothing and stores 7, and the
    // third skips the look.
    cleanAtChange_ = rebuilt ? std::nullopt : std::optional<std::uint64_t>(changes);
}

std::unique_ptr<gfx::DrawSegment> DrawableBuilderGL::createSegment(gfx::DrawMode mode,
                                                                   const Segment& segment) {
    return std::make_unique<DrawSegmentGL>(mode, segment);
}

gfx::UniqueDrawable DrawableBuilderGL::createDrawable() const {
    return std::make_unique<DrawableGL>(drawableName_.empty() ? name_ : drawableName_);
}

// The attribute index is handed over before the geometry is finished; upload later uses it to find
// the position attribute's location. The cast relies on createDrawable having made the drawable.
void DrawableBuilderGL::finishDrawable() {
    static_cast<DrawableGL&>(*currentDrawable_).setVertexAttrIndex(vertexAttrId_);
    finishDrawableGeometry();
}

} // namespace vlr::gl
