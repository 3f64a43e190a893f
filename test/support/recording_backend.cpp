/*
 * Stands in for a GPU backend: it takes the renderer's calls, keeps textures and uniform blocks in
 * memory and writes down what would have been drawn. The backend creates a context, and the
 * context creates the recording objects, most of which refer back to it. Passes, debug groups,
 * clears and clipping masks become events; a draw becomes an event plus a record of the state and
 * uniforms in force. Layer groups choose the drawables of the current pass, run their tweakers and
 * draw them, with their own uniform blocks bound meanwhile. Code that reads bytes back casts
 * without a check, so resources of another backend must not be mixed in.
 */
#include "recording_backend.hpp"

#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/draw_segment.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/renderable.hpp>
#include <vlr/gfx/renderbuffer.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/gfx/vertex_array_resource.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>

#include <algorithm>
#include <cstring>

namespace vlr::test {

namespace {

using Kind = RecordedEvent::Kind;

// There is no framebuffer to select, but a renderable needs a resource that a render pass can
// bind.
class NullResource final : public gfx::RenderableResource {
public:
    void bind() override {}
};

class DefaultRenderable final : public gfx::Renderable {
public:
    explicit DefaultRenderable(Size size)
        : Renderable(size, std::make_unique<NullResource>()) {}
};

// Keeps its pixels in memory, as the GPU would hold them.
class RecordingTexture final : public gfx::Texture2D {
public:
    Texture2D& setSamplerConfiguration(const gfx::SamplerConfiguration& config) override {
        sampler_ = config;
        return *this;
    }
    const gfx::SamplerConfiguration& getSamplerConfiguration() const override { return sampler_; }
    Texture2D& setFormat(gfx::TexturePixelType format, gfx::TextureChannelDataType type) override {
        format_ = format;
        channelType_ = type;
        return *this;
    }
    gfx::TexturePixelType getFormat() const override { return format_; }
    Texture2D& setSize(Size size) override {
        size_ = size;
        return *this;
    }
    Size getSize() const override { return size_; }
    // Bytes per pixel: RGBA in half floats takes 4 * 2 = 8, RGBA in bytes takes 4. A format other
    // than RGBA counts as one channel, and a channel type other than half float as one byte.
    std::size_t getPixelStride() const override {
        return numChannels() * (channelType_ == gfx::TextureChannelDataType::HalfFloat ? 2 : 1);
    }
    std::size_t numChannels() const override { return format_ == gfx::TexturePixelType::RGBA ? 4 : 1; }
    // Allocates by the size and format set so far and zeroes the pixels, dropping earlier content.
    // Setting a size or format alone leaves the pixels as they were.
    void create() override {
        ++counts_.creates;
        pixels_.assign(std::size_t{size_.width} * size_.height * getPixelStride(), 0);
    }
    // Takes over the given size and replaces the whole content. The data must hold width * height
    // * stride bytes in rows without gaps; a null pointer leaves the texture zeroed.
    void upload(const void* data, Size size) override {
        ++counts_.uploads;
        size_ = size;
        pixels_.assign(std::size_t{size_.width} * size_.height * getPixelStride(), 0);
        if (data) {
            std::memcpy(pixels_.data(), data, pixels_.size());
        }
    }
    void uploadSubRegion(const void* data, Size size, std::uint16_t x, std::uint16_t y) override {
        ++counts_.subRegionUploads;
        const std::size_t stride = getPixelStride();
        // Besides regions that reach over an edge, this turns away a texture whose storage does
        // not match its size and format, as when setSize was called without create() or upload()
        // after it. Such a call counts both as a sub-region upload and as out of bounds, and
        // changes no pixel.
        if (!data || x + size.width > size_.width || y + size.height > size_.height ||
            pixels_.size() != std::size_t{size_.width} * size_.height * stride) {
            ++counts_.outOfBounds;
            return;
        }
        for (std::uint32_t row = 0; row < size.height; ++row) {
            // The target row steps by the texture's width, the source row by the region's. In a
            // one-channel texture 8 wide, a region at (2, 3) has its second row start at byte (3 +
            // 1) * 8 + 2 = 34.
            std::memcpy(pixels_.data() + ((std::size_t{y} + row) * size_.width + x) * stride,
                        static_cast<const std::uint8_t*>(data) + std::size_t{row} * size.width * stride,
                        std::size_t{size.width} * stride);
        }
    }

    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    const RecordedTextureCounts& counts() const { return counts_; }

private:
    gfx::SamplerConfiguration sampler_;
    gfx::TexturePixelType format_ = gfx::TexturePixelType::RGBA;
    gfx::TextureChannelDataType channelType_ = gfx::TextureChannelDataType::UnsignedByte;
    Size size_;
    std::vector<std::uint8_t> pixels_;
    RecordedTextureCounts counts_;
};

class RecordingOffscreenTexture final : public gfx::OffscreenTexture {
public:
    RecordingOffscreenTexture(Size size, std::shared_ptr<gfx::Texture2D> texture)
        : OffscreenTexture(size, std::make_unique<NullResource>())
        , texture_(std::move(texture)) {
        // Gives the texture its size but no storage, so its recorded pixels stay empty until
        // create() or upload() runs.
        texture_->setSize(size);
    }
    // Nothing is rasterised here, so the image answers for the size and not for any drawn content.
    PremultipliedImage readStillImage() override { return PremultipliedImage(size_); }
    const std::shared_ptr<gfx::Texture2D>& getTexture() override { return texture_; }

private:
    std::shared_ptr<gfx::Texture2D> texture_;
};

// Carries no data: the upload pass hands these out and drops the bytes it is given, so vertex and
// index uploads cannot be read back from them.
class RecordingBuffer final : public gfx::VertexBufferResource {};
class RecordingIndexBuffer final : public gfx::IndexBufferResource {};

// The pass lasts as long as the object: the constructor records its start and the destructor its
// end. A render pass ends with the same EndPass kind, so an end belongs to the pass opened last
// and not yet closed.
class RecordingUploadPass final : public gfx::UploadPass {
public:
    RecordingUploadPass(RecordingContext& context, const char* name)
        : context_(context) {
        context_.record(Kind::UploadPass, name);
    }
    ~RecordingUploadPass() override { context_.record(Kind::EndPass); }

    gfx::Context& getContext() override { return context_; }
    std::unique_ptr<gfx::VertexBufferResource>
    createVertexBufferResource(const void*, std::size_t, gfx::BufferUsageType, bool) override {
        return std::make_unique<RecordingBuffer>();
    }
    void updateVertexBufferResource(gfx::VertexBufferResource&, const void*, std::size_t) override {}
    std::unique_ptr<gfx::IndexBufferResource> createIndexBufferResource(const void*, std::size_t,
                                                                        gfx::BufferUsageType, bool) override {
        return std::make_unique<RecordingIndexBuffer>();
    }
    void updateIndexBufferResource(gfx::IndexBufferResource&, const void*, std::size_t) override {}
    void pushDebugGroup(const char* name) override { context_.record(Kind::PushDebugGroup, name); }
    void popDebugGroup() override { context_.record(Kind::PopDebugGroup); }

private:
    RecordingContext& context_;
};

class RecordingRenderPass final : public gfx::RenderPass {
public:
    RecordingRenderPass(RecordingContext& context, const char* name,
                        const gfx::RenderPassDescriptor& descriptor)
        : context_(context) {
        context_.record(Kind::RenderPass, name);
        // Binds the target after the pass has been recorded, so anything a renderable's resource
        // records while binding falls inside the pass.
        descriptor.renderable.getResource().bind();
    }
    ~RecordingRenderPass() override { context_.record(Kind::EndPass); }

    void pushDebugGroup(const char* name) override { context_.record(Kind::PushDebugGroup, name); }
    void popDebugGroup() override { context_.record(Kind::PopDebugGroup); }

private:
    RecordingContext& context_;
};

class RecordingCommandEncoder final : public gfx::CommandEncoder {
public:
    explicit RecordingCommandEncoder(RecordingContext& context)
        : context_(context) {}

    std::unique_ptr<gfx::UploadPass> createUploadPass(const char* name, gfx::Renderable&) override {
        return std::make_unique<RecordingUploadPass>(context_, name);
    }
    std::unique_ptr<gfx::RenderPass> createRenderPass(const char* name,
                                                      const gfx::RenderPassDescriptor& descriptor) override {
        return std::make_unique<RecordingRenderPass>(context_, name, descriptor);
    }
    void present(gfx::Renderable&) override { context_.record(Kind::Present); }
    void pushDebugGroup(const char* name) override { context_.record(Kind::PushDebugGroup, name); }
    void popDebugGroup() override { context_.record(Kind::PopDebugGroup); }

private:
    RecordingContext& context_;
};

class RecordingUniformBuffer final : public gfx::UniformBuffer {
public:
    // The block has its full size from the start; with null data it stays zeroed.
    RecordingUniformBuffer(const void* data, std::size_t size)
        : UniformBuffer(size)
        , bytes_(size) {
        if (data && size) {
            std::memcpy(bytes_.data(), data, size);
        }
    }
    void update(const void* data, std::size_t size) override {
        if (data) {
            // A shorter update changes only the front: 16 bytes written to a 64-byte block leave
            // the other 48 as they were. A longer one is cut at the block's size, which is fixed
            // at construction.
            std::memcpy(bytes_.data(), data, std::min(size, bytes_.size()));
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

class RecordingUniformBufferArray final : public gfx::UniformBufferArray {
public:
    void bind(gfx::RenderPass&) override {}

protected:
    // Makes a block with bytes of its own, so later updates to the source do not reach the copy.
    UniformBufferPtr copy(const gfx::UniformBuffer& buffer) override {
        const auto& bytes = static_cast<const RecordingUniformBuffer&>(buffer).bytes();
        return std::make_shared<RecordingUniformBuffer>(bytes.data(), bytes.size());
    }
};

class RecordingVertexAttributeArray final : public gfx::VertexAttributeArray {
protected:
    AttributePtr create(int index, gfx::AttributeDataType type, std::size_t count) override {
        return std::make_unique<gfx::VertexAttribute>(index, type, count);
    }
    AttributePtr copy(const gfx::VertexAttribute& attribute) override {
        return std::make_unique<gfx::VertexAttribute>(attribute);
    }
};

class RecordingSegment final : public gfx::DrawSegment {
public:
    using DrawSegment::DrawSegment;
};

// The depth step between neighbouring sublayers, 1/65536. A power of two is exact in a float.
constexpr float depthEpsilon = 1.0f / (1 << 16);

// Draws as the GPU backend's drawable does, into the recording.
class RecordingDrawable final : public gfx::Drawable {
public:
    RecordingDrawable(RecordingContext& context, std::string name)
        : Drawable(std::move(name))
        , context_(context) {}

    // Sets depth, stencil, colour and culling on the context first and then records what the
    // context holds. A state this method leaves alone therefore shows up in the record with the
    // value set by whoever came before.
    void draw(PaintParameters& parameters) const override {
        // Custom drawables and those without a shader leave no trace in the recording and do not
        // touch the context's state.
        if (isCustom_ || !shader_) {
            return;
        }
        if (!enableDepth_) {
            context_.setDepthMode(gfx::DepthMode::disabled());
        } else if (is3D_) {
            // 3D drawables share the range from 0 to depthRangeSize and write depth whatever their
            // own depth type says, so that they can hide one another.
            context_.setDepthMode({gfx::CompareFunction::LessEqual, gfx::DepthMaskType::ReadWrite, 0.0f,
                                   parameters.depthRangeSize});
        } else if (parameters.currentLayer < parameters.opaquePassCutoff) {
            // A flat drawable in a layer below the cutoff is drawn without a depth test.
            context_.setDepthMode(gfx::DepthMode::disabled());
        } else {
            // Each layer has three depth slots, one for each of the sublayers 0 to 2. Layer 2 with
            // sublayer 1 gives 2 * 3 + 1 + 3 = 10 steps beyond depthRangeSize; its sublayer 2
            // gives 11 and sublayer 0 of layer 3 gives 12, so the slots of neighbouring layers do
            // not meet.
            const float z =
                parameters.depthRangeSize +
                static_cast<float>(parameters.currentLayer * 3 + subLayerIndex_ + 3) * depthEpsilon;
            // Near and far are the same value, which puts the whole drawable at one depth.
            context_.setDepthMode({gfx::CompareFunction::LessEqual, depthType_, z, z});
        }
        // A 3D drawable keeps the stencil mode already set. The tile layer group relies on this
        // when it sets a mode just before draw(); setting one here would overwrite it.
        if (!is3D_) {
            if (enableStencil_ && tileID_) {
                const auto it = parameters.clippingMaskIDs.find(tileID_->toUnwrapped());
                // A tile without an entry among the clipping masks is tested against 0. Its ID is
                // unwrapped first, because the map of masks is keyed that way.
                const std::int32_t ref = it != parameters.clippingMaskIDs.end() ? it->second : 0;
                context_.setStencilMode({gfx::CompareFunction::Equal, 0xFF, ref, 0, gfx::StencilOp::Keep,
                                         gfx::StencilOp::Keep, gfx::StencilOp::Replace});
            } else {
                context_.setStencilMode(gfx::StencilMode::disabled());
            }
        }
        context_.setColorMode(colorMode_);
        context_.setCullFaceMode(cullFaceMode_);

        // The values are positional and follow the fields of RecordedDraw; the empty braces at the
        // end are filled slot by slot below.
        RecordedDraw record{name_,
                            tileID_,
                            parameters.pass,
                            parameters.currentLayer,
                            parameters.depthRangeSize,
                            context_.depthMode(),
                            context_.stencilMode(),
                            context_.colorMode(),
                            context_.cullFaceMode(),
                            {}};
        // The nearest block wins: the drawable's own, then the one of the group being rendered,
        // then the context's global one. If slot 2 is set in both drawable and group, the
        // drawable's bytes are recorded. A slot that none of the three fills gets no entry.
        for (std::size_t slot = 0; slot < gfx::UniformBufferArray::slotCount; ++slot) {
            auto buffer = uniformBuffers_.get(slot);
            if (!buffer && context_.boundGroupBuffers) {
                buffer = context_.boundGroupBuffers->get(slot);
            }
            if (!buffer) {
                buffer = context_.getGlobalUniformBuffers().get(slot);
            }
            if (buffer) {
                record.uniforms[slot] = static_cast<const RecordingUniformBuffer&>(*buffer).bytes();
            }
        }
        context_.recordDraw(std::move(record));
    }

    // Builds one recording segment for each of the count entries, all with the same draw mode.
    // Earlier segments are cleared first, so a second call replaces the geometry instead of adding
    // to it.
    void setSegments(std::shared_ptr<gfx::VertexAttributeArray> attributes, std::size_t vertexCount,
                     gfx::DrawMode mode, std::shared_ptr<gfx::IndexVectorBase> indices,
                     const Segment* segments, std::size_t count) override {
        setVertexAttributes(std::move(attributes));
        vertexCount_ = vertexCount;
        indices_ = std::move(indices);
        segments_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            segments_.push_back(std::make_unique<RecordingSegment>(mode, segments[i]));
        }
    }
    void setVertices(std::vector<std::uint8_t>&& bytes, std::size_t vertexCount,
                     gfx::AttributeDataType) override {
        vertexData_ = std::move(bytes);
        vertexCount_ = vertexCount;
    }
    // Takes segments that are already built and leaves the vertices alone, so the indices must fit
    // the vertices given separately.
    void setIndexData(std::shared_ptr<gfx::IndexVectorBase> indices, Segments segments) override {
        indices_ = std::move(indices);
        segments_ = std::move(segments);
    }
    const gfx::UniformBufferArray& getUniformBuffers() const override { return uniformBuffers_; }
    gfx::UniformBufferArray& mutableUniformBuffers() override { return uniformBuffers_; }

private:
    RecordingContext& context_;
    std::vector<std::uint8_t> vertexData_;
    std::size_t vertexCount_ = 0;
    std::shared_ptr<gfx::IndexVectorBase> indices_;
    Segments segments_;
    RecordingUniformBufferArray uniformBuffers_;
};

class RecordingBuilder final : public gfx::DrawableBuilder {
public:
    RecordingBuilder(RecordingContext& context, std::string name)
        : DrawableBuilder(std::move(name))
        , context_(context) {}

protected:
    std::unique_ptr<gfx::DrawSegment> createSegment(gfx::DrawMode mode, const Segment& segment) override {
        return std::make_unique<RecordingSegment>(mode, segment);
    }
    gfx::UniqueDrawable createDrawable() const override {
        // The name set for the coming drawable goes first and the builder's own name fills in when
        // that is empty. This is the name under which the draw is recorded.
        return std::make_unique<RecordingDrawable>(context_, drawableName_.empty() ? name_ : drawableName_);
    }
    void finishDrawable() override { finishDrawableGeometry(); }

private:
    RecordingContext& context_;
};

// A drawable may belong to several passes; sharing one bit with the current pass is enough.
bool drawsIn(const gfx::Drawable& drawable, const PaintParameters& parameters) {
    return drawable.getEnabled() && any(drawable.getRenderPass() & parameters.pass);
}

// Binds the group's blocks around its drawables, as the GPU backend does.
class GroupBinding {
public:
    GroupBinding(RecordingContext& context, const gfx::UniformBufferArray& buffers)
        : context_(context) {
        // Keeps the address and not a copy, so draw() sees changes that a tweaker makes to the
        // group's blocks just before it.
        context_.boundGroupBuffers = &buffers;
    }
    // Unbinding in the destructor covers the early returns in render(). It resets to null and not
    // to the previous group, so bindings must not be nested.
    ~GroupBinding() { context_.boundGroupBuffers = nullptr; }

private:
    RecordingContext& context_;
};

class RecordingTileLayerGroup final : public TileLayerGroup {
public:
    RecordingTileLayerGroup(RecordingContext& context, std::int32_t layerIndex, std::size_t capacity,
                            std::string name)
        : TileLayerGroup(layerIndex, capacity, std::move(name))
        , context_(context) {}

    // Takes one of three ways. Without tiles to clip against, the drawables of this pass are drawn
    // in sorted order; with tiles and something 3D in this pass, they are drawn in that order with
    // a stencil mode made for 3D; otherwise drawInClippingBatches decides the grouping and calls
    // back for each drawable.
    void render(PaintParameters& parameters) override {
        if (!enabled_) {
            return;
        }
        GroupBinding binding(context_, uniformBuffers_);
        const bool clip = !sortedDrawables_.empty() && renderTiles_ && !renderTiles_->empty();
        bool has3D = false;
        bool stencil3D = false;
        for (const auto* drawable : sortedDrawables_) {
            // Only drawables of the current pass count, so a group that mixes flat and 3D content
            // can take different ways in different passes.
            if (drawsIn(*drawable, parameters) && drawable->getIs3D()) {
                has3D = true;
                stencil3D = stencil3D || drawable->getEnableStencil();
            }
        }
        if (clip && has3D) {
            // Asked for once, before the loop, so that all 3D drawables with stencil in this group
            // share one mode. It is not asked for at all when none of them uses the stencil.
            const auto mode3D = stencil3D ? parameters.stencilModeFor3D() : gfx::StencilMode::disabled();
            for (auto* drawable : sortedDrawables_) {
                if (drawsIn(*drawable, parameters)) {
                    // A flat drawable is handed a mode as well, but drawOne ignores it and the
                    // drawable's own draw() sets its stencil.
                    drawOne(*drawable, parameters,
                            drawable->getEnableStencil() ? mode3D : gfx::StencilMode::disabled());
                }
            }
            return;
        }
        if (!clip) {
            for (auto* drawable : sortedDrawables_) {
                if (drawsIn(*drawable, parameters)) {
                    drawOne(*drawable, parameters, std::nullopt);
                }
            }
            return;
        }
        drawInClippingBatches(parameters,
                              [&](gfx::Drawable& drawable) { drawOne(drawable, parameters, std::nullopt); });
    }

    const gfx::UniformBufferArray& getUniformBuffers() const override { return uniformBuffers_; }
    gfx::UniformBufferArray& mutableUniformBuffers() override { return uniformBuffers_; }

private:
    void drawOne(gfx::Drawable& drawable, PaintParameters& parameters,
                 std::optional<gfx::StencilMode> stencil3D) {
        // Tweakers run first because they may still change the uniforms that draw() records.
        drawable.runTweakers(parameters);
        if (stencil3D && drawable.getIs3D()) {
            // Must come before draw(), which records the context's stencil mode and leaves it
            // unchanged for 3D.
            context_.setStencilMode(*stencil3D);
        }
        drawable.draw(parameters);
    }

    RecordingContext& context_;
    RecordingUniformBufferArray uniformBuffers_;
};

class RecordingLayerGroup final : public LayerGroup {
public:
    RecordingLayerGroup(RecordingContext& context, std::int32_t layerIndex, std::size_t capacity,
                        std::string name)
        : LayerGroup(layerIndex, capacity, std::move(name))
        , context_(context) {}

    // Draws in the container's own order and sets no stencil mode, as this kind of group has no
    // tiles to clip against. A 3D drawable here is recorded with the stencil mode that was set
    // last.
    void render(PaintParameters& parameters) override {
        if (!enabled_) {
            return;
        }
        GroupBinding binding(context_, uniformBuffers_);
        for (const auto& drawable : drawables_) {
            if (drawsIn(*drawable, parameters)) {
                drawable->runTweakers(parameters);
                drawable->draw(parameters);
            }
        }
    }

    const gfx::UniformBufferArray& getUniformBuffers() const override { return uniformBuffers_; }
    gfx::UniformBufferArray& mutableUniformBuffers() override { return uniformBuffers_; }

private:
    RecordingContext& context_;
    RecordingUniformBufferArray uniformBuffers_;
};

class RecordingRenderbuffer final : public gfx::RenderbufferResource {};
class RecordingVertexArray final : public gfx::VertexArrayResource {};

} // namespace

// The buffer must have been made by a recording context, as the cast is not checked. The reference
// points into the buffer, so it follows later updates and ends with the buffer.
const std::vector<std::uint8_t>& recordedBytes(const gfx::UniformBuffer& buffer) {
    return static_cast<const RecordingUniformBuffer&>(buffer).bytes();
}

// The reference follows later uploads to the texture and must not outlive it.
const std::vector<std::uint8_t>& recordedPixels(const gfx::Texture2D& texture) {
    return static_cast<const RecordingTexture&>(texture).pixels();
}

const RecordedTextureCounts& recordedCounts(const gfx::Texture2D& texture) {
    return static_cast<const RecordingTexture&>(texture).counts();
}

RecordingShader::RecordingShader(std::string name, bool secondSampler)
    : name_(std::move(name))
    , secondSampler_(secondSampler)
    , attributes_(std::make_shared<RecordingVertexAttributeArray>()) {}

RecordingShader::~RecordingShader() = default;

// A sampler's location equals its index. Index 0 is there for each shader, index 1 only for one
// built with a second sampler; a higher index has no location.
std::optional<std::size_t> RecordingShader::getSamplerLocation(std::size_t index) const {
    if (index == 0 || (index == 1 && secondSampler_)) {
        return index;
    }
    return std::nullopt;
}

const gfx::VertexAttributeArray& RecordingShader::getVertexAttributes() const {
    return *attributes_;
}

// Answers the same array as getVertexAttributes(), so whatever is declared on one is seen through
// the other.
const gfx::VertexAttributeArray& RecordingShader::getInstanceAttributes() const {
    return *attributes_;
}

RecordingContext::RecordingContext()
    : Context(16)
    , globalUniformBuffers_(std::make_unique<RecordingUniformBufferArray>()) {}

RecordingContext::~RecordingContext() = default;

// Events and draws go together, because a Draw event refers to its record by position. The
// statistics and the count of attribute arrays keep running.
void RecordingContext::clearRecording() {
    events_.clear();
    draws_.clear();
}

void RecordingContext::record(RecordedEvent::Kind kind, std::string name, std::int32_t value) {
    events_.push_back({kind, std::move(name), value});
}

// The record is stored before its event, so the event's value is the record's index: the third
// draw since the last clear carries the value 2. The name is read from the stored record because
// the argument has been moved from.
void RecordingContext::recordDraw(RecordedDraw draw) {
    draws_.push_back(std::move(draw));
    record(Kind::Draw, draws_.back().name, static_cast<std::int32_t>(draws_.size() - 1));
}

void RecordingContext::beginFrame() {
    record(Kind::BeginFrame);
}

void RecordingContext::endFrame() {
    record(Kind::EndFrame);
}

std::unique_ptr<gfx::OffscreenTexture> RecordingContext::createOffscreenTexture(Size size,
                                                                                gfx::TextureChannelDataType) {
    return std::make_unique<RecordingOffscreenTexture>(size, createTexture2D());
}

std::unique_ptr<gfx::CommandEncoder> RecordingContext::createCommandEncoder() {
    return std::make_unique<RecordingCommandEncoder>(*this);
}

// Counts the clear in the statistics and also records it, with the clear value, so its place among
// the draws can be checked.
void RecordingContext::clearStencilBuffer(std::int32_t value) {
    stats_.stencilClears++;
    record(Kind::ClearStencil, {}, value);
}

// Counts each array asked of the context. The arrays that shaders create for themselves bypass
// this method and are not counted.
std::shared_ptr<gfx::VertexAttributeArray> RecordingContext::createVertexAttributeArray() const {
    ++attributeArraysMade;
    return std::make_shared<RecordingVertexAttributeArray>();
}

std::unique_ptr<gfx::DrawableBuilder> RecordingContext::createDrawableBuilder(std::string name) {
    return std::make_unique<RecordingBuilder>(*this, std::move(name));
}

std::shared_ptr<gfx::UniformBuffer> RecordingContext::createUniformBuffer(const void* data, std::size_t size,
                                                                          bool) {
    return std::make_shared<RecordingUniformBuffer>(data, size);
}

std::unique_ptr<gfx::UniformBufferArray> RecordingContext::createUniformBufferArray() {
    return std::make_unique<RecordingUniformBufferArray>();
}

// A name without a registered group gives a null shader, and a drawable left with that is skipped
// by draw().
std::shared_ptr<gfx::Shader> RecordingContext::getGenericShader(gfx::ShaderRegistry& registry,
                                                                const std::string& name) {
    const auto group = registry.getShaderGroup(name);
    return group ? group->getOrCreateShader(*this, {}, "a_pos") : nullptr;
}

std::shared_ptr<TileLayerGroup> RecordingContext::createTileLayerGroup(std::int32_t layerIndex,
                                                                       std::size_t initialCapacity,
                                                                       std::string name) {
    return std::make_shared<RecordingTileLayerGroup>(*this, layerIndex, initialCapacity, std::move(name));
}

std::shared_ptr<LayerGroup>
RecordingContext::createLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity, std::string name) {
    return std::make_shared<RecordingLayerGroup>(*this, layerIndex, initialCapacity, std::move(name));
}

std::shared_ptr<gfx::Texture2D> RecordingContext::createTexture2D() {
    return std::make_shared<RecordingTexture>();
}

// Uses the engine's own render target on top of this context, so the textures and passes it asks
// the context for are recording ones.
std::shared_ptr<RenderTarget> RecordingContext::createRenderTarget(Size size,
                                                                   gfx::TextureChannelDataType type) {
    return std::make_shared<RenderTarget>(*this, size, type);
}

// Depth and colour come from the caller, while stencil and culling are switched off. This changes
// the state that later draws record but adds no event.
void RecordingContext::resetState(gfx::DepthMode depth, gfx::ColorMode color) {
    setDepthMode(depth);
    setStencilMode(gfx::StencilMode::disabled());
    setColorMode(color);
    setCullFaceMode(gfx::CullFaceMode::disabled());
}

// True means that a buffer was created, false that the existing one was written to. In the second
// case the pointer stays the same, so others who share the buffer see the new bytes.
bool RecordingContext::emplaceOrUpdateUniformBuffer(std::shared_ptr<gfx::UniformBuffer>& buffer,
                                                    const void* data, std::size_t size, bool persistent) {
    if (buffer) {
        buffer->update(data, size);
        return false;
    }
    buffer = createUniformBuffer(data, size, persistent);
    return true;
}

const gfx::UniformBufferArray& RecordingContext::getGlobalUniformBuffers() const {
    return *globalUniformBuffers_;
}

gfx::UniformBufferArray& RecordingContext::mutableGlobalUniformBuffers() {
    return *globalUniformBuffers_;
}

std::unique_ptr<gfx::RenderbufferResource> RecordingContext::createRenderbuffer(gfx::RenderbufferPixelType,
                                                                                Size) {
    return std::make_unique<RecordingRenderbuffer>();
}

std::unique_ptr<gfx::VertexArrayResource> RecordingContext::createVertexArray() {
    return std::make_unique<RecordingVertexArray>();
}

// Records the stencil reference in force at this moment, so the caller has to set the tile's
// stencil mode first. The shader and matrix leave no trace.
void RecordingContext::renderTileClippingMask(gfx::Shader&, const mat4&, RenderStaticData&) {
    record(Kind::ClippingMask, {}, stencil_.ref);
}

RecordingBackend::RecordingBackend(Size size, gfx::ContextMode mode)
    : RendererBackend(mode)
    , renderable_(std::make_unique<DefaultRenderable>(size)) {}

RecordingBackend::~RecordingBackend() = default;

gfx::Renderable& RecordingBackend::getDefaultRenderable() {
    return *renderable_;
}

// Registers the clipping mask shader alone and compiles nothing. Other shaders that a test looks
// up must be registered by the test itself.
void RecordingBackend::initShaders(gfx::ShaderRegistry& registry, const ProgramParameters&) {
    registry.getBuiltInGroup().registerShader(std::make_shared<RecordingShader>("ClippingMaskProgram"));
}

// Each call gives a context with an empty recording, and the counter shows how often the renderer
// asked for one.
std::unique_ptr<gfx::Context> RecordingBackend::createContext() {
    contextsCreated_++;
    return std::make_unique<RecordingContext>();
}

} // namespace vlr::test
