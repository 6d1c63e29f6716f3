/*
 * Hands a web address to the first launcher program that can be started and reports through a
 * callback how that program ended. open() starts the process on the calling thread and queues it
 * in running_; one waiter thread takes the entries in turn, waits for each and calls its callback.
 * mutex_ guards running_ and stopping_, and wake_ announces a change to either. When nothing could
 * be started, the callback runs on the calling thread instead.
 */
#include "util/url_opener.hpp"

#include "util/process_spawn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <memory>

namespace qm {
namespace {

// A launcher that has not ended after this long is reported as failed; it is still collected when it
// ends.
constexpr std::chrono::seconds kLauncherWait{120};
// Waiting in short slices lets the waiter notice stopping_ soon, instead of holding up the
// destructor for the whole launcher wait.
constexpr std::chrono::milliseconds kWaitSlice{100};

bool starts_with_no_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The casts matter: std::tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The words are not quoted; the result serves the error messages and is not run.
std::string join(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) {
            out += ' ';
        }
        out += word;
    }
    return out;
}

} // namespace

bool is_web_url(std::string_view url)
{
    for (std::string_view prefix : {std::string_view("http://"), std::string_view("https://")}) {
        if (starts_with_no_case(url, prefix)) {
            return url.size() > prefix.size();
        }
    }
    return false;
}

std::vector<std::vector<std::string>> desktop_launchers()
{
    // Tried in this order; open() appends the address as the last argument.
    return {{"xdg-open"}, {"gio", "open"}, {"gnome-open"}, {"kde-open", "--"}};
}

// The thread starts in this initialiser and uses the mutex, the queue and the stop flag at once,
// so those members must be declared before waiter_.
UrlOpener::UrlOpener(std::vector<std::vector<std::string>> launchers)
    : launchers_(std::move(launchers)), waiter_([this] { wait_loop(); })
{
}

UrlOpener::~UrlOpener()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the waiter cannot miss it between testing its condition and going
        // to sleep. The lock is released before the join because the waiter needs it to return.
        stopping_ = true;
    }
    wake_.notify_all();
    waiter_.join();
}

void UrlOpener::open(const std::string& url, UrlOpenDone done)
{
    if (!is_web_url(url)) {
        done(make_error("only http and https links are opened"));
        return;
    }
    // Reported as it stands when the launcher list is empty; otherwise each failed start replaces
    // it, and the last one's error is reported.
    Result<pid_t> started = make_error("no launcher to start");
    for (const auto& launcher : launchers_) {
        auto argv = launcher;
        argv.push_back(url);
        started = spawn_process(argv);
        // Only a failed start leads to the next launcher; one that starts and then fails is
        // reported by the waiter. done is moved only on this returning path, so it is still whole
        // after the loop.
        if (started) {
            {
                std::lock_guard lock(mutex_);
                running_.push_back(Running{*started, join(argv), std::move(done)});
            }
            wake_.notify_all();
            return;
        }
    }
    done(Error{started.error()});
}

// Not to be called from a callback on the waiter thread: that thread would wait for a result only
// it can deliver.
Result<void> UrlOpener::open_and_wait(const std::string& url)
{
    // A std::promise can only be moved; sharing it keeps the lambda copyable.
    auto promise = std::make_shared<std::promise<Result<void>>>();
    auto future = promise->get_future();
    open(url, [promise](const Result<void>& result) { promise->set_value(result); });
    return future.get();
}

void UrlOpener::wait_loop()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !running_.empty(); });
        if (stopping_) {
            return;
        }
        Running run = std::move(running_.front());
        running_.pop_front();
        // Released for the wait and the callback, so open() can queue more meanwhile, even from
        // within a callback.
        lock.unlock();
        Result<void> result;
        const auto deadline = std::chrono::steady_clock::now() + kLauncherWait;
        bool ended = false;
        bool stopped = false;
        while (!ended) {
            auto waited = wait_for_exit(run.pid, kWaitSlice);
            if (!waited) {
                result = make_error(
                    fmt::format("Launcher {} could not be waited for: {}", run.command_line, waited.error()));
                ended = true;
            } else if (*waited) {
                const ExitStatus status = **waited;
                if (!status.exited) {
                    result = make_error(
                        fmt::format("Launcher {} was ended by signal {}", run.command_line, status.code));
                } else if (status.code != 0) {
                    result =
                        make_error(fmt::format("Launcher {} failed with {}", run.command_line, status.code));
                }
                ended = true;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                result = make_error(fmt::format("Launcher {} did not finish within {} s", run.command_line,
                                                kLauncherWait.count()));
                // Collected when it ends, by the next waits of this thread.
                lock.lock();
                // Queued without a callback, because the timeout is reported now and the later
                // wait only collects the process. At the back, it lets newer launches go first.
                running_.push_back(Running{run.pid, run.command_line, nullptr});
                lock.unlock();
                ended = true;
            } else {
                std::lock_guard check(mutex_);
                stopped = stopping_;
                if (stopped) {
                    break;
                }
            }
        }
        if (stopped) {
            return;
        }
        if (run.done) {
            run.done(result);
        }
        lock.lock();
    }
}

UrlOpener& desktop_url_opener()
{
    // Built at the first call, which starts its waiter thread, and destroyed at normal program
    // exit, which joins it.
    static UrlOpener opener;
    return opener;
}

} // namespace qm
