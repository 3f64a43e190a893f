/*
 * Exercises actors from the sender's side: calls go through an ActorRef either with invoke, which
 * reports nothing back, or with ask, which returns a future for the result or the exception. Tests
 * that must look at the state between steps use a ManualScheduler and run the queued work
 * themselves, while the others use real thread pools or the current thread's scheduler and block
 * on futures or poll with waitFor. The small classes are the objects owned by the actors, and each
 * records just enough to show order, thread or destruction.
 */
#include "manual_scheduler.hpp"

#include <vlr/actor/actor.hpp>
#include <vlr/util/thread_pool.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;
using vlr::test::ManualScheduler;

namespace {

// Has no locking of its own, since calls made through an ActorRef reach it one at a time.
class Counter {
public:
    explicit Counter(std::atomic<bool>* destroyed = nullptr)
        : destroyed_(destroyed) {}
    // Sets the flag so that destruction can be seen from outside; a null pointer means nobody is
    // watching. The flag has to outlive the object.
    ~Counter() {
        if (destroyed_) {
            *destroyed_ = true;
        }
    }

    void add(int amount) { values.push_back(amount); }
    int total() const {
        int sum = 0;
        for (int v : values) {
            sum += v;
        }
        return sum;
    }
    void clear() { values.clear(); }
    std::string echo(std::string text) { return text; }
    int fail() { throw std::logic_error("counter failed"); }
    // Gives the thread the call was delivered on, so a caller can prove that the work left its own
    // thread.
    std::thread::id where() const { return std::this_thread::get_id(); }

    std::vector<int> values;

private:
    std::atomic<bool>* destroyed_;
};

} // namespace

TEST(Actor, InvokeRunsCallsInOrderOnItsScheduler) {
    ManualScheduler scheduler;
    Actor<Counter> counter(scheduler);
    auto ref = counter.self();
    ref.invoke(&Counter::add, 1);
    ref.invoke(&Counter::add, 2);
    ref.invoke(&Counter::add, 3);
    auto total = ref.ask(&Counter::total);
    // A wait of zero only polls. The timeout shows that neither the adds nor the question ran
    // inline, because the scheduler holds its steps until runAll.
    EXPECT_EQ(total.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    scheduler.runAll();
    // The question was queued behind the three adds, so it sees 1 + 2 + 3 = 6. Calling get before
    // runAll would block for good, as this thread is the one that runs the scheduler.
    EXPECT_EQ(total.get(), 6);
}

TEST(Actor, AskAnswersValuesAndFailures) {
    ThreadPool pool(2);
    Actor<Counter> counter(pool);
    auto ref = counter.self();

    EXPECT_EQ(ref.ask(&Counter::echo, std::string("hello")).get(), "hello");
    auto cleared = ref.ask(&Counter::clear);
    // A future of void still carries an exception if the call threw, so get checks more than
    // completion.
    EXPECT_NO_THROW(cleared.get());
    auto failed = ref.ask(&Counter::fail);
    // Once a later message has answered, the failed message and its promise are
    // gone: the exception is then ours alone, and ThreadSanitizer, which cannot
    // see the standard library's reference counts, has no race to imagine.
    ref.ask(&Counter::total).get();
    try {
        failed.get();
        ADD_FAILURE() << "the member function's exception was lost";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "counter failed");
    }
    EXPECT_NE(ref.ask(&Counter::where).get(), std::this_thread::get_id());
}

TEST(Actor, CallsAfterTheActorIsGoneAreDropped) {
    ManualScheduler scheduler;
    std::atomic<bool> destroyed{false};
    // Declared outside the block so that the reference outlives the actor it points to.
    ActorRef<Counter> ref;
    {
        Actor<Counter> counter(scheduler, &destroyed);
        ref = counter.self();
        ref.invoke(&Counter::add, 1);
    }
    EXPECT_TRUE(destroyed);
    // Queued steps find the mailbox gone rather than a destroyed object.
    scheduler.runAll();
    ref.invoke(&Counter::add, 2);
    // A call through a dead reference does not even reach the scheduler.
    EXPECT_EQ(scheduler.pending(), 0u);

    // The future must already hold an error here: nothing runs the scheduler afterwards, so a
    // silently dropped question would leave get blocked.
    auto total = ref.ask(&Counter::total);
    try {
        total.get();
        ADD_FAILURE() << "ask of a destroyed actor answered";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Actor has gone away");
    }
}

namespace {

// Reaches itself through the reference it is built with.
class SelfScheduling {
public:
    SelfScheduling(ActorRef<SelfScheduling> self, int rounds)
        : self_(std::move(self))
        , rounds_(rounds) {
        // Sent while the constructor is still running, on a pool whose workers are free to act;
        // step must not run before construction has finished.
        self_.invoke(&SelfScheduling::step);
    }
    void step() {
        // With 50 rounds the constructor sends the first call, steps 1 to 49 each send one more,
        // and the 50th raises done_ to 50 and sends nothing.
        if (++done_ < rounds_) {
            self_.invoke(&SelfScheduling::step);
        }
    }
    int count() const { return done_; }

private:
    ActorRef<SelfScheduling> self_;
    int rounds_;
    int done_ = 0;
};

} // namespace

TEST(Actor, ObjectMayTakeAReferenceToItself) {
    ThreadPool pool(4);
    Actor<SelfScheduling> actor(pool, 50);
    // The questions queue among the steps, so early ones may answer less than 50 and the test asks
    // again until the chain has ended.
    ASSERT_TRUE(vlr::test::waitFor([&] { return actor.self().ask(&SelfScheduling::count).get() == 50; }));
}

namespace {

// Three parallel vectors: index i describes the same answer in each.
struct Answers {
    std::vector<int> values;
    std::vector<std::thread::id> answeredOn;
    std::vector<std::thread::id> computedOn;
};

// Lives on the asking thread's run loop and records where answers arrive.
class Receiver {
public:
    explicit Receiver(Answers& answers)
        : answers_(answers) {}
    void answer(int value, std::thread::id workerThread) {
        answers_.values.push_back(value);
        answers_.answeredOn.push_back(std::this_thread::get_id());
        answers_.computedOn.push_back(workerThread);
    }

private:
    Answers& answers_;
};

class Worker {
public:
    void square(int value, ActorRef<Receiver> replyTo) {
        // The thread id is evaluated here, before the message is queued, so it names the worker's
        // thread and not the one that later runs answer.
        replyTo.invoke(&Receiver::answer, value * value, std::this_thread::get_id());
    }
};

} // namespace

TEST(Actor, AnswersRunOnTheAskingThread) {
    Scheduler* current = Scheduler::getCurrent();
    ASSERT_NE(current, nullptr);
    // Written only by the receiver, which runs on this thread.
    Answers answers;
    // Bound to this thread's scheduler, so its messages wait until this thread serves them;
    // answers is held by reference and is declared first to outlive it.
    Actor<Receiver> receiver(*current, answers);
    Actor<Worker> worker(Scheduler::getBackground());

    for (int i = 1; i <= 3; ++i) {
        worker.self().invoke(&Worker::square, i, receiver.self());
    }
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers.values.size() == 3; }));
    // The order is certain: one worker handles the squares in turn, and the receiver's mailbox
    // keeps the order in which they were sent.
    EXPECT_EQ(answers.values, (std::vector<int>{1, 4, 9}));
    for (size_t i = 0; i < answers.values.size(); ++i) {
        EXPECT_EQ(answers.answeredOn[i], std::this_thread::get_id());
        EXPECT_NE(answers.computedOn[i], std::this_thread::get_id());
    }
}
