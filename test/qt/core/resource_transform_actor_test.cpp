/*
 * Checks that a URL transform supplied by the map's owner runs on the map's thread although
 * requests come from elsewhere. The actor holds the callback, and makeTransform() gives requesters
 * an object that may outlive the actor. A request made while the actor lives waits for the run
 * loop. Once the actor is gone, queued and new requests alike are answered with the URL they came
 * with, so that no requester waits forever.
 */
#include "support/test_support.hpp"

#include <resource_transform_actor.hpp>

#include <vlr/util/run_loop.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

TEST(ResourceTransformActor, TransformsOnTheMapThread) {
    vlr::util::RunLoop loop;
    const auto mapThread = std::this_thread::get_id();
    std::thread::id ranOn;
    auto actor = std::make_unique<QVellora::ResourceTransformActor>(loop, [&](const std::string& url) {
        ranOn = std::this_thread::get_id();
        return url + "?key=local";
    });
    auto transform = actor->makeTransform();
    std::optional<std::string> result;
    std::thread requester([&] {
        transform.transform(vlr::Resource::Kind::Tile, "https://a/1.pbf",
                            [&](const std::string& url) { result = url; });
    });
    // Joining first shows that the requester does not need the loop to turn in order to return.
    // The answer arrives only while waitFor runs.
    requester.join();
    ASSERT_TRUE(vlr::test::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "https://a/1.pbf?key=local");
    EXPECT_EQ(ranOn, mapThread);
}

TEST(ResourceTransformActor, RequestsOfAGoneMapGoAheadUnchanged) {
    vlr::util::RunLoop loop;
    auto actor = std::make_unique<QVellora::ResourceTransformActor>(
        loop, [](const std::string& url) { return url + "?changed"; });
    auto transform = actor->makeTransform();
    actor.reset();
    std::optional<std::string> result;
    transform.transform(vlr::Resource::Kind::Tile, "https://a/1.pbf",
                        [&](const std::string& url) { result = url; });
    // The loop was never turned, so the answer must have come from within the call itself.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "https://a/1.pbf");
}

TEST(ResourceTransformActor, RequestsQueuedWhenTheMapGoesCompleteUnchanged) {
    vlr::util::RunLoop loop;
    auto actor = std::make_unique<QVellora::ResourceTransformActor>(
        loop, [](const std::string& url) { return url + "?changed"; });
    auto transform = actor->makeTransform();
    std::vector<std::string> results;
    // The map's run loop does not turn before the map goes, so both wait in the mailbox.
    transform.transform(vlr::Resource::Kind::Tile, "https://a/1.pbf",
                        [&](const std::string& url) { results.push_back(url); });
    transform.transform(vlr::Resource::Kind::Style, "https://a/style.json",
                        [&](const std::string& url) { results.push_back(url); });
    EXPECT_TRUE(results.empty());
    actor.reset();
    // Destroying the actor answers both waiting requests at once, in the order they were made and
    // without "?changed".
    EXPECT_EQ(results, (std::vector<std::string>{"https://a/1.pbf", "https://a/style.json"}));
    // Turning the loop afterwards must not answer a request a second time.
    loop.processEvents();
    EXPECT_EQ(results.size(), 2u);
}
