// The mediator's queue, handler tables and dispatcher thread.
#include "mediator/mediator.hpp"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <exception>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm {

// Runs every posted message through one dispatcher thread, which looks up the handler for the
// message's key and calls it. The queue, the tables and the done flag live in Core, owned jointly
// by the Mediator and the thread, so the loop can finish after the Mediator is gone. Messages
// posted before start() wait in the queue. finish() drains the queue with the handlers still
// installed, while shutdown() removes them first, so a caller that wants queued work done calls
// finish() before shutdown().
struct Mediator::Core
{
    CommandQueue<MediatorMessage> queue;
    std::shared_mutex tables_mutex;
    // Handlers are shared so that the dispatcher can call one outside the table lock; a
    // registration therefore never waits for a running handler.
    std::map<std::int32_t, std::shared_ptr<NumberHandler>> number_handlers;
    std::map<std::int32_t, std::shared_ptr<TextHandler>> text_handlers;

    // Set when the dispatch loop has ended (the queue closed and drained).
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;

    void dispatch(MediatorMessage& message);
    void run();
};

void Mediator::Core::dispatch(MediatorMessage& message)
{
    std::visit(
        [this](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, mediator_message::Numeric>) {
                std::shared_ptr<NumberHandler> handler;
                {
                    std::shared_lock lock(tables_mutex);
                    if (auto it = number_handlers.find(m.key); it != number_handlers.end()) {
                        handler = it->second;
                    }
                }
                // A key with no entry leaves this null, and the message is dropped without a log
                // line.
                if (handler) {
                    (*handler)(m.deck, m.value);
                }
            } else {
                std::shared_ptr<TextHandler> handler;
                {
                    std::shared_lock lock(tables_mutex);
                    if (auto it = text_handlers.find(m.key); it != text_handlers.end()) {
                        handler = it->second;
                    }
                }
                if (handler) {
                    (*handler)(m.deck, std::move(m.text));
                }
            }
        },
        message);
}

void Mediator::Core::run()
{
    while (auto message = queue.receive()) {
        // Read outside the try block so that both catch clauses can name the key.
        const std::int32_t key = std::visit([](const auto& m) { return m.key; }, *message);
        try {
            dispatch(*message);
        } catch (const std::exception& e) {
            spdlog::error("Failed to handle mediator message for key {}: {}", key, e.what());
        } catch (...) {
            spdlog::error("Failed to handle mediator message for key {}: {}", key, "unknown exception");
        }
    }
    {
        // Set under the mutex so that finish() cannot check the flag, miss the notification and
        // then sleep until its limit.
        std::lock_guard lock(done_mutex);
        done = true;
    }
    done_changed.notify_all();
}

Mediator::Mediator() : core_(std::make_shared<Core>()) {}

std::shared_ptr<Mediator> Mediator::create()
{
    // std::make_shared cannot reach the private constructor.
    return std::shared_ptr<Mediator>(new Mediator());
}

Mediator::~Mediator()
{
    shutdown();
}

Result<void> Mediator::start()
{
    std::lock_guard lock(thread_mutex_);
    // The closed check keeps a start after shutdown(), when thread_ is empty again, from spawning
    // a second dispatcher.
    if (thread_.joinable() || core_->queue.is_closed()) {
        return {};
    }
    try {
        // Captures the core, not `this`, because the thread may outlive the Mediator.
        thread_ = std::thread([core = core_] { core->run(); });
    } catch (const std::system_error& e) {
        return make_error(fmt::format("failed to spawn the mediator thread: {}", e.what()));
    }
    return {};
}

void Mediator::register_number_handler(std::int32_t key, NumberHandler handler)
{
    auto fresh = std::make_shared<NumberHandler>(std::move(handler));
    std::shared_ptr<NumberHandler> old;
    {
        std::unique_lock lock(core_->tables_mutex);
        // For a new key, operator[] inserts a null pointer, so old is null.
        old = std::exchange(core_->number_handlers[key], std::move(fresh));
    }
    // old goes here, outside the lock: its destructor may do anything a handler may.
}

void Mediator::register_text_handler(std::int32_t key, TextHandler handler)
{
    auto fresh = std::make_shared<TextHandler>(std::move(handler));
    std::shared_ptr<TextHandler> old;
    {
        std::unique_lock lock(core_->tables_mutex);
        old = std::exchange(core_->text_handlers[key], std::move(fresh));
    }
}

std::optional<MediatorMessage> Mediator::post(MediatorMessage message)
{
    return core_->queue.post(std::move(message));
}

bool Mediator::finish(std::chrono::milliseconds limit)
{
    // Closing first fixes the set of messages to wait for.
    core_->queue.close();
    {
        std::lock_guard lock(thread_mutex_);
        if (!thread_.joinable()) {
            return true;
        }
    }
    std::unique_lock lock(core_->done_mutex);
    // done is set only after the loop ends, so a handler waiting here would hold up the loop and
    // get false at the limit.
    return core_->done_changed.wait_for(lock, limit, [this] { return core_->done; });
}

void Mediator::shutdown()
{
    core_->queue.close();
    std::map<std::int32_t, std::shared_ptr<NumberHandler>> numbers;
    std::map<std::int32_t, std::shared_ptr<TextHandler>> texts;
    {
        std::unique_lock lock(core_->tables_mutex);
        // Swapped out so that the handlers' destructors run without the table lock. If key 5's
        // handler is running with messages for 5 and 7 queued, it completes and the other two find
        // no handler.
        numbers.swap(core_->number_handlers);
        texts.swap(core_->text_handlers);
    }
    numbers.clear();
    texts.clear();

    std::thread thread;
    {
        std::lock_guard lock(thread_mutex_);
        // Moving the thread out lets just one caller join it, and the join then runs without
        // thread_mutex_, which a running handler may need.
        thread = std::move(thread_);
    }
    if (!thread.joinable()) {
        return;
    }
    // A thread cannot join itself, as when a handler drops the last reference.
    if (thread.get_id() == std::this_thread::get_id()) {
        // Shut down from inside a handler: the loop ends after this handler returns.
        thread.detach();
    } else {
        thread.join();
    }
}

} // namespace qm
