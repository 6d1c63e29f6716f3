// Link's threads: named, with an exception that escapes the body caught, logged and kept for the join.
#pragma once

#include "util/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qm::link {

// Linux keeps 15 characters of a thread's name.
inline constexpr std::size_t kThreadNameLimit = 15;

// The name the OS keeps of `name`. Thread-safe: yes.
std::string os_thread_name(const std::string& name);

// The hold on one spawned thread. Dropping it detaches the thread. Thread-safe: no.
class JoinHandle
{
  public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept;
    ~JoinHandle();

    bool joinable() const { return thread_.joinable(); }
    std::thread::id id() const { return thread_.get_id(); }

    // Waits for the thread's end; true when its body ended by an exception (which was logged there).
    bool join();

  private:
    friend Result<JoinHandle> spawn_thread(std::string name, std::function<void()> body);
    struct Outcome;
    std::thread thread_;
    std::shared_ptr<Outcome> outcome_;
};

// Starts `body` on a thread named `name` (cut to what the OS keeps). An exception that escapes the body
// is logged "Failed to run thread {name}: {error}" and reported by the join. Fails with the system's
// error when no thread can be started. Thread-safe: yes.
Result<JoinHandle> spawn_thread(std::string name, std::function<void()> body);

} // namespace qm::link
