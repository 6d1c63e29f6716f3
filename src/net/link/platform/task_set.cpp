// The task set.
#include "net/link/platform/task_set.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <vector>

namespace asio = boost::asio;

namespace qm::link {

namespace {

TaskEnd end_of(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) {
            return {TaskEnd::Kind::cancelled, "task was cancelled"};
        }
        return {TaskEnd::Kind::failed, e.what()};
    } catch (const std::exception& e) {
        return {TaskEnd::Kind::failed, e.what()};
    } catch (...) {
        return {TaskEnd::Kind::failed, "unknown error"};
    }
}

// Kept by a task's completion handler: the task ends when the handler runs, or when its frame is
// destroyed unfinished with its runtime (then it counts as cancelled).
struct TaskEntry
{
    asio::any_io_executor executor;
    std::shared_ptr<detail::TaskSetState> state;
    std::uint64_t id = 0;
    bool done = false;

    TaskEntry(asio::any_io_executor e, std::shared_ptr<detail::TaskSetState> s, std::uint64_t i)
        : executor(std::move(e)), state(std::move(s)), id(i)
    {
    }
    TaskEntry(TaskEntry&& other) noexcept
        : executor(std::move(other.executor)), state(std::move(other.state)), id(other.id), done(other.done)
    {
        other.done = true;
    }
    TaskEntry& operator=(TaskEntry&&) = delete;
    TaskEntry(const TaskEntry&) = delete;
    ~TaskEntry()
    {
        if (!done && state) {
            finish({TaskEnd::Kind::cancelled, "task was cancelled"});
        }
    }

    void finish(TaskEnd end)
    {
        done = true;
        std::shared_ptr<asio::cancellation_signal> signal;
        {
            std::lock_guard lock(state->mutex);
            if (const auto it = state->running.find(id); it != state->running.end()) {
                signal = std::move(it->second);
                state->running.erase(it);
            }
            state->ended.push_back(std::move(end));
            state->waiters.wake_all();
        }
        // The task's spawn may still reach the handler in the signal's slot on its way out, so the
        // signal goes in a later turn of the runtime.
        if (signal) {
            asio::post(executor, [signal = std::move(signal)] {});
        }
    }
};

} // namespace

std::string exception_text(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

TaskSet::TaskSet(asio::any_io_executor executor)
    : executor_(std::move(executor)), state_(std::make_shared<detail::TaskSetState>())
{
}

TaskSet::~TaskSet()
{
    abort_all();
}

void TaskSet::spawn(asio::awaitable<void> task)
{
    auto signal = std::make_shared<asio::cancellation_signal>();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->next_id++;
        state_->running.emplace(id, signal);
    }
    asio::co_spawn(executor_, std::move(task),
                   asio::bind_cancellation_slot(signal->slot(), [entry = TaskEntry(executor_, state_, id)](
                                                                    std::exception_ptr error) mutable {
                       entry.finish(end_of(error));
                   }));
}

std::size_t TaskSet::discard_ended()
{
    std::lock_guard lock(state_->mutex);
    const std::size_t count = state_->ended.size();
    state_->ended.clear();
    return count;
}

void TaskSet::abort_all()
{
    std::vector<std::shared_ptr<asio::cancellation_signal>> signals;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [id, signal] : state_->running) {
            signals.push_back(signal);
        }
    }
    for (const auto& signal : signals) {
        signal->emit(asio::cancellation_type::terminal);
    }
}

asio::awaitable<std::optional<TaskEnd>> TaskSet::join_next()
{
    const auto state = state_;
    detail::Parking parking(state->mutex, state->waiters, co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->ended.empty()) {
                TaskEnd end = std::move(state->ended.front());
                state->ended.pop_front();
                co_return end;
            }
            if (state->running.empty()) {
                co_return std::nullopt;
            }
            parking.park_locked();
        }
        co_await parking.wait();
    }
}

asio::awaitable<void> TaskSet::shutdown()
{
    abort_all();
    const auto state = state_;
    detail::Parking parking(state->mutex, state->waiters, co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (state->running.empty()) {
                state->ended.clear();
                co_return;
            }
            parking.park_locked();
        }
        co_await parking.wait();
    }
}

std::size_t TaskSet::size() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running.size() + state_->ended.size();
}

} // namespace qm::link
