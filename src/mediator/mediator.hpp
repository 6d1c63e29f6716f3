// The mediator: one queue of MediatorMessage, one dispatcher thread, a number and a text handler table.
#pragma once

#include "messages/command_queue.hpp"
#include "messages/command_sender.hpp"
#include "messages/mediator_message.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

namespace qm {

using NumberHandler = std::function<void(std::int32_t deck, double value)>;
using TextHandler = std::function<void(std::int32_t deck, std::string text)>;

// Every control input posts here; the dispatcher thread calls the handler registered for each
// message's key, one message at a time, in posting order. Posting never waits for a running
// handler, so handlers may post and register. A handler that throws is logged and dispatch goes on.
class Mediator final : public MediatorSender
{
  public:
    static std::shared_ptr<Mediator> create();

    Mediator(const Mediator&) = delete;
    Mediator& operator=(const Mediator&) = delete;
    ~Mediator() override; // shuts down

    // Spawns the dispatcher thread; a second start does nothing. Fails when the thread cannot be
    // spawned. Thread-safe: yes.
    Result<void> start();

    // Installs the handler of a key, replacing and destroying an earlier one (a replaced handler
    // that is running right now is destroyed when it returns). Thread-safe: yes.
    void register_number_handler(std::int32_t key, NumberHandler handler);
    void register_text_handler(std::int32_t key, TextHandler handler);

    // Queues the message; gives it back after shutdown, or when the queue is full for the message's
    // key (QueuePolicy<MediatorMessage>: a recorded cue or setlist entry only far beyond any real
    // show's load, logged as an error; other keys at 8192 waiting, a rate-limited WARN). Never
    // blocks. Thread-safe: yes.
    std::optional<MediatorMessage> post(MediatorMessage message) override;

    // Closes the queue (later posts fail) and waits until the dispatcher has handled every message
    // queued before, for at most `limit`; true when they all were (or no dispatcher runs). The
    // program calls it before its shutdown saves, so that what a control input asked for is saved.
    // Thread-safe: yes; never from a handler.
    bool finish(std::chrono::milliseconds limit);

    // Closes the queue (later posts fail), empties both tables (queued messages are then dropped)
    // and waits for the dispatcher thread to end, unless called from a handler on that thread.
    // Idempotent. Thread-safe: yes.
    void shutdown();

    // Dispatch state shared with the dispatcher thread, which may outlive the Mediator object
    // when the last reference is dropped inside a handler.
    struct Core;

  private:
    Mediator();

    std::shared_ptr<Core> core_;
    std::mutex thread_mutex_;
    std::thread thread_;
};

} // namespace qm
