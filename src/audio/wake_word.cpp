// The wake word on Linux futexes.
#include "audio/wake_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace qm::audio {

namespace {

// The word's address as the kernel sees it; std::atomic<std::uint32_t> is the plain word.
std::uint32_t* address_of(const std::atomic<std::uint32_t>& word)
{
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

// Sleeps while *word == seen, until the absolute CLOCK_MONOTONIC time `until` (none: no limit).
void futex_wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* until)
{
    // Interrupted or already changed: the caller's loop reads the word again either way.
    (void)syscall(SYS_futex, address_of(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, until, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
}

} // namespace

void WakeWord::ring()
{
    // Both sequentially consistent, as the sleeper's count and read are: either the sleeper sees the new
    // word, or this sees the sleeper.
    word_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) {
        (void)syscall(SYS_futex, address_of(word_), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr,
                      nullptr, 0);
    }
}

void WakeWord::wait(std::uint32_t seen) const
{
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (word_.load(std::memory_order_seq_cst) == seen) {
        futex_wait(word_, seen, nullptr);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

void WakeWord::wait_until(std::uint32_t seen, time_point deadline) const
{
    // steady_clock is CLOCK_MONOTONIC, the futex's clock without FUTEX_CLOCK_REALTIME.
    const auto since_epoch = deadline.time_since_epoch();
    if (since_epoch <= std::chrono::steady_clock::duration::zero()) {
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    // A far deadline (time_point::max()) is no limit.
    if (seconds.count() > INT_MAX) {
        wait(seen);
        return;
    }
    const timespec until{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (word_.load(std::memory_order_seq_cst) == seen && std::chrono::steady_clock::now() < deadline) {
        futex_wait(word_, seen, &until);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace qm::audio
