#include <vlr/actor/mailbox.hpp>

namespace vlr {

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
            queue_.push_back(std::move(message));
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
    util::WeakPtr<Scheduler> next;
    {
        std::lock_guard receivingLock(receivingMutex_);
        if (closed_) {
            state_.store(closing, std::memory_order_release);
            return;
        }
        std::unique_ptr<Message> message;
        bool remained;
        {
            std::lock_guard queueLock(queueMutex_);
            // A second step can be outstanding after open found messages queued.
            if (queue_.empty()) {
                return;
            }
            message = std::move(queue_.front());
            queue_.pop_front();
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
            next = scheduler_;
        }
    }
    if (next) {
        scheduleReceive(next, std::nullopt);
    }
}

void Mailbox::maybeReceive(const std::weak_ptr<Mailbox>& weak) {
    if (auto mailbox = weak.lock()) {
        mailbox->receive();
    }
}

void Mailbox::scheduleReceive(std::optional<util::UniqueIdentity> tag) {
    scheduleReceive(scheduler_, tag);
}

void Mailbox::scheduleReceive(const util::WeakPtr<Scheduler>& weakScheduler,
                              std::optional<util::UniqueIdentity> tag) {
    auto guard = weakScheduler.lock();
    Scheduler* target = weakScheduler.get(guard);
    if (!guard || !target) {
        return;
    }
    std::weak_ptr<Mailbox> self = weak_from_this();
    if (self.expired()) {
        // Receive steps can only find a mailbox that a shared pointer owns.
        throw std::bad_weak_ptr();
    }
    Scheduler::Task task = [self = std::move(self)] { maybeReceive(self); };
    if (tag) {
        target->schedule(*tag, std::move(task));
    } else {
        target->schedule(std::move(task));
    }
}

} // namespace vlr
