#pragma once

#include <vlr/actor/message.hpp>
#include <vlr/actor/scheduler.hpp>
#include <vlr/util/brief_mutex.hpp>
#include <vlr/util/ring_queue.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vlr {

// The queue of one actor. Any thread may push; the bound scheduler runs the
// messages one at a time, in push order, each under the receiving lock, so the
// actor needs no lock of its own. Always owned through a shared pointer: the
// actor holds it, senders hold weak pointers.
//
// Lock order: receiving mutex, then pushing mutex; the queue mutex innermost,
// held for one queue operation.
class Mailbox : public std::enable_shared_from_this<Mailbox> {
public:
    // Unbound: pushed messages wait until open.
    Mailbox();
    explicit Mailbox(Scheduler& scheduler);

    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Binds the mailbox and starts receiving what is queued; does nothing once closed.
    void open(Scheduler& scheduler);

    // Any thread, a message of this mailbox included. Waits for a delivery in
    // progress elsewhere; afterwards no message of this mailbox runs.
    void close();

    // Takes the message only when it queues it, and answers whether it did;
    // otherwise the caller keeps and destroys it.
    bool push(std::unique_ptr<Message>&& message);

    // One receive step: delivers the front message and schedules the next step
    // while messages remain.
    void receive();

    static void maybeReceive(const std::weak_ptr<Mailbox>& mailbox);

private:
    enum : uint32_t { idle = 0, busy = 1, closing = 2 };

    // Only while holding the receiving or the pushing mutex, which guard the
    // scheduler field.
    void scheduleReceive(std::optional<util::UniqueIdentity> tag = std::nullopt);
    // With the scheduler kept alive by a guard of its weak reference.
    void scheduleReceive(Scheduler& scheduler, std::optional<util::UniqueIdentity> tag);
    bool enterState();

    const util::UniqueIdentity ownerTag_ = 0;
    util::WeakPtr<Scheduler> scheduler_;

    std::recursive_mutex receivingMutex_;
    // Messages taken from the queue in a batch and not yet delivered, older
    // than any still queued; guarded by the receiving mutex.
    util::RingQueue<std::unique_ptr<Message>> taken_;
    // Senders take it on every push while the receiving worker takes the
    // receiving mutex on every step: a line apart, or each would pull the
    // other's lock away.
    alignas(64) std::mutex pushingMutex_;

    // Lets push and receive return without a mutex once closing began; the
    // mutexes and the closed flag decide everything else. Senders and the
    // receiving worker both touch the word and the queue, so each sits on a
    // cache line of its own.
    alignas(64) std::atomic<uint32_t> state_{idle};
    bool closed_ = false;

    // Taken by a sender and the receiving worker in turn for a moment each.
    alignas(64) util::BriefMutex queueMutex_;
    util::RingQueue<std::unique_ptr<Message>> queue_;
};

} // namespace vlr
