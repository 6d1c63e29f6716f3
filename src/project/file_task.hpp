// File work that must not hold up the thread that asked for it (the UI thread): one task at a time
// on a thread of its own, its result handed back to the asking thread through a poster.
#pragma once

#include "util/result.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qm::project {

// Thread-safe: no; every call, the busy listener and each task's finish run on the thread that owns
// the runner (the UI thread in the program).
class FileTaskRunner
{
  public:
    // Runs a closure on the owning thread later (its event loop); an error: it never runs.
    using Post = std::function<Result<void>(std::function<void()>)>;
    // What a task's work hands back: run on the owning thread once the work is done. Empty: nothing.
    using Finish = std::function<void()>;

    // How long the destructor waits for a running task before leaving it behind.
    static constexpr std::chrono::milliseconds kStopLimit{2000};

    explicit FileTaskRunner(Post post);
    // stop(kStopLimit).
    ~FileTaskRunner();
    FileTaskRunner(const FileTaskRunner&) = delete;
    FileTaskRunner& operator=(const FileTaskRunner&) = delete;

    // Runs `work` on a new thread and its finish through the poster; busy from here until that finish
    // has run. While busy, or once stopped, nothing starts: false and a WARN naming `what` ("import
    // the cue list"). Work that throws logs "Failed to {what}: {error}" and ends the task without a
    // finish.
    bool start(std::string what, std::function<Finish()> work);
    // As start, but while busy `work` waits to start right after the running task has handed back
    // (its finish has run); a task already waiting is replaced by this one, so the latest wins. True
    // when started or waiting; once stopped, false and the WARN. A task still waiting at the stop is
    // dropped with a WARN naming it.
    bool start_next(std::string what, std::function<Finish()> work);
    bool busy() const;
    // Told true as a task starts and false once it has ended.
    void set_busy_listener(std::function<void(bool)> listener);
    // Runs on the task's thread before each work; tests hold the work with it.
    void set_hold(std::function<void()> hold);

    // Drops what a running task would hand back and refuses later starts; waits for the task's thread
    // until `deadline`, then leaves it behind with a WARN: it never posts, and what its work holds
    // stays alive until it ends.
    void stop(std::chrono::steady_clock::time_point deadline);

  private:
    struct State;
    // The task's thread: the work, then its finish handed back unless the runner stopped.
    static void run_task(const std::shared_ptr<State>& state, const std::string& what,
                         const std::function<void()>& hold, const std::function<Finish()>& work);

    std::shared_ptr<State> state_;
    std::thread thread_;
    std::function<void()> hold_;
};

// True, with a WARN naming `what`, while `files` runs a task: the caller asks for no file then.
bool refused_while_busy(const FileTaskRunner& files, const std::string& what);

} // namespace qm::project
