/*
 * Checks that weak pointers stop answering once their target is invalidated, and that a held guard
 * delays that moment. Target's destructor raises one flag before invalidation and another after
 * it, so the threaded tests can tell where destruction stands. The last test draws identities on
 * several threads and checks that they are distinct.
 */
#include <vlr/util/unique_identity.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Target {
    Target()
        : factory(this) {}
    ~Target() {
        if (dying) {
            dying->store(true);
        }
        // Blocks until the guards are released. As destroyed is set only afterwards, a guard
        // holder that reads it as true would prove that the wait failed.
        factory.invalidateWeakPtrs();
        destroyed.store(true);
    }
    int value = 42;
    std::atomic<bool> destroyed{false};
    // Set when the destructor starts, before it waits for the guards.
    std::atomic<bool>* dying = nullptr;
    // Declared last, so it is built after the other members and destroyed before them.
    vlr::util::WeakPtrFactory<Target> factory;
};

} // namespace

TEST(WeakPtr, LocksWhileTheObjectLivesAndNotAfter) {
    // Destroyed in place rather than deleted: the compiler cannot tell that get()
    // stops answering the freed address, and warns of a use after free.
    std::optional<Target> target(std::in_place);
    auto weak = target->factory.makeWeakPtr();
    {
        // The inner block ends the guard before target.reset(). Otherwise the destructor would
        // wait for a guard held by its own thread.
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

    std::atomic<bool> dying{false};
    target->dying = &dying;
    std::thread destroyer([&] { delete target; });
    // Without this wait the check of destroyed could pass merely because the other thread had not
    // started yet.
    while (!dying.load()) {
        std::this_thread::yield();
    }
    // Still usable: the destructor cannot pass invalidation while we hold it.
    EXPECT_FALSE(target->destroyed.load());
    EXPECT_EQ(weak.get()->value, 42);
    // Has to come before join: the destroyer is waiting for this guard, so joining first would
    // block both threads.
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
        // Derived has no destructor body that invalidates, so the factory's own destruction must
        // clear the pointers.
        vlr::util::WeakPtrFactory<Derived> factory{this};
    };
    std::optional<Derived> derived(std::in_place);
    vlr::util::WeakPtr<Base> base = derived->factory.makeWeakPtr();
    EXPECT_EQ(base.get(), &*derived);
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
                    // Held to the end of the iteration, which keeps the target alive for the read
                    // below. After a failed lock the thread stops, as later ones would fail too.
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
        // Runs while the lockers may still be locking, which is the race under test.
        delete target;
        for (auto& locker : lockers) {
            locker.join();
        }
        EXPECT_FALSE(sawDestroyed.load());
        EXPECT_TRUE(weak.expired());
    }
}

TEST(UniqueIdentity, DrawsDistinctNonZeroIdentitiesAcrossThreads) {
    // Sized up front, so the references the threads hold stay valid, and each thread appends only
    // to its own list.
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
            // Identities grow within one thread; between threads only distinctness is checked, by
            // the set's size of 4 * 1000.
            EXPECT_LT(list[i - 1], list[i]);
        }
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(all.count(vlr::util::noIdentity), 0u);
}
