#pragma once

#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/image.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vlr {

class ImageManager;
class PaintParameters;
class TransformState;

// What the location indicator draws and how: its geometry recomputed on the CPU when its inputs
// change, and the GL objects (two programs, six buffers, one texture per image name) with which
// it draws itself, through the platform's GL functions. Render thread; owned by its render layer,
// with the GL context current whenever it draws or goes.
class LocationIndicatorRenderer {
public:
    static constexpr std::size_t ringPoints = 72;

    // One frame's inputs.
    struct Parameters {
        double width = 0;
        double height = 0;
        double latitude = 0;
        double longitude = 0;
        double zoom = 0;
        // Degrees.
        double bearing = 0;
        // Radians.
        double pitch = 0;
        std::array<double, 16> projection{};
        const TransformState* state = nullptr;
        const ImageManager* imageManager = nullptr;
        // Degrees.
        double indicatorBearing = 0;
        double indicatorLatitude = 0;
        double indicatorLongitude = 0;
        // Metres.
        double accuracyRadius = 0;
        std::array<float, 4> accuracyColor{};
        std::array<float, 4> borderColor{};
        float bearingImageSize = 0;
        float topImageSize = 0;
        float shadowImageSize = 0;
        float tiltDisplacement = 0;
        float perspectiveCompensation = 0;
    };

    // One image name's texture, shared by the slots that use the name. It keeps a reference to
    // the image it shows, so that a new image is told from the old one whatever its address.
    struct ImageTexture {
        ImageTexture() = default;
        ImageTexture(const ImageTexture&) = delete;
        ImageTexture& operator=(const ImageTexture&) = delete;
        // Takes the image (or none); answers whether it differs from the one held.
        bool take(std::shared_ptr<const style::Image::Impl> found);
        bool hasImage() const { return image != nullptr; }

        std::uint32_t id = 0;
        std::shared_ptr<const style::Image::Impl> image;
        bool dirty = true;
        std::int64_t width = 0;
        std::int64_t height = 0;
        float pixelRatio = 1.0f;
    };

    struct VertexBuffer {
        std::uint32_t id = 0;
        std::uint32_t size = 0;
        std::uint32_t vertexCount = 0;
        void upload(const void* data, std::uint32_t bytes, std::uint32_t count);
    };

    // A program compiled from the indicator's own sources.
    struct Program {
        const char* vertexSource;
        const char* fragmentSource;
        std::uint32_t id = 0;
        std::uint32_t vertexShader = 0;
        std::uint32_t fragmentShader = 0;
        std::int32_t position = -1;
        std::int32_t texCoord = -1;
        std::int32_t color = -1;
        std::int32_t matrix = -1;
        std::int32_t image = -1;
        // Builds the program when it has none yet, then makes it current.
        void use();
        void release();
    };

    enum Slot : std::size_t { Shadow, Bearing, Top };
    enum Buffer : std::size_t {
        CircleBuffer,
        ShadowBuffer,
        BearingBuffer,
        TopBuffer,
        TexCoordBuffer,
        SpareBuffer
    };

    // The layer id names the source layer of the indicator's queryable feature.
    explicit LocationIndicatorRenderer(const std::string& layerId = {});
    LocationIndicatorRenderer(const LocationIndicatorRenderer&) = delete;
    LocationIndicatorRenderer& operator=(const LocationIndicatorRenderer&) = delete;
    // Deletes its GL objects unless the context they belong to was lost.
    ~LocationIndicatorRenderer();

    Parameters& current() { return current_; }
    void setImageName(Slot slot, std::string name) { imageNames_[slot] = std::move(name); }

    // Recomputes what changed since the previous frame. Throws the coordinate's domain error for a
    // ring point that is no coordinate.
    void prepare();
    void render(PaintParameters& parameters);
    // The indicator as a queryable feature: its location, and the bearing image's outline once it
    // has an image to show, remade after every preparation.
    void collectDynamicFeatures(std::vector<DynamicFeature>& features);
    void setContextLost() { contextLost_ = true; }

    // Metres per degree of latitude and of longitude at a latitude, on the WGS84 ellipsoid.
    static std::array<double, 2> metresPerDegree(double latitude);
    // The longitude wrapped, then moved next to the map centre's.
    double unwrappedLongitude(double latitude, double longitude) const;
    // World pixels at the scale of the current frame, next to the map centre's longitude.
    std::array<double, 2> worldPosition(double latitude, double longitude) const;

    const std::array<float, 2 * (ringPoints + 1)>& circle() const { return circle_; }
    const std::array<float, 8>& quad(Slot slot) const { return quads_[slot]; }
    const mat4& positionMatrix() const { return positionMatrix_; }
    const std::array<double, 2>& metresPerDegreeNow() const { return metresPerDegree_; }
    const std::shared_ptr<ImageTexture>& texture(Slot slot) const { return slots_[slot]; }
    std::size_t textureCount() const { return textures_.size(); }
    // How often the circle and the quads were rebuilt.
    std::uint64_t circleBuilds() const { return circleBuilds_; }
    std::uint64_t quadBuilds() const { return quadBuilds_; }

private:
    bool resolveImage(Slot slot);
    void buildCircle();
    void buildQuads();
    // The ground point under a screen point, in world pixels.
    std::array<double, 2> groundPoint(double x, double y) const;
    void drawImage(Slot slot, Buffer buffer);

    std::map<std::string, std::shared_ptr<ImageTexture>> textures_;
    Program colorProgram_;
    Program texturedProgram_;
    std::array<VertexBuffer, 6> buffers_;
    std::array<std::shared_ptr<ImageTexture>, 3> slots_;
    std::array<std::string, 3> imageNames_;
    std::array<float, 2 * (ringPoints + 1)> circle_{};
    std::array<std::array<float, 8>, 3> quads_{};
    std::array<double, 2> metresPerDegree_;
    mat4 translation_{};
    mat4 positionMatrix_{};
    mat4 imagesMatrix_{};
    bool viewChanged_ = true;
    bool radiusChanged_ = true;
    bool imagesChanged_ = true;
    Parameters previous_;
    Parameters current_;
    bool programsBuilt_ = false;
    bool contextLost_ = false;
    // Whether the context that drew last filters anisotropically, and which context it was.
    bool anisotropic_ = false;
    const void* anisotropyContext_ = nullptr;
    bool featuresDirty_ = true;
    std::shared_ptr<Feature> feature_;
    std::shared_ptr<DynamicFeatureRings> rings_;
    std::uint64_t circleBuilds_ = 0;
    std::uint64_t quadBuilds_ = 0;
};

} // namespace vlr
