// Polling for a condition that another thread or process makes true, with a bound.
#pragma once

#include <chrono>
#include <thread>

namespace qm::test {

// Checks `done` every `poll` until it holds (true) or `limit` has passed (false).
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(3),
                std::chrono::milliseconds poll = std::chrono::milliseconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace qm::test
