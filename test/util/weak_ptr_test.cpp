#include <vlr/util/unique_identity.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Target {
    Target()
        : factory(this) {}
    ~Target() {
        factory.invalidateWeakPtrs();
        destroyed.store(true);
    }
    int value = 42;
    std::atomic<bool> destroyed{false};
    vlr::util::WeakPtrFactory<Target> factory;
};

} // namespace

TEST(WeakPtr, LocksWhileTheObjectLivesAndNotAfter) {
    auto target = std::make_unique<Target>();
    auto weak = target->factory.makeWeakPtr();
    {
        auto guard = weak.lock();
        ASSERT_TRUE(guard);
        EXPECT_FALSE(weak.expired());
        ASSERT_NE(weak.get(), nullptr);
        EXPECT_EQ(weak.get(guard), weak.get());
        EXPECT_EQ(weak->value, 42);
    }
    target.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(weak.get(weak.lock()), nullptr);

    // A copy taken before the end behaves the same; so does an empty one.
    vlr::util::WeakPtr<Target> copy = weak;
    EXPECT_TRUE(copy.expired());
    vlr::util::WeakPtr<Target> none;
    EXPECT_TRUE(none.expired());
    EXPECT_FALSE(none.lock());
}

TEST(WeakPtr, DestructorWaitsForAHeldGuard) {
    auto* target = new Target();
    auto weak = target->factory.makeWeakPtr();
    auto guard = weak.lock();
    ASSERT_TRUE(guard);

    std::atomic<bool> started{false};
    std::thread destroyer([&] {
        started.store(true);
        delete target;
    });
    while (!started.load()) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(50ms);
    // Still usable: the destructor cannot pass invalidation while we hold it.
    EXPECT_FALSE(target->destroyed.load());
    EXPECT_EQ(weak.get()->value, 42);
    guard.release();
    destroyer.join();
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(weak.get(), nullptr);
}

TEST(WeakPtr, ConvertsToABaseReference) {
    struct Base {
        virtual ~Base() = default;
    };
    struct Derived : Base {
        vlr::util::WeakPtrFactory<Derived> factory{this};
    };
    auto derived = std::make_unique<Derived>();
    vlr::util::WeakPtr<Base> base = derived->factory.makeWeakPtr();
    EXPECT_EQ(base.get(), derived.get());
    derived.reset();
    EXPECT_EQ(base.get(), nullptr);
}

TEST(WeakPtr, ManyThreadsLockWhileTheOwnerGoes) {
    for (int round = 0; round < 20; ++round) {
        auto* target = new Target();
        auto weak = target->factory.makeWeakPtr();
        std::atomic<bool> sawDestroyed{false};
        std::vector<std::thread> lockers;
        for (int i = 0; i < 4; ++i) {
            lockers.emplace_back([&] {
                for (int n = 0; n < 2000; ++n) {
                    auto guard = weak.lock();
                    if (!guard) {
                        break;
                    }
                    if (weak.get()->destroyed.load()) {
                        sawDestroyed.store(true);
                    }
                }
            });
        }
        delete target;
        for (auto& locker : lockers) {
            locker.join();
        }
        EXPECT_FALSE(sawDestroyed.load());
        EXPECT_TRUE(weak.expired());
    }
}

TEST(UniqueIdentity, DrawsDistinctNonZeroIdentitiesAcrossThreads) {
    std::vector<std::vector<vlr::util::UniqueIdentity>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& list : drawn) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; ++i) {
                list.push_back(vlr::util::makeUniqueIdentity());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<vlr::util::UniqueIdentity> all;
    for (const auto& list : drawn) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            EXPECT_LT(list[i - 1], list[i]);
        }
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(all.count(vlr::util::noIdentity), 0u);
}
