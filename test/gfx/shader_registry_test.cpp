/*
 * Checks the two levels of shader lookup: a group maps names to shaders, and a registry maps names
 * to groups. Both follow the same contract, where registering needs a free name, replacing needs a
 * taken one, and looking up an unknown name gives null. The last test registers and looks up from
 * several threads on one shared group.
 */
#include "support/recording_backend.hpp"

#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace vlr;
using vlr::test::RecordingShader;

TEST(ShaderGroup, RegistrationRefusesATakenName) {
    gfx::ShaderGroup group;
    const auto first = std::make_shared<RecordingShader>("FillShader#1");
    const auto second = std::make_shared<RecordingShader>("FillShader#1");

    EXPECT_TRUE(group.registerShader(first));
    EXPECT_FALSE(group.registerShader(second));
    // Without a name argument a shader goes by its own name. The refused call must leave the first
    // one in place.
    EXPECT_EQ(group.getShader("FillShader#1"), first);

    // Under another name the second one is welcome.
    EXPECT_TRUE(group.registerShader(second, "other"));
    EXPECT_EQ(group.getShader("other"), second);
}

TEST(ShaderGroup, ReplaceNeedsARegisteredName) {
    gfx::ShaderGroup group;
    const auto shader = std::make_shared<RecordingShader>("A");
    // A failed replace must not act as a registration, which the isShader check confirms.
    EXPECT_FALSE(group.replaceShader(shader));
    EXPECT_FALSE(group.isShader("A"));

    ASSERT_TRUE(group.registerShader(shader));
    const auto replacement = std::make_shared<RecordingShader>("A");
    EXPECT_TRUE(group.replaceShader(replacement));
    EXPECT_EQ(group.getShader("A"), replacement);
}

TEST(ShaderGroup, LookupOfAnAbsentNameInsertsNothing) {
    gfx::ShaderGroup group;
    EXPECT_EQ(group.getShader("missing"), nullptr);
    EXPECT_FALSE(group.isShader("missing"));
    EXPECT_FALSE(group.registerShader(nullptr));
}

TEST(ShaderRegistry, RegistrationRefusesATakenName) {
    gfx::ShaderRegistry registry;
    const auto first = std::make_shared<gfx::ShaderGroup>();
    const auto second = std::make_shared<gfx::ShaderGroup>();

    EXPECT_TRUE(registry.registerShader(first, "FillShader"));
    EXPECT_FALSE(registry.registerShader(second, "FillShader"));
    EXPECT_EQ(registry.getShaderGroup("FillShader"), first);
    EXPECT_TRUE(registry.isShader("FillShader"));

    EXPECT_FALSE(registry.replaceShader(second, "LineShader"));
    EXPECT_FALSE(registry.isShader("LineShader"));
    EXPECT_EQ(registry.getShaderGroup("LineShader"), nullptr);
    EXPECT_TRUE(registry.replaceShader(second, "FillShader"));
    EXPECT_EQ(registry.getShaderGroup("FillShader"), second);
}

// Many readers and writers at once: each name is won by exactly one registration, and lookups
// never see a half-inserted entry.
TEST(ShaderRegistry, ConcurrentRegistrationHasOneWinnerPerName) {
    gfx::ShaderGroup group;
    constexpr int threads = 4;
    constexpr int names = 200;
    std::vector<int> wins(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference. Each thread writes its own element of wins, so the counters need no lock.
        workers.emplace_back([&, t] {
            for (int n = 0; n < names; ++n) {
                const auto name = "S" + std::to_string(n);
                if (group.registerShader(std::make_shared<RecordingShader>(name))) {
                    wins[t]++;
                }
                // Holds for winner and loser alike: a refused registration means that another
                // thread's shader is already there.
                EXPECT_NE(group.getShader(name), nullptr);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    int total = 0;
    for (const int w : wins) {
        total += w;
    }
    // Four threads make 800 attempts at 200 names, and exactly 200 of them may succeed.
    EXPECT_EQ(total, names);
}
