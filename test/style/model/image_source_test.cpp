/*
 * Checks a source that shows one picture between four geographic corners: how it loads, how it
 * reacts to bad answers, and what survives when its corners or URL change. The stub's answers are
 * handled before respond returns, so the recorded calls are read straight afterwards without
 * waiting. Picture and corners sit in an implementation object that is replaced when they change,
 * so tests compare pointers to see what was swapped and what was kept. A URL and a call to
 * startLoading have to come before an answer, since the answer goes to the request they create.
 */
#include "style_test_util.hpp"

#include <vlr/style/sources/image_source.hpp>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::StubFileSource;
using Calls = std::vector<std::string>;

namespace {

// Keeps the order of the calls, which matters here because one answer can cause two of them: a
// picture that does not decode gives an error and then a load.
class SourceRecorder final : public SourceObserver {
public:
    void onSourceLoaded(Source& source) override { calls.push_back("loaded " + source.getID()); }
    void onSourceChanged(Source& source) override { calls.push_back("changed " + source.getID()); }
    void onSourceError(Source& source, std::exception_ptr error) override {
        calls.push_back("error " + source.getID() + ": " + util::toString(error));
    }
    void onSourceDescriptionChanged(Source& source) override {
        calls.push_back("description " + source.getID());
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// Clockwise from the north-west: latitude 46 is the upper edge and 40 the lower, longitude -80 the
// left and -70 the right.
const std::array<LatLng, 4> corners{LatLng{46, -80}, LatLng{46, -70}, LatLng{40, -70}, LatLng{40, -80}};

// A 3 x 2 PNG, half transparent red.
std::string png() {
    // Unequal sides would reveal swapped dimensions, and the half alpha makes premultiplied colour
    // differ from plain colour.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    QByteArray bytes;
    // The buffer writes into bytes, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toStdString();
}

class ImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override { source.setObserver(&recorder); }

    StubFileSource fileSource;
    SourceRecorder recorder;
    ImageSource source{"i", corners};
};

} // namespace

TEST_F(ImageSourceTest, WithoutURLLoadsAtOnceWithoutAPicture) {
    EXPECT_EQ(source.getType(), SourceType::Image);
    EXPECT_FALSE(source.isLoaded());
    EXPECT_FALSE(source.getAttribution());
    EXPECT_TRUE(source.acceptsLayerType(test::rasterLayerInfo));
    EXPECT_FALSE(source.acceptsLayerType(test::geometryLayerInfo));
    source.startLoading(fileSource);
    EXPECT_TRUE(source.isLoaded());
    EXPECT_FALSE(source.impl().image);
    EXPECT_TRUE(fileSource.requests.empty());
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(ImageSourceTest, CornersAreReplacedKeepingThePicture) {
    EXPECT_EQ(source.getCoordinates(), corners);
    source.setURL("https://example.com/a.png");
    source.startLoading(fileSource);
    fileSource.respond("https://example.com/a.png", StubFileSource::data(png()));
    EXPECT_EQ(recorder.take(), Calls{"loaded i"});
    // Kept to compare by pointer later: moving the corners must carry the decoded picture over and
    // not copy or decode it again.
    const auto picture = source.impl().image;
    ASSERT_TRUE(picture);

    const std::array<LatLng, 4> moved{LatLng{10, 0}, LatLng{10, 5}, LatLng{5, 5}, LatLng{5, 0}};
    // Holding the old implementation shows that the setter installs a new object, so a reader that
    // still has the old one does not see its corners move.
    const auto before = source.baseImpl;
    source.setCoordinates(moved);
    EXPECT_EQ(recorder.take(), Calls{"changed i"});
    EXPECT_NE(source.baseImpl, before);
    EXPECT_EQ(source.getCoordinates(), moved);
    EXPECT_EQ(source.impl().coordinates, moved);
    EXPECT_EQ(source.impl().image, picture) << "the same picture object";
    EXPECT_TRUE(source.isLoaded());
}

TEST_F(ImageSourceTest, ACornerOutsideTheWorldCannotBeMade) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Latitude is limited to the range from -90 to 90, with 90.5 and -91 just outside it.
    // Longitude has no such range; only NaN and infinity are refused.
    struct Case {
        double latitude;
        double longitude;
        const char* error;
    };
    const Case cases[] = {
        {nan, 0, "latitude must not be NaN"},
        {0, nan, "longitude must not be NaN"},
        {90.5, 0, "latitude must be between -90 and 90"},
        {-91, 0, "latitude must be between -90 and 90"},
        {0, -inf, "longitude must not be infinite"},
    };
    for (const auto& c : cases) {
        try {
            source.setCoordinates({LatLng{c.latitude, c.longitude}, corners[1], corners[2], corners[3]});
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << c.error << ": no error";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // The loop made five failing attempts, and none may have replaced a corner or notified the
    // observer.
    EXPECT_EQ(source.getCoordinates(), corners);
    EXPECT_TRUE(recorder.take().empty());
    // Longitudes beyond the antimeridian are corners too, as given.
    source.setCoordinates({LatLng{0, 190}, corners[1], corners[2], corners[3]});
    // The value stays 190 and is not wrapped to -170, so a picture can span the antimeridian
    // without its corners changing order.
    EXPECT_EQ(source.getCoordinates()[0].longitude(), 190);
}

// A single request receives six answers in turn, and each step starts from the state the previous
// one left, so the order of the blocks matters.
TEST_F(ImageSourceTest, Answers) {
    const std::string url = "https://example.com/a.png";
    source.setURL(url);
    EXPECT_TRUE(recorder.take().empty()) << "nothing to restart before the first load";
    source.startLoading(fileSource);
    source.startLoading(fileSource);
    ASSERT_EQ(fileSource.requests.size(), 1u) << "one request while it is pending";
    EXPECT_EQ(fileSource.requests[0]->resource.kind, Resource::Kind::Image);
    EXPECT_EQ(fileSource.requests[0]->resource.url, url);

    Response notModified;
    notModified.notModified = true;
    Response empty;
    empty.noContent = true;
    fileSource.respond(url, StubFileSource::error("HTTP status code 404"));
    fileSource.respond(url, empty);
    // This answer leaves no trace: the calls below name only the error and the empty answer.
    fileSource.respond(url, notModified);
    EXPECT_EQ(recorder.take(),
              (Calls{"error i: HTTP status code 404", "error i: unexpectedly empty image url"}));
    EXPECT_FALSE(source.isLoaded());

    // A picture that does not decode is reported, and the source is loaded all the same.
    const auto before = source.baseImpl;
    fileSource.respond(url, StubFileSource::data("not a picture"));
    EXPECT_EQ(recorder.take(), (Calls{"error i: Unsupported image type", "loaded i"}));
    EXPECT_TRUE(source.isLoaded());
    // With no new picture there is nothing to install, so the implementation is still the same
    // object although the source now counts as loaded.
    EXPECT_EQ(source.baseImpl, before);
    EXPECT_FALSE(source.impl().image);

    fileSource.respond(url, StubFileSource::data(png()));
    EXPECT_EQ(recorder.take(), Calls{"loaded i"});
    const auto picture = source.impl().image;
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size.width, 3u);
    EXPECT_EQ(picture->size.height, 2u);
    // Red is stored multiplied by alpha: 255 * 128 / 255 = 128. Plain colour would give 255 here,
    // while the alpha byte would be 128 either way.
    EXPECT_EQ(picture->data[0], 128) << "premultiplied";
    EXPECT_EQ(picture->data[3], 128);
    EXPECT_EQ(source.impl().coordinates, corners);

    // A later picture that does not decode keeps the earlier one.
    fileSource.respond(url, StubFileSource::data("still not a picture"));
    EXPECT_EQ(recorder.take(), (Calls{"error i: Unsupported image type", "loaded i"}));
    EXPECT_EQ(source.impl().image, picture);

    source.startLoading(fileSource);
    EXPECT_EQ(fileSource.requests.size(), 1u) << "nothing more to load";
}

TEST_F(ImageSourceTest, ANewURLLoadsAgain) {
    source.setURL("https://example.com/a.png");
    source.startLoading(fileSource);
    fileSource.respond("https://example.com/a.png", StubFileSource::data(png()));
    EXPECT_EQ(recorder.take(), Calls{"loaded i"});

    source.setURL("https://example.com/b.png");
    EXPECT_EQ(recorder.take(), Calls{"description i"});
    EXPECT_FALSE(source.isLoaded());
    // This request had already been answered, yet it was still open for later answers and has to
    // be cancelled with the URL it was made for.
    EXPECT_TRUE(fileSource.requests[0]->cancelled);
    source.startLoading(fileSource);
    ASSERT_EQ(fileSource.requests.size(), 2u);
    EXPECT_EQ(fileSource.requests[1]->resource.url, "https://example.com/b.png");

    // A pending request is cancelled too, and so is one whose source goes away.
    source.setURL("https://example.com/c.png");
    EXPECT_EQ(recorder.take(), Calls{"description i"});
    EXPECT_TRUE(fileSource.requests[1]->cancelled);
    auto doomed = std::make_unique<ImageSource>("doomed", corners);
    doomed->setURL("https://example.com/d.png");
    doomed->startLoading(fileSource);
    doomed.reset();
    // The URL ending in c.png was set but loading was not started again, so the last entry in the
    // list is the request of the destroyed source.
    EXPECT_TRUE(fileSource.requests.back()->cancelled);
}
