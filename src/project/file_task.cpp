// One file task at a time on a thread of its own.
#include "project/file_task.hpp"

#include "logging/log.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace qm::project {

struct FileTaskRunner::State
{
    explicit State(Post p) : post(std::move(p)) {}

    const Post post;
    std::mutex mutex;
    std::condition_variable ended;
    bool working = false; // under `mutex`: a task's thread has not handed back yet
    bool stopped = false; // under `mutex`; written on the owning thread only
    // Owning thread; cleared by a task's thread only when its finish cannot be posted.
    std::atomic<bool> busy{false};
    std::function<void(bool)> listener; // owning thread
    std::string what;                   // owning thread: the running task, for the stop's log line
    std::string next_what;              // owning thread: the task waiting for the running one
    std::function<void()> next;         // owning thread: starts the waiting task

    void tell(bool now_busy) const
    {
        if (listener) {
            listener(now_busy);
        }
    }
};

void FileTaskRunner::run_task(const std::shared_ptr<State>& state, const std::string& what,
                              const std::function<void()>& hold, const std::function<Finish()>& work)
{
    if (hold) {
        hold();
    }
    Finish finish;
    try {
        finish = work();
    } catch (const std::exception& e) {
        log::logger()->error("Failed to {}: {}", what, e.what());
    } catch (...) {
        log::logger()->error("Failed to {}: unknown error", what);
    }
    std::lock_guard lock(state->mutex);
    state->working = false;
    state->ended.notify_all();
    if (state->stopped) {
        return;
    }
    auto posted = state->post([state, what, finish = std::move(finish)] {
        // Read on the thread that writes it.
        if (state->stopped) {
            return;
        }
        if (finish) {
            try {
                finish();
            } catch (const std::exception& e) {
                log::logger()->error("Failed to {}: {}", what, e.what());
            } catch (...) {
                log::logger()->error("Failed to {}: unknown error", what);
            }
        }
        state->busy.store(false);
        state->tell(false);
        if (auto next = std::exchange(state->next, nullptr)) {
            next();
        }
    });
    if (!posted) {
        log::logger()->warn("Dropped the result of the task to {}: {}", what, posted.error());
        state->busy.store(false);
    }
}

FileTaskRunner::FileTaskRunner(Post post) : state_(std::make_shared<State>(std::move(post))) {}

FileTaskRunner::~FileTaskRunner()
{
    stop(std::chrono::steady_clock::now() + kStopLimit);
}

bool FileTaskRunner::start(std::string what, std::function<Finish()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) {
            log::logger()->warn("Not starting to {}: the program is shutting down", what);
            return false;
        }
    }
    if (state_->busy.load()) {
        log::logger()->warn("Not starting to {}: the previous file task is still running", what);
        return false;
    }
    // The previous task has handed back: its thread ends at once.
    if (thread_.joinable()) {
        thread_.join();
    }
    state_->what = what;
    state_->busy.store(true);
    {
        std::lock_guard lock(state_->mutex);
        state_->working = true;
    }
    state_->tell(true);
    thread_ = std::thread([state = state_, what = std::move(what), hold = hold_, work = std::move(work)] {
        run_task(state, what, hold, work);
    });
    return true;
}

bool FileTaskRunner::start_next(std::string what, std::function<Finish()> work)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) {
            log::logger()->warn("Not starting to {}: the program is shutting down", what);
            return false;
        }
    }
    if (!state_->busy.load()) {
        state_->next = nullptr; // left by a task whose finish could not be posted
        return start(std::move(what), std::move(work));
    }
    // Run by the running task's posted closure, which returns before touching the runner once it has
    // stopped: the destructor stops it.
    state_->next_what = what;
    state_->next = [this, what = std::move(what), work = std::move(work)]() mutable {
        start(std::move(what), std::move(work));
    };
    return true;
}

bool FileTaskRunner::busy() const
{
    return state_->busy.load();
}

void FileTaskRunner::set_busy_listener(std::function<void(bool)> listener)
{
    state_->listener = std::move(listener);
}

void FileTaskRunner::set_hold(std::function<void()> hold)
{
    hold_ = std::move(hold);
}

void FileTaskRunner::stop(std::chrono::steady_clock::time_point deadline)
{
    bool ended = true;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopped = true;
        state_->listener = nullptr;
        if (state_->next) {
            state_->next = nullptr;
            log::logger()->warn("Dropped the task to {}: the program is shutting down", state_->next_what);
        }
        ended = state_->ended.wait_until(lock, deadline, [this] { return !state_->working; });
    }
    if (!thread_.joinable()) {
        return;
    }
    if (ended) {
        thread_.join();
        return;
    }
    log::logger()->warn("Left the task to {} behind: it was still running at shutdown", state_->what);
    thread_.detach();
}

bool refused_while_busy(const FileTaskRunner& files, const std::string& what)
{
    if (!files.busy()) {
        return false;
    }
    log::logger()->warn("Not starting to {}: the previous file task is still running", what);
    return true;
}

} // namespace qm::project
