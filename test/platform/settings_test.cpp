/*
 * Reads absent settings and applies thread names and priorities from four threads at once,
 * expecting null for each key.
 */
#include <vlr/platform/settings.hpp>
#include <vlr/platform/thread.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(PlatformSettings, AbsentKeysReadAsNullFromAnyThread) {
    const std::vector<std::string> keys = {vlr::platform::threadPriorityWorker,
                                           vlr::platform::threadPriorityFile,
                                           vlr::platform::threadPriorityDatabase,
                                           vlr::platform::threadPriorityNetwork,
                                           "",
                                           "no such key"};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // The priority call receives the same absent keys, including the empty one, and has to
            // cope with having no value to apply.
            for (const auto& key : keys) {
                EXPECT_TRUE(vlr::platform::Settings::getInstance().get(key).is<vlr::NullValue>()) << key;
                vlr::platform::setCurrentThreadPriority(key);
                vlr::platform::setCurrentThreadName("Worker 1");
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    // Both calls must return the same object, since settings are shared by the whole process.
    EXPECT_EQ(&vlr::platform::Settings::getInstance(), &vlr::platform::Settings::getInstance());
}
