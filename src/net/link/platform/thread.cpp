// Link's threads.
#include "net/link/platform/thread.hpp"

#include "logging/log.hpp"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <system_error>

namespace qm::link {

namespace {

// Starts a std::thread whose wrapper names it, runs the body and turns an escaped exception into a
// log line and a flag. The wrapper and the JoinHandle share that flag through an Outcome, so it
// outlives a dropped handle. join reads it only after the thread has ended.
spdlog::logger& thread_log()
{
    static const auto logger = log::target_logger("link::platform::thread");
    return *logger;
}

} // namespace

struct JoinHandle::Outcome
{
    std::atomic<bool> panicked{false};
};

std::string os_thread_name(const std::string& name)
{
    // pthread_setname_np refuses a longer name outright instead of cutting it, so a 20-character
    // name is passed as its first 15.
    return name.substr(0, kThreadNameLimit);
}

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept
{
    if (this != &other) {
        // Assigning over a joinable std::thread calls std::terminate, so the old thread is let go
        // first.
        if (thread_.joinable()) {
            thread_.detach();
        }
        thread_ = std::move(other.thread_);
        outcome_ = std::move(other.outcome_);
    }
    return *this;
}

JoinHandle::~JoinHandle()
{
    if (thread_.joinable()) {
        thread_.detach();
    }
}

bool JoinHandle::join()
{
    // Also covers an empty handle, whose outcome_ is null, and a second join.
    if (!thread_.joinable()) {
        return false;
    }
    thread_.join();
    return outcome_->panicked.load();
}

Result<JoinHandle> spawn_thread(std::string name, std::function<void()> body)
{
    JoinHandle handle;
    handle.outcome_ = std::make_shared<JoinHandle::Outcome>();
    try {
        handle.thread_ = std::thread([name, body = std::move(body), outcome = handle.outcome_] {
            pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
            try {
                body();
            } catch (const std::exception& e) {
                thread_log().error("Failed to run thread {}: {}", name, e.what());
                outcome->panicked.store(true);
            } catch (...) {
                thread_log().error("Failed to run thread {}: unknown error", name);
                outcome->panicked.store(true);
            }
        });
    } catch (const std::system_error& e) {
        return make_error(e.what());
    }
    return handle;
}

} // namespace qm::link
