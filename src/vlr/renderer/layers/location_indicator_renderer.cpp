/*
 * Draws a location marker straight through OpenGL: an accuracy circle with a border, then a
 * shadow, a bearing and a top image. The work is split in two: prepare compares the current
 * parameters with the previous ones and rebuilds only the geometry that changed, without GL calls,
 * and render uploads and draws the result. Geometry is kept as offsets in world pixels from the
 * indicator, and a matrix moves it into place. The bearing image's quad is also offered as a
 * dynamic feature, in whole world pixels. GL objects are made at first use, so render and
 * destruction need the context.
 */
#include <vlr/renderer/layers/location_indicator_renderer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/renderable.hpp>
#include <vlr/gfx/renderer_backend.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/projection.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vlr {

using namespace platform;

namespace {

// The WGS 84 ellipsoid: a degree at the equator, then one minus the squared eccentricity, then the
// squared eccentricity. The last two must add up to 1.
constexpr double equatorMetresPerDegree = 111319.49079327357;
constexpr double polarFlattening = 0.9933056200098587;
constexpr double eccentricitySquared = 0.0066943799901413165;
// The latitude at which the Mercator world is as high as it is wide. Nearer the poles the
// projection grows without bound, so worldPosition clamps to this.
constexpr double mercatorLimit = 85.0511287798066;
// A valid texture parameter only where the driver has the anisotropic filter extension, which
// render finds out before drawImage uses it.
constexpr GLenum maxAnisotropy = 0x84FE;

// Written in the GLSL of GL ES 2, which every GL ES context compiles.
const char* const colorVertex = R"(#ifdef GL_ES
precision highp float;
#endif
attribute vec2 a_pos;
uniform mat4 u_matrix;
void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
}
)";

const char* const colorFragment = R"(#ifdef GL_ES
precision highp float;
#endif
uniform vec4 u_color;
void main() {
    gl_FragColor = u_color;
}
)";

// Program::use searches this text for a_texCoord to tell the textured program from the plain one,
// so the attribute's name must stay the same in both places.
const char* const texturedVertex = R"(#ifdef GL_ES
precision highp float;
#endif
attribute vec2 a_pos;
attribute vec2 a_texCoord;
uniform mat4 u_matrix;
varying vec2 v_texCoord;
void main() {
    gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0);
    v_texCoord = a_texCoord;
}
)";

const char* const texturedFragment = R"(#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D u_image;
varying vec2 v_texCoord;
void main() {
    gl_FragColor = texture2D(u_image, v_texCoord);
}
)";

// fmod keeps the sign of its input, hence the added turn: -90 gives 270 and 450 gives 90.
double normalisedDegrees(double degrees) {
    const double result = std::fmod(degrees, 360.0);
    return result < 0 ? result + 360.0 : result;
}

// Narrowing comes last: the matrices are multiplied as doubles, because world positions at high
// zooms are too large for exact floats.
std::array<float, 16> floatsOf(const mat4& matrix) {
    std::array<float, 16> result{};
    std::transform(matrix.begin(), matrix.end(), result.begin(),
                   [](double v) { return static_cast<float>(v); });
    return result;
}

// The pointer refers to whichever buffer is bound to GL_ARRAY_BUFFER at this moment, so bind
// first. A location of -1 means that the linked program has no such attribute.
void enableAttribute(std::int32_t location) {
    if (location >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
}

} // namespace

// Compares the image objects by pointer, not their pixels. A new one only marks the texture dirty;
// drawImage uploads it later, when the context is at hand. A null image sets the size to 0 but the
// pixel ratio to 1, which keeps the division in buildQuads defined.
bool LocationIndicatorRenderer::ImageTexture::take(std::shared_ptr<const style::Image::Impl> found) {
    if (found == image) {
        return false;
    }
    image = std::move(found);
    dirty = true;
    width = image ? image->image.size.width : 0;
    height = image ? image->image.size.height : 0;
    pixelRatio = image ? image->pixelRatio : 1.0f;
    return true;
}

// Replaces the whole content and leaves the buffer bound, which the enableAttribute call that
// follows in render and drawImage relies on.
void LocationIndicatorRenderer::VertexBuffer::upload(const void* data, std::uint32_t bytes,
                                                     std::uint32_t count) {
    if (id == 0) {
        glGenBuffers(1, &id);
    }
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    size = bytes;
    vertexCount = count;
}

// Compiles and links at the first call and looks the locations up once; later calls only make the
// program current. Uniforms go to the current program, so this must come before they are set.
void LocationIndicatorRenderer::Program::use() {
    if (id == 0) {
        id = glCreateProgram();
        vertexShader = glCreateShader(GL_VERTEX_SHADER);
        fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
        for (const auto& [shader, source] :
             {std::pair{vertexShader, vertexSource}, {fragmentShader, fragmentSource}}) {
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(id, shader);
        }
        glLinkProgram(id);
        position = glGetAttribLocation(id, "a_pos");
        if (std::strstr(vertexSource, "a_texCoord")) {
            texCoord = glGetAttribLocation(id, "a_texCoord");
            image = glGetUniformLocation(id, "u_image");
        } else {
            color = glGetUniformLocation(id, "u_color");
        }
        matrix = glGetUniformLocation(id, "u_matrix");
    }
    glUseProgram(id);
}

// An id of 0 means that nothing was built. Setting it back to 0 makes a second release harmless
// and would let use build the program anew.
void LocationIndicatorRenderer::Program::release() {
    if (id == 0) {
        return;
    }
    glDetachShader(id, vertexShader);
    glDetachShader(id, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    glDeleteProgram(id);
    id = vertexShader = fragmentShader = 0;
}

// The metres per degree start with the values for latitude 0. prepare recomputes them only when
// the indicator's position differs from the previous one, so an indicator that starts at the
// initial position relies on these.
LocationIndicatorRenderer::LocationIndicatorRenderer(const std::string& layerId)
    : colorProgram_{colorVertex, colorFragment}
    , texturedProgram_{texturedVertex, texturedFragment}
    , metresPerDegree_{equatorMetresPerDegree * polarFlattening, equatorMetresPerDegree}
    , feature_(std::make_shared<Feature>())
    , rings_(std::make_shared<DynamicFeatureRings>()) {
    feature_->sourceLayer = layerId;
}

LocationIndicatorRenderer::~LocationIndicatorRenderer() {
    // The handles of a lost context are gone with it.
    if (contextLost_) {
        return;
    }
    // The map owns each texture that a slot can point to, so going through the map alone deletes
    // each once, even when slots share a name.
    for (auto& [name, texture] : textures_) {
        if (texture->id != 0) {
            glDeleteTextures(1, &texture->id);
            texture->id = 0;
        }
    }
    for (auto& buffer : buffers_) {
        if (buffer.id != 0) {
            glDeleteBuffers(1, &buffer.id);
            buffer.id = 0;
        }
    }
    colorProgram_.release();
    texturedProgram_.release();
}

// Returns metres per degree of latitude, then of longitude, on the ellipsoid. At 60 degrees the
// cosine is 0.5 and the results are about 111412 and 55800; the second falls to nothing towards
// the poles.
std::array<double, 2> LocationIndicatorRenderer::metresPerDegree(double latitude) {
    const double c = std::cos(latitude * std::numbers::pi / 180.0);
    const double w = 1.0 / (1.0 - eccentricitySquared * (1.0 - c * c));
    const double k = std::sqrt(w) * equatorMetresPerDegree;
    return {w * k * polarFlattening, c * k};
}

double LocationIndicatorRenderer::unwrappedLongitude(double latitude, double longitude) const {
    double lon = LatLng(latitude, longitude).withWrappedLongitude().longitude();
    // Next to the centre, so that an indicator across the antimeridian is drawn beside it.
    const double centre = current_.longitude;
    // With the centre at 179, a longitude of -179 lies 358 degrees apart and becomes 181; with the
    // centre at -179, 179 becomes -181. Up to 180 degrees apart nothing changes.
    if (const double apart = std::abs(centre - lon); apart > 180 && apart < 360) {
        if (lon < 0 && centre > 0) {
            lon += 360;
        } else if (centre < 0 && lon > 0) {
            lon -= 360;
        }
    }
    return lon;
}

// Web Mercator pixels at the current zoom, in a world of 512 pixels at zoom 0, with y growing
// southwards. Latitude 0 and longitude 0 give 256, 256 there. As the longitude is unwrapped, x can
// lie outside the world: 181 degrees gives about 513.4.
std::array<double, 2> LocationIndicatorRenderer::worldPosition(double latitude, double longitude) const {
    const double lon = unwrappedLongitude(latitude, longitude);
    const double world = std::exp2(current_.zoom) * 512.0;
    const double lat = std::clamp(latitude, -mercatorLimit, mercatorLimit);
    return {(lon + 180.0) * world / 360.0,
            (180.0 - std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360.0)) * 180.0 /
                         std::numbers::pi) *
                world / 360.0};
}

// Must run after the parameters change and before render, which draws what was built here.
void LocationIndicatorRenderer::prepare() {
    const Parameters& now = current_;
    if (now.projection != previous_.projection) {
        viewChanged_ = true;
    }
    // A move rebuilds circle and quads alike, so the image parameters need comparing only when the
    // position stayed. The metres per degree must be renewed before buildCircle divides by them.
    if (now.indicatorLatitude != previous_.indicatorLatitude ||
        now.indicatorLongitude != previous_.indicatorLongitude) {
        viewChanged_ = true;
        metresPerDegree_ = metresPerDegree(now.indicatorLatitude);
    } else if (now.indicatorBearing != previous_.indicatorBearing ||
               now.tiltDisplacement != previous_.tiltDisplacement ||
               now.perspectiveCompensation != previous_.perspectiveCompensation ||
               now.bearingImageSize != previous_.bearingImageSize ||
               now.topImageSize != previous_.topImageSize ||
               now.shadowImageSize != previous_.shadowImageSize) {
        imagesChanged_ = true;
    }
    if (now.accuracyRadius != previous_.accuracyRadius) {
        radiusChanged_ = true;
    }
    // Asked at each prepare, since the image behind an unchanged name can be replaced.
    for (const Slot slot : {Bearing, Shadow, Top}) {
        if (resolveImage(slot)) {
            imagesChanged_ = true;
        }
    }

    // Computed even when nothing is rebuilt, and before the quads, because buildQuads copies the
    // position matrix for the images.
    const auto position = worldPosition(now.indicatorLatitude, now.indicatorLongitude);
    matrix::identity(translation_);
    matrix::translate(translation_, translation_, position[0], position[1], 0);
    matrix::multiply(positionMatrix_, now.projection, translation_);

    if (viewChanged_) {
        buildCircle();
        buildQuads();
        viewChanged_ = radiusChanged_ = imagesChanged_ = false;
    } else {
        if (radiusChanged_) {
            buildCircle();
        }
        if (imagesChanged_) {
            buildQuads();
        }
    }
    // Stored last, as the comparisons above and the next prepare need the older values until then.
    previous_ = current_;
    featuresDirty_ = true;
}

// The rings are rebuilt only after a prepare; other calls hand out the same objects again. Feature
// and rings are shared and rewritten in place, so a holder of earlier ones sees the new content.
// Without a bearing image the rings stay empty and nothing is added.
void LocationIndicatorRenderer::collectDynamicFeatures(std::vector<DynamicFeature>& features) {
    if (featuresDirty_) {
        featuresDirty_ = false;
        rings_->clear();
        const auto& bearing = slots_[Bearing];
        if (bearing && (bearing->dirty || bearing->hasImage())) {
            // Longitude first, as every geometry of the system reads.
            feature_->geometry = Point<double>{current_.indicatorLongitude, current_.indicatorLatitude};
            auto& ring = rings_->emplace_back();
            // Five steps over four corners, 0, 1, 2, 3, 0, close the ring.
            for (std::size_t k = 0; k <= 4; ++k) {
                const std::size_t corner = k % 4;
                vec4 moved;
                // Adds the indicator's world position back to the corner's offset; the cast below
                // then drops the fraction.
                matrix::transformMat4(moved,
                                      {quads_[Bearing][2 * corner], quads_[Bearing][2 * corner + 1], 0, 1},
                                      translation_);
                ring.push_back({static_cast<std::int64_t>(moved[0]), static_cast<std::int64_t>(moved[1])});
            }
        }
    }
    if (!rings_->empty()) {
        features.emplace_back(feature_, rings_);
    }
}

// Points the slot at the texture for its image name and tells whether the quads must be rebuilt.
// Textures stay cached by name until destruction, so returning to an earlier name needs no new
// upload if its image is the same.
bool LocationIndicatorRenderer::resolveImage(Slot slot) {
    const std::string& name = imageNames_[slot];
    const ImageManager* images = current_.imageManager;
    if (const auto found = textures_.find(name); found != textures_.end()) {
        const bool changed = found->second->take(images ? images->findImage(name) : nullptr);
        // A slot turning to another name's texture changes its quad as much as a new image.
        const bool moved = slots_[slot] != found->second;
        slots_[slot] = found->second;
        return changed || moved;
    }
    auto texture = std::make_shared<ImageTexture>();
    bool changed = false;
    // A name seen for the first time counts as a change even if the manager has no such image. It
    // can turn up later, through the lookup above.
    if (!name.empty() && images) {
        texture->take(images->findImage(name));
        changed = true;
    }
    textures_.emplace(name, texture);
    slots_[slot] = std::move(texture);
    return changed;
}

// Vertex 0 is the centre and the ring follows, as the triangle fan in render expects. Offsets from
// the centre keep floats precise: at zoom 20 the world is 536870912 pixels wide, while floats hold
// whole numbers exactly only up to 16777216.
void LocationIndicatorRenderer::buildCircle() {
    ++circleBuilds_;
    radiusChanged_ = false;
    const Parameters& now = current_;
    const double bearing = normalisedDegrees(now.bearing);
    const auto centre = worldPosition(now.indicatorLatitude, now.indicatorLongitude);
    circle_[0] = circle_[1] = 0;
    // In degrees: 71 steps make a full turn, so the point of index 71 falls on the first and
    // closes the ring.
    constexpr float step = 5.0704226f;
    for (std::size_t i = 0; i < ringPoints; ++i) {
        const double theta =
            (static_cast<double>(static_cast<float>(i) * step) - bearing) * std::numbers::pi / 180.0;
        // Near a pole the ring would reach past it: it stays on the pole instead.
        const double latitude = std::clamp(
            now.indicatorLatitude + now.accuracyRadius * std::cos(theta) / metresPerDegree_[0], -90.0, 90.0);
        // The angle runs clockwise from north, so the cosine moves the latitude and the sine the
        // longitude. A sum beyond 180 degrees is brought back beside the map's centre by
        // worldPosition.
        const LatLng point(latitude, now.indicatorLongitude +
                                         now.accuracyRadius * std::sin(theta) / metresPerDegree_[1]);
        const auto world = worldPosition(point.latitude(), point.longitude());
        circle_[2 + 2 * i] = static_cast<float>(world[0] - centre[0]);
        circle_[3 + 2 * i] = static_cast<float>(world[1] - centre[1]);
    }
}

// Goes from the screen through a zoom-0 tile position and a latitude and longitude to world pixels
// at the current zoom. It reads the transform state, so buildQuads returns early when there is
// none.
std::array<double, 2> LocationIndicatorRenderer::groundPoint(double x, double y) const {
    const TileCoordinate tile = current_.state->screenCoordinateToTileCoordinate({x, y}, 0);
    // A zoom-0 tile spans the world of scale 1.
    const LatLng ground = Projection::unproject({tile.x * 512.0, tile.y * 512.0}, 1);
    return worldPosition(ground.latitude(), ground.longitude());
}

void LocationIndicatorRenderer::buildQuads() {
    ++quadBuilds_;
    imagesChanged_ = false;
    // Kept together with the corners: the images are drawn with the matrix that belongs to the
    // quads built here.
    imagesMatrix_ = positionMatrix_;
    const Parameters& now = current_;
    if (!now.state) {
        return;
    }
    const auto location = worldPosition(now.indicatorLatitude, now.indicatorLongitude);
    const ScreenCoordinate screen = now.state->latLngToScreenCoordinate(
        {now.indicatorLatitude, unwrappedLongitude(now.indicatorLatitude, now.indicatorLongitude)});

    // Up the screen, on the ground.
    const auto first = groundPoint(screen.x, 1);
    const auto second = groundPoint(screen.x, 2);
    const float dx = static_cast<float>(second[0] - first[0]);
    const float dy = static_cast<float>(second[1] - first[1]);
    const float length = std::sqrt(dx * dx + dy * dy);
    // A unit vector: steps of 3 and -4 give 0.6 and -0.8. If both points coincide it is zero, and
    // the images are not shifted, instead of dividing by zero.
    const std::array<float, 2> up{length > 0 ? dx / length : 0.0f, length > 0 ? dy / length : 0.0f};

    // How much a screen pixel spans on the ground there, for the perspective compensation.
    const auto left = groundPoint(screen.x - 1, screen.y);
    const double span = std::clamp(std::hypot(left[0] - location[0], left[1] - location[1]), 0.8, 100.1);
    // Blends between a size fixed on the ground and one fixed on the screen. A compensation of 0
    // gives 1 and a compensation of 1 the whole span; 0.5 with a span of 3 gives 2.
    const double factor = span * now.perspectiveCompensation + (1.0 - now.perspectiveCompensation);

    // Distance from the centre to a corner of a square with the image's width; the height plays no
    // part. An image 64 pixels wide at pixel ratio 2, with size and factor 1, gives 32 * 0.7071,
    // about 22.6.
    const auto halfDiagonal = [&](Slot slot, float size) {
        const auto& texture = slots_[slot];
        const double width = texture ? static_cast<double>(texture->width) / texture->pixelRatio : 0.0;
        return width * size * std::numbers::sqrt2 * 0.5 * factor;
    };
    const double shadow = halfDiagonal(Shadow, now.shadowImageSize);
    const double bearing = halfDiagonal(Bearing, now.bearingImageSize);
    const double top = halfDiagonal(Top, now.topImageSize);
    // Zero on an unpitched map. The shadow is moved by this much against the up direction and the
    // top image along it, while the bearing image stays on the position, so the three seem stacked
    // in height.
    const double tilt = now.pitch * now.tiltDisplacement * factor;

    // Bottom left, top left, top right, bottom right for a bearing of 0, the same order as the
    // texture coordinates uploaded in render. World y grows southwards, hence the minus before
    // each cosine. A bearing of 90 turns the first corner from 225 to 315 degrees.
    constexpr float corners[] = {225.0f, 315.0f, 45.0f, 135.0f};
    for (std::size_t k = 0; k < 4; ++k) {
        const double degrees =
            normalisedDegrees(static_cast<double>(corners[k] + static_cast<float>(now.indicatorBearing)));
        const double sin = std::sin(degrees * std::numbers::pi / 180.0);
        const double cos = std::cos(degrees * std::numbers::pi / 180.0);
        quads_[Bearing][2 * k] = static_cast<float>(bearing * sin);
        quads_[Bearing][2 * k + 1] = static_cast<float>(-bearing * cos);
        quads_[Shadow][2 * k] = static_cast<float>(shadow * sin - tilt * up[0]);
        quads_[Shadow][2 * k + 1] = static_cast<float>(-shadow * cos - tilt * up[1]);
        quads_[Top][2 * k] = static_cast<float>(top * sin + tilt * up[0]);
        quads_[Top][2 * k + 1] = static_cast<float>(-top * cos + tilt * up[1]);
    }
}

void LocationIndicatorRenderer::render(PaintParameters& parameters) {
    gfx::Context& context = parameters.context;
    // Its own programs bind no vertex array.
    glBindVertexArray(0);
    if (parameters.currentLayer < parameters.opaquePassCutoff) {
        context.setDepthMode({gfx::CompareFunction::Always, gfx::DepthMaskType::ReadOnly, 0, 1});
    } else {
        // Gives the layer one depth, used as both ends of the range: layer 4 gets 15 / 65536 on
        // top of the depth range size. Depth is tested but not written.
        const float z = std::fma(static_cast<float>(3 * parameters.currentLayer + 3), 1.0f / 65536.0f,
                                 parameters.depthRangeSize);
        context.setDepthMode({gfx::CompareFunction::LessEqual, gfx::DepthMaskType::ReadOnly, z, z});
    }
    context.setStencilMode(gfx::StencilMode::disabled());
    // The overdraw view adds an eighth of each drawn colour to what is there, so places drawn over
    // many times grow brighter.
    if ((parameters.debugOptions & PaintParameters::overdrawInspectorOption) != 0) {
        gfx::ColorMode mode;
        mode.blendFunction = gfx::ColorMode::BlendFunction::Add;
        mode.srcFactor = gfx::BlendFactor::ConstantColor;
        mode.dstFactor = gfx::BlendFactor::One;
        mode.blendColor = Color(0.125f, 0.125f, 0.125f, 0.0f);
        mode.mask = gfx::ColorMode::allChannels();
        context.setColorMode(mode);
    } else if (parameters.pass == RenderPass::Translucent) {
        context.setColorMode(gfx::ColorMode::alphaBlended());
    } else {
        context.setColorMode(gfx::ColorMode::unblended());
    }
    context.setCullFaceMode(gfx::CullFaceMode::disabled());

    // Asked once per context: the answer belongs to the driver of the context that draws.
    if (anisotropyContext_ != &context) {
        anisotropyContext_ = &context;
        const GLubyte* extensions = glGetString(GL_EXTENSIONS);
        // A core profile context returns null for this query and sets an error; the filter then
        // stays off.
        anisotropic_ = glGetError() == GL_NO_ERROR && extensions != nullptr &&
                       std::strstr(reinterpret_cast<const char*>(extensions),
                                   "GL_EXT_texture_filter_anisotropic") != nullptr;
    }
    // Runs once. The texture coordinates are the same for the three images, so they are uploaded
    // here and only bound in drawImage.
    if (!programsBuilt_) {
        programsBuilt_ = true;
        colorProgram_.use();
        texturedProgram_.use();
        glUseProgram(0);
        constexpr float texCoords[] = {0, 1, 0, 0, 1, 0, 1, 1};
        buffers_[TexCoordBuffer].upload(texCoords, sizeof(texCoords), 4);
    }

    const Parameters& now = current_;
    // A circle whose fill and border are both fully transparent is skipped along with its upload.
    if (now.accuracyRadius > 0 && (now.accuracyColor[3] != 0 || now.borderColor[3] != 0)) {
        colorProgram_.use();
        glUniform4fv(colorProgram_.color, 1, now.accuracyColor.data());
        const auto matrix = floatsOf(positionMatrix_);
        glUniformMatrix4fv(colorProgram_.matrix, 1, GL_FALSE, matrix.data());
        buffers_[CircleBuffer].upload(circle_.data(), sizeof(circle_), ringPoints + 1);
        enableAttribute(colorProgram_.position);
        glDrawArrays(GL_TRIANGLE_FAN, 0, ringPoints + 1);
        if (now.borderColor[3] > 0) {
            glUniform4fv(colorProgram_.color, 1, now.borderColor.data());
            glLineWidth(1.0f);
            // Starts at vertex 1 to leave out the centre, and reuses the program, matrix and
            // buffer of the fill.
            glDrawArrays(GL_LINE_STRIP, 1, ringPoints);
        }
        if (colorProgram_.position >= 0) {
            glDisableVertexAttribArray(static_cast<GLuint>(colorProgram_.position));
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
    }
    // From the bottom up: no depth is written, so the order of drawing decides which image covers
    // which.
    drawImage(Shadow, ShadowBuffer);
    drawImage(Bearing, BearingBuffer);
    drawImage(Top, TopBuffer);

    // Every GL state this drew with is the context's cache no more.
    parameters.backend.getDefaultRenderable().getResource().bind();
    context.setDirtyState();
}

void LocationIndicatorRenderer::drawImage(Slot slot, Buffer buffer) {
    ImageTexture* texture = slots_[slot].get();
    // A dirty texture goes on even without an image, so that the pixels of a removed image are
    // dropped below.
    if (!texture || (!texture->dirty && !texture->hasImage())) {
        return;
    }
    texturedProgram_.use();
    if (texture->id == 0) {
        glGenTextures(1, &texture->id);
    }
    if (texture->dirty) {
        texture->dirty = false;
        glBindTexture(GL_TEXTURE_2D, texture->id);
        const PremultipliedImage* pixels = texture->image ? &texture->image->image : nullptr;
        if (pixels && texture->width > 0 && texture->height > 0 && pixels->data) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(texture->width),
                         static_cast<GLsizei>(texture->height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels->data.get());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // This filter reads the smaller levels, so the mipmaps generated below are required:
            // without them the texture would be incomplete and could not be sampled properly.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glGenerateMipmap(GL_TEXTURE_2D);
            if (anisotropic_) {
                glTexParameterf(GL_TEXTURE_2D, maxAnisotropy, 16.0f);
            }
        } else {
            // No image or an empty one: a level of size zero replaces the old pixels.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    glUniform1i(texturedProgram_.image, 0);
    // The matrix saved by buildQuads, not the latest position matrix, so that it fits the corners
    // uploaded next.
    const auto matrix = floatsOf(imagesMatrix_);
    glUniformMatrix4fv(texturedProgram_.matrix, 1, GL_FALSE, matrix.data());
    buffers_[buffer].upload(quads_[slot].data(), sizeof(quads_[slot]), 4);
    enableAttribute(texturedProgram_.position);
    VertexBuffer& texCoords = buffers_[TexCoordBuffer];
    if (texCoords.id == 0) {
        glGenBuffers(1, &texCoords.id);
    }
    glBindBuffer(GL_ARRAY_BUFFER, texCoords.id);
    enableAttribute(texturedProgram_.texCoord);
    // The fan makes two triangles, from corners 0, 1, 2 and 0, 2, 3.
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
}

} // namespace vlr
