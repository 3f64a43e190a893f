/*
 * Runs the location indicator layer against recorded GL and checks which calls its render step
 * makes. The fixture builds a backend, paint parameters and two images; a test creates a layer
 * from JSON properties, then asks for a frame, which evaluates, prepares and renders the layer and
 * hands back the calls of the render step alone. Expectations count those calls by prefix, with GL
 * constants in decimal. The recorder is one global object, so the fixture resets it before the
 * backend exists.
 */
#include "gl_recording_backend.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/layers/render_location_indicator_layer.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layers/location_indicator_layer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

// Fills every byte with 255, which gives opaque white. Each call makes a new object, so a test can
// replace an image by one of equal content under the same id.
std::shared_ptr<const style::Image::Impl> solidImage(const std::string& id, std::uint32_t side) {
    PremultipliedImage image({side, side});
    std::fill(image.data.get(), image.data.get() + image.bytes(), 255);
    return std::make_shared<const style::Image::Impl>(id, std::move(image), 1.0f);
}

TransformState makeState() {
    TransformState state;
    state.setSize({64, 64});
    state.setLatLngZoom({0, 0}, 3);
    return state;
}

// Matches at position 0 only, and the prefix may stop in the middle of the arguments:
// "glTexParameterf(3553, 34046" matches whatever value is set.
long count(const Calls& calls, const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

class GLLocationIndicator : public ::testing::Test {
protected:
    GLLocationIndicator()
        : staticData(std::make_unique<gfx::ShaderRegistry>())
        , state(makeState())
        , transform(state) {
        recorder.reset();
        recorder.strings[GL_EXTENSIONS] = "GL_OES_foo GL_EXT_texture_filter_anisotropic";
        backend.emplace();
        parameters.emplace(backend->context(), 1.0f, *backend, MapMode::Continuous, 0, TimePoint(), transform,
                           staticData, 0);
        parameters->pass = RenderPass::Translucent;
        images.addImage(solidImage("dot", 8));
        images.addImage(solidImage("arrow", 16));
    }
    // The layer records GL deletions as it is destroyed, so it goes while the backend is still
    // alive; the parameters were built on the backend and follow.
    ~GLLocationIndicator() override {
        layer.reset();
        parameters.reset();
    }

    // Values are JSON text, and one that fails to convert fails the test under its property name.
    // The new layer replaces the previous one, whose destruction can add deletions to the
    // recorder.
    void makeLayer(const std::map<std::string, std::string>& properties) {
        style::LocationIndicatorLayer style("me");
        for (const auto& [name, value] : properties) {
            EXPECT_EQ(test::setJSON(style, name, value), std::nullopt) << name;
        }
        layer = std::make_unique<RenderLocationIndicatorLayer>(
            std::static_pointer_cast<const style::LocationIndicatorLayerImpl>(style.baseImpl));
    }

    Calls frame() {
        EvaluationParameters evaluation(3);
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({nullptr, &images, nullptr, nullptr, state});
        // Drops everything recorded so far, including deletions by a replaced layer, so the result
        // holds only what render() does.
        recorder.take();
        layer->render(*parameters);
        return recorder.take();
    }

    std::optional<test::GLRecordingBackend> backend;
    RenderStaticData staticData;
    // Declared before transform, which the constructor initialises from it.
    TransformState state;
    TransformParameters transform;
    std::optional<PaintParameters> parameters;
    ImageManager images;
    std::unique_ptr<RenderLocationIndicatorLayer> layer;
};

const std::map<std::string, std::string> fullIndicator{{"location", "[0, 0, 0]"},
                                                       {"accuracy-radius", "50000"},
                                                       {"shadow-image", R"("dot")"},
                                                       {"bearing-image", R"("arrow")"},
                                                       {"top-image", R"("dot")"}};

} // namespace

TEST_F(GLLocationIndicator, TheFirstFrameBuildsAndUploadsTheSecondOnlyDraws) {
    makeLayer(fullIndicator);
    const Calls first = frame();
    EXPECT_EQ(count(first, "glCreateProgram"), 2);
    // 7939 is GL_EXTENSIONS. Two textures are created, but the string is read once.
    EXPECT_EQ(count(first, "glGetString(7939)"), 1);
    // One texture for "dot" (shadow and top) and one for "arrow".
    EXPECT_EQ(count(first, "glGenTextures"), 2);
    EXPECT_EQ(count(first, "glTexImage2D"), 2);
    // 3553 is GL_TEXTURE_2D and 34046 is the maximum anisotropy parameter, expected once per
    // texture.
    EXPECT_EQ(count(first, "glTexParameterf(3553, 34046"), 2) << "the context filters anisotropically";
    EXPECT_EQ(count(first, "glDrawArrays(6, 0, 73)"), 1) << "the accuracy disc";
    // Mode 3 is a line strip. Starting at vertex 1 and taking 72, it runs over vertices 1 to 72
    // and leaves out vertex 0 of the 73-vertex fan.
    EXPECT_EQ(count(first, "glDrawArrays(3, 1, 72)"), 1) << "its border";
    EXPECT_EQ(count(first, "glDrawArrays(6, 0, 4)"), 3) << "three images";

    const Calls second = frame();
    EXPECT_EQ(count(second, "glCreateProgram"), 0);
    EXPECT_EQ(count(second, "glGetString"), 0);
    EXPECT_EQ(count(second, "glTexImage2D"), 0) << "unchanged images are not uploaded again";
    EXPECT_EQ(count(second, "glDrawArrays(6, 0, 4)"), 3);
    // The context re-issues its state after the indicator's own calls.
    EXPECT_TRUE(backend->context().program.isDirty());
    EXPECT_TRUE(backend->context().bindVertexArray.isDirty());
    EXPECT_EQ(count(second, "glBindVertexArray(0)"), 1);

    // A new image under the same name is uploaded, whatever its address.
    images.updateImage(solidImage("dot", 8));
    // The shadow and the top image share "dot", so one upload serves both, and "arrow" is
    // unchanged.
    EXPECT_EQ(count(frame(), "glTexImage2D"), 1);
}

TEST_F(GLLocationIndicator, AnisotropyNeedsNoErrorAndTheExtensionsName) {
    struct Case {
        // Without a value the recorder gets no entry, and glGetString returns null.
        std::optional<std::string> extensions;
        bool error;
        long expected;
    };
    const Case cases[] = {
        {"GL_EXT_texture_filter_anisotropic", false, 1},
        {"GL_OES_foo GL_EXT_texture_filter_anisotropic", true, 0},
        {"GL_OES_foo", false, 0},
        {std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        recorder.strings.clear();
        if (c.extensions) {
            recorder.strings[GL_EXTENSIONS] = *c.extensions;
        }
        // An error left unread by one case must not reach the next.
        recorder.errors.clear();
        if (c.error) {
            recorder.errors.push_back(GL_INVALID_ENUM);
        }
        // A later frame of the same layer would not read the extensions again, so each case needs
        // a new layer. Its single image limits the expected count to one.
        makeLayer({{"location", "[0, 0, 0]"}, {"top-image", R"("dot")"}});
        EXPECT_EQ(count(frame(), "glTexParameterf(3553, 34046"), c.expected)
            << c.extensions.value_or("null") << (c.error ? " with an error" : "");
    }
}

TEST_F(GLLocationIndicator, ATransparentDiscStillDrawsItsBorder) {
    auto properties = fullIndicator;
    properties["accuracy-radius-color"] = R"json("rgba(0, 0, 0, 0)")json";
    properties["accuracy-radius-border-color"] = R"json("rgba(255, 0, 0, 0.5)")json";
    makeLayer(properties);
    const Calls calls = frame();
    EXPECT_EQ(count(calls, "glDrawArrays(6, 0, 73)"), 1);
    EXPECT_EQ(count(calls, "glDrawArrays(3, 1, 72)"), 1);

    properties["accuracy-radius"] = "0";
    makeLayer(properties);
    const Calls withoutCircle = frame();
    EXPECT_EQ(count(withoutCircle, "glDrawArrays(6, 0, 73)"), 0) << "radius 0 draws no circle";
    EXPECT_EQ(count(withoutCircle, "glDrawArrays(6, 0, 4)"), 3) << "but the images";
}

TEST_F(GLLocationIndicator, DestroyingTheLayerDeletesItsGLObjectsUnlessTheContextWasLost) {
    makeLayer(fullIndicator);
    frame();
    layer.reset();
    const Calls deleted = recorder.take();
    EXPECT_EQ(count(deleted, "glDeleteTextures"), 2);
    EXPECT_EQ(count(deleted, "glDeleteProgram"), 2);
    // This counts calls, and one call can delete several buffers.
    EXPECT_GE(count(deleted, "glDeleteBuffers"), 5);

    makeLayer(fullIndicator);
    frame();
    // The comparison below is with an empty list, so a single GL call from the destructor would
    // fail the test.
    layer->onContextLost();
    layer.reset();
    EXPECT_EQ(recorder.take(), Calls{}) << "the handles went with the context";
}
