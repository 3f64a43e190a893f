/*
 * Tests how ImageManager answers requests for style images. A request whose images are all present
 * is answered within the call; otherwise it is parked, and once the manager is loaded the observer
 * is told of the missing ids and given a done callback for each. That callback may run on any
 * thread: its effect comes through the run loop of the test's thread, and a later
 * answerParkedRequests delivers the answer. TestRequestor and TestObserver record what they are
 * told, and other tests cover versions, byte counts and the release of unused images.
 */
#include <vlr/actor/scheduler.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/sprite/image_requestor.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vlr;

namespace {

// The pixels play no part in these tests; only the id and the size do, at four bytes for each
// pixel.
Immutable<style::Image::Impl> makeImage(const std::string& id, uint32_t width, uint32_t height) {
    return std::make_shared<const style::Image::Impl>(id, PremultipliedImage({width, height}), 1.0f);
}

// What one answer contained, reduced to ids and versions. An image that could not be found is
// simply absent from the sets.
struct Answer {
    std::set<std::string> icons;
    std::set<std::string> patterns;
    std::map<std::string, uint32_t> versions;
    uint64_t correlationID;
};

class TestRequestor final : public ImageRequestor {
public:
    explicit TestRequestor(std::shared_ptr<ImageManager> manager)
        : ImageRequestor(std::move(manager)) {}

    // May deliver the answer before it returns, so a test can look at answers right after the
    // call.
    void request(std::vector<std::pair<std::string, ImageType>> dependencies, uint64_t correlationID = 1) {
        ImageRequest request;
        for (auto& [id, type] : dependencies) {
            request.dependencies.emplace(id, type);
        }
        request.correlationID = correlationID;
        imageManager->requestImages(*this, std::move(request));
    }

    void onImagesAvailable(ImageMap icons, ImageMap patterns, ImageVersionMap versions,
                           uint64_t correlationID) override {
        // The correlation id is the one passed with the request, which lets a test tell which
        // request was answered.
        Answer answer{{}, {}, {}, correlationID};
        for (const auto& [id, image] : icons) {
            EXPECT_EQ(image->id, id);
            answer.icons.insert(id);
        }
        for (const auto& [id, image] : patterns) {
            answer.patterns.insert(id);
        }
        answer.versions.insert(versions.begin(), versions.end());
        answers.push_back(std::move(answer));
    }

    // In order of arrival; its length shows whether and how often the requestor was answered.
    std::vector<Answer> answers;
};

// Keeps the done callbacks for the test to call.
class TestObserver final : public ImageManagerObserver {
public:
    // Returns without calling done, which leaves the requests parked until the test decides to go
    // on. Entries of missing and callbacks with the same index belong together.
    void onStyleImageMissing(const std::string& id, std::function<void()> done) override {
        missing.push_back(id);
        callbacks.push_back(std::move(done));
    }
    void onRemoveUnusedStyleImages(const std::vector<std::string>& ids) override { unused.push_back(ids); }

    std::vector<std::string> missing;
    std::vector<std::function<void()>> callbacks;
    std::vector<std::vector<std::string>> unused;
};

struct ImageManagerTest : ::testing::Test {
    ImageManagerTest() { manager->setObserver(&observer); }

    // Answers parked requests until the predicate holds: the done callbacks'
    // work arrives through this thread's run loop.
    bool answerUntil(const std::function<bool()>& predicate) {
        return test::waitFor([&] {
            manager->answerParkedRequests();
            return predicate();
        });
    }

    // Declared before the manager, which keeps a pointer to it, so that the fixture destroys the
    // manager first.
    TestObserver observer;
    std::shared_ptr<ImageManager> manager = std::make_shared<ImageManager>();
};

} // namespace

// Nothing has to be found, so the answer does not depend on the manager being loaded.
TEST_F(ImageManagerTest, ARequestWithoutDependenciesIsAnsweredAtOnce) {
    TestRequestor requestor(manager);
    requestor.request({}, 7);
    manager->setLoaded(true);
    requestor.request({}, 8);
    ASSERT_EQ(requestor.answers.size(), 2u);
    EXPECT_EQ(requestor.answers[0].correlationID, 7u);
    EXPECT_EQ(requestor.answers[1].correlationID, 8u);
    EXPECT_TRUE(requestor.answers[1].icons.empty());
    EXPECT_TRUE(requestor.answers[1].patterns.empty());
    EXPECT_TRUE(requestor.answers[1].versions.empty());
}

TEST_F(ImageManagerTest, BeforeLoadingOnlyMissingImagesWait) {
    manager->addImage(makeImage("icon", 2, 2));
    manager->addImage(makeImage("stripes", 4, 4));
    TestRequestor present(manager);
    present.request({{"icon", ImageType::Icon}, {"stripes", ImageType::Pattern}}, 3);
    ASSERT_EQ(present.answers.size(), 1u);
    EXPECT_EQ(present.answers[0].icons, std::set<std::string>{"icon"});
    EXPECT_EQ(present.answers[0].patterns, std::set<std::string>{"stripes"});
    EXPECT_EQ(present.answers[0].correlationID, 3u);

    TestRequestor waiting(manager);
    waiting.request({{"icon", ImageType::Icon}, {"absent", ImageType::Icon}});
    // One absent image holds back the whole request, including the icon that is present. The
    // observer hears nothing yet, since the image may still arrive while the style loads.
    EXPECT_TRUE(waiting.answers.empty());
    EXPECT_TRUE(observer.missing.empty());

    manager->setLoaded(true);
    EXPECT_TRUE(manager->isLoaded());
    EXPECT_EQ(observer.missing, std::vector<std::string>{"absent"});
    EXPECT_TRUE(waiting.answers.empty());
    // Being loaded is not enough: the host has not called done, so the request stays parked
    // through this pass.
    manager->answerParkedRequests();
    EXPECT_TRUE(waiting.answers.empty());
}

TEST_F(ImageManagerTest, TwoRequestorsOfOneMissingImageAreHeardOnceAndAnsweredTogether) {
    manager->setLoaded(true);
    TestRequestor first(manager);
    TestRequestor second(manager);
    first.request({{"missing", ImageType::Icon}});
    second.request({{"missing", ImageType::Icon}});
    // The second request joins the wait for the same id instead of reporting it again.
    ASSERT_EQ(observer.missing, std::vector<std::string>{"missing"});
    manager->answerParkedRequests();
    EXPECT_TRUE(first.answers.empty());
    EXPECT_TRUE(second.answers.empty());

    // The host supplies the image and says so from its own thread.
    manager->addImage(makeImage("missing", 8, 8));
    std::thread host(observer.callbacks[0]);
    // After the join the callback has returned, but its work is still queued for this thread,
    // hence the wait that follows.
    host.join();
    ASSERT_TRUE(answerUntil([&] { return !first.answers.empty() && !second.answers.empty(); }));
    EXPECT_EQ(first.answers[0].icons, std::set<std::string>{"missing"});
    EXPECT_EQ(second.answers[0].icons, std::set<std::string>{"missing"});
    EXPECT_EQ(observer.missing.size(), 1u);
}

TEST_F(ImageManagerTest, AfterDoneWithoutTheImageAThirdRequestorAsksAgainWithoutWaiting) {
    manager->setLoaded(true);
    TestRequestor first(manager);
    TestRequestor second(manager);
    first.request({{"missing", ImageType::Icon}});
    second.request({{"missing", ImageType::Icon}});
    observer.callbacks[0]();
    ASSERT_TRUE(answerUntil([&] { return !first.answers.empty() && !second.answers.empty(); }));
    // Done without an image counts as an answer: the requestor is told, and the missing id is left
    // out.
    EXPECT_TRUE(first.answers[0].icons.empty());

    TestRequestor third(manager);
    third.request({{"missing", ImageType::Icon}});
    // The id is reported anew, which gives the host another chance to supply it. As it was already
    // done once, the third requestor is not held until a new callback.
    EXPECT_EQ(observer.missing, (std::vector<std::string>{"missing", "missing"}));
    EXPECT_TRUE(third.answers.empty());
    // The next frame answers it, whether or not the host is done again.
    manager->answerParkedRequests();
    ASSERT_EQ(third.answers.size(), 1u);
    EXPECT_TRUE(third.answers[0].icons.empty());
}

TEST_F(ImageManagerTest, ARequestAgainForgetsTheIdsOfTheLastOne) {
    manager->setLoaded(true);
    TestRequestor requestor(manager);
    requestor.request({{"old", ImageType::Icon}}, 1);
    requestor.request({{"new", ImageType::Pattern}}, 2);
    ASSERT_EQ(observer.missing, (std::vector<std::string>{"old", "new"}));
    // Only the id of the current request is awaited.
    manager->addImage(makeImage("new", 1, 1));
    // Index 1 is the callback for the new id. The one for the old id is never called, and its
    // request is never answered.
    observer.callbacks[1]();
    ASSERT_TRUE(answerUntil([&] { return !requestor.answers.empty(); }));
    ASSERT_EQ(requestor.answers.size(), 1u);
    EXPECT_EQ(requestor.answers[0].correlationID, 2u);
    EXPECT_EQ(requestor.answers[0].patterns, std::set<std::string>{"new"});
}

TEST_F(ImageManagerTest, SameSizeUpdatesCountVersions) {
    manager->setLoaded(true);
    manager->addImage(makeImage("icon", 4, 4));
    // False here means that the size stayed the same, so the stored image is replaced in place and
    // its version goes up by one.
    EXPECT_FALSE(manager->updateImage(makeImage("icon", 4, 4)));
    EXPECT_FALSE(manager->updateImage(makeImage("icon", 4, 4)));
    TestRequestor requestor(manager);
    requestor.request({{"icon", ImageType::Icon}});
    ASSERT_EQ(requestor.answers.size(), 1u);
    // Two updates of equal size after the add give version 2.
    EXPECT_EQ(requestor.answers[0].versions, (std::map<std::string, uint32_t>{{"icon", 2}}));

    // A new size drops the version.
    EXPECT_TRUE(manager->updateImage(makeImage("icon", 5, 4)));
    requestor.request({{"icon", ImageType::Icon}});
    // Without a counted update the id has no entry at all, rather than a version of zero.
    EXPECT_TRUE(requestor.answers.back().versions.empty());
    EXPECT_EQ(manager->getImage("icon")->image.size, Size(5, 4));
    // An id that is not stored is not updated.
    EXPECT_FALSE(manager->updateImage(makeImage("other", 1, 1)));
    EXPECT_EQ(manager->getImage("other"), nullptr);
}

TEST_F(ImageManagerTest, CountsTheBytesOfImagesAddedOnRequest) {
    manager->setLoaded(true);
    manager->addImage(makeImage("style", 100, 100));
    // Nobody had requested this image when it was added, so its 100 x 100 x 4 = 40000 bytes are
    // not counted.
    EXPECT_EQ(manager->getRequestedImageBytes(), 0u);

    TestRequestor requestor(manager);
    requestor.request({{"asked", ImageType::Icon}});
    manager->addImage(makeImage("asked", 10, 20));
    // 10 x 20 pixels of four bytes make 800.
    EXPECT_EQ(manager->getRequestedImageBytes(), 800u);
    // Added again, the stored image stays and is counted once.
    manager->addImage(makeImage("asked", 30, 30));
    EXPECT_EQ(manager->getRequestedImageBytes(), 800u);
    EXPECT_EQ(manager->getImage("asked")->image.size, Size(10, 20));
    EXPECT_TRUE(manager->updateImage(makeImage("asked", 20, 20)));
    // An update replaces the old share: 20 x 20 x 4 = 1600, and then 5 x 5 x 4 = 100, not the sum
    // of both.
    EXPECT_EQ(manager->getRequestedImageBytes(), 1600u);
    EXPECT_TRUE(manager->updateImage(makeImage("asked", 5, 5)));
    EXPECT_EQ(manager->getRequestedImageBytes(), 100u);
    manager->removeImage("asked");
    EXPECT_EQ(manager->getRequestedImageBytes(), 0u);
    EXPECT_EQ(manager->getAvailableImageIDs(), std::set<std::string>{"style"});
    // Removing an unknown id has no effect on the images that are stored.
    manager->removeImage("never-stored");
    EXPECT_EQ(manager->findImage("style")->id, "style");
}

TEST_F(ImageManagerTest, ReleasesOnlyUnusedImagesAddedOnRequestAndOnlyAboveTheThreshold) {
    manager->setLoaded(true);
    // Its 4000000 bytes would pass the threshold alone, but an image added without a request does
    // not count.
    manager->addImage(makeImage("style", 1000, 1000));
    TestRequestor kept(manager);
    TestRequestor gone(manager);
    kept.request({{"in-use", ImageType::Icon}});
    gone.request({{"unused", ImageType::Icon}, {"never-added", ImageType::Icon}});
    // 640 x 320 x 4 = 819200 bytes in all: not more than the threshold.
    manager->addImage(makeImage("in-use", 320, 320));
    manager->addImage(makeImage("unused", 320, 320));
    EXPECT_EQ(manager->getRequestedImageBytes(), ImageManager::releaseThresholdBytes);
    // Each of the two images takes 320 x 320 x 4 = 409600 bytes, so the total equals the
    // threshold, and it has to be exceeded.
    EXPECT_FALSE(manager->shouldReleaseUnusedImages());

    manager->removeRequestor(gone);
    // Called directly, this does not test the threshold itself. It names stored images that were
    // requested and have no requestor left: in-use still has one, and never-added was never
    // stored.
    manager->releaseUnusedImages();
    ASSERT_EQ(observer.unused.size(), 1u);
    EXPECT_EQ(observer.unused[0], std::vector<std::string>{"unused"});

    // The observer was only told, so the image is still stored and can be updated. One more row
    // brings the total to 409600 + 320 x 321 x 4 = 820480, above 819200.
    EXPECT_TRUE(manager->updateImage(makeImage("unused", 320, 321)));
    EXPECT_TRUE(manager->shouldReleaseUnusedImages());
    // Nothing unused, nothing named.
    manager->removeImage("unused");
    manager->releaseUnusedImages();
    EXPECT_EQ(observer.unused.size(), 1u);
}

TEST_F(ImageManagerTest, ADoneCallbackOutlivingTheManagerDoesNothing) {
    manager->setLoaded(true);
    {
        // The requestor shares ownership of the manager, so it has to go out of scope before the
        // reset below can destroy the manager.
        TestRequestor requestor(manager);
        requestor.request({{"missing", ImageType::Icon}});
    }
    ASSERT_EQ(observer.callbacks.size(), 1u);
    const std::weak_ptr<ImageManager> weak = manager;
    manager.reset();
    // Shows that the stored callback does not keep the manager alive.
    ASSERT_TRUE(weak.expired());
    std::thread host(observer.callbacks[0]);
    host.join();
    // Lets the scheduled work run against the gone manager.
    bool ran = false;
    // Scheduled after the host thread has finished, so this flag queues behind whatever the
    // callback posted.
    Scheduler::getCurrent()->schedule([&] { ran = true; });
    EXPECT_TRUE(test::waitFor([&] { return ran; }));
}

TEST_F(ImageManagerTest, ARequestorThatGoesIsNeverAnswered) {
    manager->setLoaded(true);
    auto requestor = std::make_unique<TestRequestor>(manager);
    requestor->request({{"missing", ImageType::Icon}});
    TestRequestor other(manager);
    other.request({{"missing", ImageType::Icon}});
    // Destroyed while its request is parked; the manager must forget it, or the next pass would
    // call a dead object.
    requestor.reset();
    observer.callbacks[0]();
    // The answer to the other requestor proves that a pass has run after the first one was gone.
    ASSERT_TRUE(answerUntil([&] { return !other.answers.empty(); }));
}

TEST_F(ImageManagerTest, WithoutObserverMissingImagesAreDoneAtOnce) {
    // Undoes what the fixture's constructor set. With nobody to supply the image, waiting would
    // never end, so the request is answered without it.
    manager->setObserver(nullptr);
    manager->setLoaded(true);
    TestRequestor requestor(manager);
    requestor.request({{"missing", ImageType::Icon}});
    ASSERT_TRUE(answerUntil([&] { return !requestor.answers.empty(); }));
    EXPECT_TRUE(requestor.answers[0].icons.empty());
}
