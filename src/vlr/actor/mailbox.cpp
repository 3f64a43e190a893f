#include <vlr/actor/mailbox.hpp>

namespace vlr {

namespace {

// Bounds how long a worker holds the queue mutex to take a batch.
constexpr std::size_t takenAtOnce = 32;

} // namespace

Mailbox::Mailbox() = default;

Mailbox::Mailbox(Scheduler& scheduler)
    : scheduler_(scheduler.makeWeakRef()) {}

// The word only tells push and receive that closing has begun, so they can
// return without a mutex; nothing reads whether a push or receive is busy.
// Reading it is enough, and spares the sender and the receiving worker a
// read-modify-write each on a line they share.
bool Mailbox::enterState() {
    return state_.load(std::memory_order_acquire) != closing;
}

void Mailbox::open(Scheduler& scheduler) {
    std::lock_guard receivingLock(receivingMutex_);
    std::lock_guard pushingLock(pushingMutex_);
    if (closed_) {
        return;
    }
    scheduler_ = scheduler.makeWeakRef();
    bool pending;
    {
        std::lock_guard queueLock(queueMutex_);
        pending = !queue_.empty();
    }
    if (pending) {
        scheduleReceive();
    }
}

void Mailbox::close() {
    uint32_t expected = idle;
    while (expected != closing &&
           !state_.compare_exchange_weak(expected, closing, std::memory_order_acq_rel)) {
    }

    // Taking the receiving mutex waits for a delivery on another thread.
    std::lock_guard receivingLock(receivingMutex_);
    std::lock_guard pushingLock(pushingMutex_);
    scheduler_ = {};
    closed_ = true;
}

bool Mailbox::push(std::unique_ptr<Message>&& message) {
    if (!enterState()) {
        return false;
    }
    bool taken = false;
    {
        std::lock_guard pushingLock(pushingMutex_);
        if (closed_) {
            state_.store(closing, std::memory_order_release);
            return false;
        }
        bool wasEmpty;
        {
            std::lock_guard queueLock(queueMutex_);
            wasEmpty = queue_.empty();
            queue_.push(std::move(message));
        }
        taken = true;
        // A non-empty queue already has its receive step outstanding.
        if (wasEmpty) {
            scheduleReceive(ownerTag_);
        }
    }
    return taken;
}

void Mailbox::receive() {
    if (!enterState()) {
        return;
    }
    // The next step is handed on after the receiving mutex is released, so
    // that a worker picking it up does not block on that mutex behind us.
    // The guard, taken under the mutex, keeps the scheduler until then.
    util::WeakPtrGuard guard;
    Scheduler* next = nullptr;
    {
        std::lock_guard receivingLock(receivingMutex_);
        if (closed_) {
            state_.store(closing, std::memory_order_release);
            return;
        }
        std::unique_ptr<Message> message;
        bool remained = true;
        if (!taken_.empty()) {
            // The queue still holds the message that came last.
            message = taken_.takeFront();
        } else {
            std::lock_guard queueLock(queueMutex_);
            // A second step can be outstanding after open found messages queued.
            if (queue_.empty()) {
                return;
            }
            message = queue_.takeFront();
            // The ones behind it come along, so that the queue's line passes
            // between sender and worker once per batch instead of once per
            // message. The last stays queued: a sender that finds the queue
            // non-empty knows a step is outstanding.
            while (queue_.size() > 1 && taken_.size() < takenAtOnce) {
                taken_.push(queue_.takeFront());
            }
            remained = !queue_.empty();
        }
        // The binding is read only after delivery: the message may have closed
        // its mailbox or opened it on another scheduler.
        try {
            message->deliver();
        } catch (...) {
            // A throwing message must not stall the ones behind it.
            message.reset();
            if (remained) {
                scheduleReceive();
            }
            throw;
        }
        if (remained) {
            guard = scheduler_.lock();
            next = scheduler_.get(guard);
        }
    }
    if (next) {
        scheduleReceive(*next, std::nullopt);
    }
}

void Mailbox::maybeReceive(const std::weak_ptr<Mailbox>& weak) {
    if (auto mailbox = weak.lock()) {
        mailbox->receive();
    }
}

void Mailbox::scheduleReceive(std::optional<util::UniqueIdentity> tag) {
    auto guard = scheduler_.lock();
    if (Scheduler* target = scheduler_.get(guard)) {
        scheduleReceive(*target, tag);
    }
}

void Mailbox::scheduleReceive(Scheduler& target, std::optional<util::UniqueIdentity> tag) {
    std::weak_ptr<Mailbox> self = weak_from_this();
    if (self.expired()) {
        // Receive steps can only find a mailbox that a shared pointer owns.
        throw std::bad_weak_ptr();
    }
    Scheduler::Task task = [self = std::move(self)] { maybeReceive(self); };
    if (tag) {
        target.schedule(*tag, std::move(task));
    } else {
        target.schedule(std::move(task));
    }
}

} // namespace vlr
